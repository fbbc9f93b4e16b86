// How the client follows, stops and refuses redirects.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/http_client_fixture.h"

namespace http {
namespace {

using HttpClientRedirectTest = HttpClientFixture;

TEST_F(HttpClientRedirectTest, FollowsEveryRedirectStatusWithAGetAndAReferer) {
  site_.Page("http://clips.example/target", "arrived");
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    std::string from = "http://clips.example/from/" + std::to_string(status) + "?x=1#frag";
    std::string sent_from = "http://clips.example/from/" + std::to_string(status) + "?x=1";
    site_.Redirect(sent_from, "/target", status);
    EXPECT_EQ(BodyOrError(client_.Get(from)), "arrived");
    std::vector<FakeSite::Request> requests = site_.Requests();
    ASSERT_GE(requests.size(), 2u);
    const FakeSite::Request& followed = requests.back();
    EXPECT_EQ(followed.url, "http://clips.example/target");
    EXPECT_EQ(followed.method, "GET");
    EXPECT_EQ(followed.Header("Referer"), sent_from);
    EXPECT_EQ(requests[requests.size() - 2].Header("Referer"), std::nullopt);
  }
}

TEST_F(HttpClientRedirectTest, ResolvesLocationAgainstTheAddressJustRequested) {
  const std::pair<std::string, std::string> cases[] = {
      {"/top", "http://clips.example/top"},
      {"sibling", "http://clips.example/dir/sibling"},
      {"../up?q=1", "http://clips.example/up?q=1"},
      {"?page=2", "http://clips.example/dir/page?page=2"},
      {"//other.example/x", "http://other.example/x"},
      {"http://other.example/abs", "http://other.example/abs"},
      {"/with space", "http://clips.example/with%20space"},
  };
  for (const auto& [location, target] : cases) {
    SCOPED_TRACE(location);
    site_.Redirect("http://clips.example/dir/page", location);
    site_.Page(target, "landed " + target);
    EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/dir/page")), "landed " + target);
    EXPECT_EQ(site_.Requests().back().url, target);
  }
}

TEST_F(HttpClientRedirectTest, FollowsAChainAcrossAddresses) {
  site_.Redirect("http://clips.example/a", "http://other.example/b", 301);
  site_.Redirect("http://other.example/b", "/c", 307);
  site_.Page("http://other.example/c", "end");
  EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/a")), "end");
  std::vector<FakeSite::Request> requests = site_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Header("Referer"), "http://clips.example/a");
  EXPECT_EQ(requests[2].Header("Referer"), "http://other.example/b");
  EXPECT_EQ(requests[2].Header("Host"), "other.example");
}

TEST_F(HttpClientRedirectTest, TemporaryAndPermanentWithoutLocationAreFailedAnswers) {
  const std::pair<int, std::string> cases[] = {{307, "307 Temporary Redirect"}, {308, "308 Permanent Redirect"}};
  for (const auto& [status, error] : cases) {
    SCOPED_TRACE(status);
    site_.Page("http://clips.example/stay", "body of " + std::to_string(status), status);
    Download download = client_.Get("http://clips.example/stay");
    EXPECT_EQ(download.error.message(), "Get http://clips.example/stay: " + error);
    EXPECT_EQ(download.status, status);
  }
}

TEST_F(HttpClientRedirectTest, ErrorAnswerAfterARedirectNamesTheTarget) {
  site_.Redirect("http://clips.example/old", "/gone");
  site_.Page("http://clips.example/gone", "gone", 410);
  Download download = client_.Get("http://clips.example/old");
  EXPECT_EQ(download.error.message(), "Get http://clips.example/gone: 410 Gone");
  EXPECT_EQ(download.status, 410);
}

