// Answer headers read in any letter case (HTTP/2 sends every name in lower
// case), a zero among conflicting Content-Lengths, an absolute Location
// holding a raw space, and the password of an address hidden on every line
// that names the address, not only the retry line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/http_client_fixture.h"
#include "http/url.h"

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

FakeSite::Response Raw(std::string text) {
  FakeSite::Response response;
  response.raw = std::move(text);
  return response;
}

class HttpClientHeaderTest : public HttpClientFixture {};

// The wait before the retry is the answer's Retry-After, whatever the case
// of its name: the first try waits the client's own 10 ms otherwise.
TEST_F(HttpClientHeaderTest, RetryAfterIsReadInAnyLetterCase) {
  HttpOptions options = TestOptions(site_);
  options.retry_delays = {milliseconds(10), milliseconds(10)};
  options.max_retry_after = seconds(1);
  HttpClient client(options);
  const std::string names[] = {"Retry-After", "retry-after", "RETRY-AFTER"};
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string url = "http://clips.example/later/" + std::to_string(i);
    site_.RespondInTurn(url, {Raw("HTTP/1.1 429 Too Many Requests\r\n" + names[i] +
                                  ": 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
                              Raw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nnow")});
    EXPECT_EQ(BodyOrError(client.Get(url)), "now");
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    for (const FakeSite::Request& r : site_.Requests()) {
      if (r.url == url) arrivals.push_back(r.arrival);
    }
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_GE(arrivals[1] - arrivals[0], milliseconds(950));
  }
}

// A zero is a length like any other: beside another length it conflicts;
// twice, the body is empty.
TEST_F(HttpClientHeaderTest, ZeroContentLengthConflictsWithAnother) {
  struct Case {
    std::string lengths;
    bool refused;
    std::string body;
  };
  const Case cases[] = {
      {"Content-Length: 0\r\nContent-Length: 10\r\n", true, ""},
      {"Content-Length: 10\r\nContent-Length: 0\r\n", true, ""},
      {"Content-Length: 0, 10\r\n", true, ""},
      {"content-length: 00\r\nContent-Length: 10\r\n", true, ""},
      {"Content-Length: 0\r\nContent-Length: 00\r\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lengths);
    site_.Respond("http://clips.example/length",
                  Raw("HTTP/1.1 200 OK\r\n" + c.lengths + "Connection: close\r\n\r\n0123456789"));
    Download download = client_.Get("http://clips.example/length");
    if (c.refused) {
      EXPECT_EQ(download.error.message(), "Get http://clips.example/length: conflicting Content-Length");
    } else {
      EXPECT_EQ(BodyOrError(download), c.body);
    }
  }
}

// A raw space is escaped in an absolute Location as in a relative one, and
// the redirect is followed there.
TEST_F(HttpClientHeaderTest, AbsoluteLocationWithARawSpaceIsEscaped) {
  std::string resolved;
  ASSERT_TRUE(ResolveLocation("http://clips.example/a", "http://clips.example/with space", &resolved).ok());
  EXPECT_EQ(resolved, "http://clips.example/with%20space");
  ASSERT_TRUE(ResolveLocation("http://clips.example/a", "https://other.example/x y?q=a b", &resolved).ok());
  EXPECT_EQ(resolved, "https://other.example/x%20y?q=a%20b");

  site_.Redirect("http://clips.example/moved", "http://clips.example/new place");
  site_.Page("http://clips.example/new%20place", "arrived");
  EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/moved")), "arrived");
}

// Every failure that names the address hides its password.
TEST_F(HttpClientHeaderTest, PasswordIsHiddenOnEveryFailureLine) {
  site_.Respond("http://clips.example/gone", Raw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  site_.Redirect("http://clips.example/loop", "http://me:s3cret@clips.example/loop");
  site_.Redirect("http://clips.example/bad", "http://me:s3cret@clips.example:99999/");
  struct Case {
    std::string url;
    std::string message_start;
  };
  const Case cases[] = {
      {"http://me:s3cret@clips.example/gone", "Get http://me:xxxxx@clips.example/gone: "},
      {"http://me:s3cret@clips.example/loop", "Get http://me:xxxxx@clips.example/loop: stopped after"},
      {"http://me:s3cret@clips.example/bad",
       "failed to parse Location header \"http://me:xxxxx@clips.example:99999/\""},
      {"http://me:s3cret@[bad/", "parse http://me:xxxxx@[bad/: "},
      {"ftp://me:s3cret@clips.example/", "Get ftp://me:xxxxx@clips.example/: unsupported protocol scheme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Download download = client_.Get(c.url);
    ASSERT_FALSE(download.error.ok());
    EXPECT_THAT(download.error.message(), HasSubstr(c.message_start));
    EXPECT_THAT(download.error.message(), Not(HasSubstr("s3cret")));
  }
}

}  // namespace
}  // namespace http