TEST_F(HttpClientRedirectTest, MovedWithoutLocationFails) {
  for (int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    site_.Page("http://clips.example/lost", "no location", status);
    Download download = client_.Get("http://clips.example/lost");
    EXPECT_EQ(download.error.message(),
              "Get http://clips.example/lost: " + std::to_string(status) + " response missing Location header");
    EXPECT_EQ(download.body, nullptr);
  }
}

TEST_F(HttpClientRedirectTest, UnparsableLocationFails) {
  struct Case {
    std::string location;
    std::string shown;
    std::string cause;
  };
  const Case cases[] = {
      {"http://[broken/", "http://[broken/", "Bad IPv6 address"},
      {"http://clips.example:70000/", "http://clips.example:70000/",
       "Port number was not a decimal number between 0 and 65535"},
      {"/tab\there", "/tab\there", "invalid control character in URL"},
      {"http://me:s3cret@clips.example:70000/", "http://me:xxxxx@clips.example:70000/",
       "Port number was not a decimal number between 0 and 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    site_.Redirect("http://clips.example/bad", c.location);
    EXPECT_EQ(client_.Get("http://clips.example/bad").error.message(),
              "Get http://clips.example/bad: failed to parse Location header \"" + c.shown + "\": " + c.cause);
  }
}

TEST_F(HttpClientRedirectTest, NeverLeavesHttpAndHttps) {
  const std::pair<std::string, std::string> cases[] = {
      {"file:///etc/passwd", "Get file:///etc/passwd: unsupported protocol scheme \"file\""},
      {"FILE:/etc/passwd", "Get FILE:/etc/passwd: unsupported protocol scheme \"file\""},
      {"ftp://clips.example/x", "Get ftp://clips.example/x: unsupported protocol scheme \"ftp\""},
      {"gopher://clips.example/", "Get gopher://clips.example/: unsupported protocol scheme \"gopher\""},
      {"dict://clips.example/", "Get dict://clips.example/: unsupported protocol scheme \"dict\""},
      {"javascript:alert(1)", "Get javascript:alert(1): unsupported protocol scheme \"javascript\""},
  };
  for (const auto& [location, error] : cases) {
    SCOPED_TRACE(location);
    site_.Redirect("http://clips.example/escape", location);
    Download download = client_.Get("http://clips.example/escape");
    EXPECT_EQ(download.error.message(), error);
  }
  EXPECT_EQ(site_.Requests().size(), std::size(cases));
}

class HttpClientRedirectLimitTest : public HttpClientFixture {
 protected:
  // /r0 redirects to "/r1", ... "/r{hops-1}" redirects to "/r{hops}",
  // which answers "end".
  void MakeChain(int hops) {
    for (int i = 0; i < hops; ++i) {
      site_.Redirect("http://clips.example/r" + std::to_string(i), "/r" + std::to_string(i + 1));
    }
    site_.Page("http://clips.example/r" + std::to_string(hops), "end");
  }
};

TEST_F(HttpClientRedirectLimitTest, NineRedirectsAreFollowed) {
  MakeChain(9);
  EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/r0")), "end");
  EXPECT_EQ(site_.Requests().size(), 10u);
}

TEST_F(HttpClientRedirectLimitTest, TheTenthRedirectFailsNamingItsRawLocation) {
  MakeChain(10);
  Download download = client_.Get("http://clips.example/r0");
  EXPECT_EQ(download.error.message(), "Get /r10: stopped after 10 redirects");
  EXPECT_EQ(site_.Requests().size(), 10u);
  EXPECT_EQ(site_.RequestCount("http://clips.example/r10"), 0);
}

TEST_F(HttpClientRedirectLimitTest, ALoopStopsAfterTenResponses) {
  site_.Redirect("http://clips.example/loop", "http://clips.example/loop");
  EXPECT_EQ(client_.Get("http://clips.example/loop").error.message(),
            "Get http://clips.example/loop: stopped after 10 redirects");
  EXPECT_EQ(site_.RequestCount("http://clips.example/loop"), 10);
}

}  // namespace
}  // namespace http
