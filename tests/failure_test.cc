// Bad answers from the site: each ends the run with one fatal line naming the
// address, exit status 1 and nothing on standard output, unless it is a
// passing fault that a retry mends or a listing page past the last.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "fake_site.h"
#include "run_binary.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing_support::LogMessages;
using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;

const std::string kR = CLIPCOMB_SITE_ROOT;
const std::string kStamp = testing_support::kStampRegex;
// The site's host name, as the pace lines name it.
const std::string kHost = [] {
  std::string host = kR.substr(kR.find("://") + 3);
  return host.substr(0, host.find_first_of(":/"));
}();

void ExpectOneFatalLineAfterStart(const RunResult& r, const std::string& message_regex, const char* name) {
  EXPECT_EQ(r.exit_code, 1) << name;
  EXPECT_EQ(r.out, "") << name;
  EXPECT_THAT(r.err, MatchesRegex("^" + kStamp + "START clipcomb version:1.0\n" + kStamp + message_regex + "\n$"))
      << name;
}

TEST(EndToEndFailureTest, BrokenHomePageAnswersAreFatal) {
  FakeSite::Response loop;
  loop.status = 302;
  loop.headers = {{"Location", kR}};
  FakeSite::Response cut;
  cut.body = std::string(10000, 'x');
  cut.cut_after = 1000;
  FakeSite::Response corrupt;
  corrupt.body = "<html>plenty of text</html>";
  corrupt.corrupt_gzip = true;
  FakeSite::Response huge;
  huge.body = std::string((64 << 20) + 1, 'a');  // one byte over the cap once decoded
  huge.gzip = true;

  struct Case {
    const char* name;
    FakeSite::Response response;
    std::string message_regex;
  } cases[] = {
      {"redirect loop", loop, "Get " + kR + ": stopped after 10 redirects"},
      {"body cut off", cut,
       "Get " + kR + ": response body cut short: transfer closed with 9000 bytes remaining to read"},
      {"corrupt gzip", corrupt, "Get " + kR + ": response body could not be decoded: .+"},
      {"body over the cap", huge, "Get " + kR + ": response body too large: more than 67108864 bytes after decoding"},
  };
  for (const Case& c : cases) {
    FakeSite site;
    site.Respond(kR, c.response);
    RunOptions options;
    options.env["HTTP_PROXY"] = site.proxy_url();
    ExpectOneFatalLineAfterStart(RunBinary({CLIPCOMB_BINARY, "3"}, options), c.message_regex, c.name);
  }
}

TEST(EndToEndFailureTest, UnreachableSiteIsFatal) {
  RunOptions refused;  // nothing listens on port 1
  refused.env["HTTP_PROXY"] = "http://127.0.0.1:1";
  ExpectOneFatalLineAfterStart(RunBinary({CLIPCOMB_BINARY, "3"}, refused), "Get " + kR + ": .+", "refused");

  RunOptions direct;  // the placeholder host has no address
  ExpectOneFatalLineAfterStart(RunBinary({CLIPCOMB_BINARY, "3"}, direct), "Get " + kR + ": .+", "unresolvable");
}

std::string PostPage(const std::string& title, const std::string& embed = "") {
  std::string head =
      "<meta name=\"description\" content=\"" + title + "\"><meta property=\"og:image\" content=\"/i.png\">";
  if (!embed.empty()) head += "<meta name=\"embed_video_url\" content=\"" + embed + "\">";
  return "<html><head>" + head + "</head><body></body></html>";
}

// A site of one video post: the home page links it, listing page 1 adds
// nothing new, and the post names its embed page.
class EndToEndStatusTest : public testing::Test {
 protected:
  static inline const std::string kHome = kR;
  static inline const std::string kListing = kR + "/1";
  static inline const std::string kPost = kR + "/video/v";
  static inline const std::string kEmbed = kR + "/embed/v";

  EndToEndStatusTest() {
    site_.Page(kHome, ListingEntries({kPost}));
    site_.Page(kListing, ListingEntries({kPost}));
    site_.Page(kR + "/2", "");
    site_.Page(kPost, PostPage("The post", kEmbed));
    site_.Page(kEmbed, R"({"videoUri": "/media/v.mp4"})");
  }
  // Asks for 2 posts, so that listing page 1 is read.
  RunResult Run() {
    RunOptions options;
    options.env["HTTP_PROXY"] = site_.proxy_url();
    return RunBinary({CLIPCOMB_BINARY, "2"}, options);
  }

  FakeSite site_;
};

FakeSite::Response Answer(int status, std::string body, FakeSite::Headers headers = {}) {
  FakeSite::Response response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  return response;
}

TEST_F(EndToEndStatusTest, OnlyA2xxAnswerIsAPage) {
  struct Case {
    int status;
    std::string text;
  } statuses[] = {
      {204, ""},  // a page without content: no failure
      {304, "304 Not Modified"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {410, "410 Gone"},
      {500, "500 Internal Server Error"},
  };
  for (const std::string& address : {kHome, kListing, kPost, kEmbed}) {
    for (const Case& c : statuses) {
      SCOPED_TRACE(address + " answered " + std::to_string(c.status));
      FakeSite site;
      site.Page(kHome, ListingEntries({kPost}));
      site.Page(kListing, ListingEntries({kPost}));
      site.Page(kPost, PostPage("The post", kEmbed));
      site.Page(kEmbed, R"({"videoUri": "/media/v.mp4"})");
      // An error page holds an entry that must never be read. Retry-After: 0
      // keeps the retries of a 500 quick. 204 and 304 answers have no body.
      bool bodyless = c.status == 204 || c.status == 304;
      site.Respond(address, Answer(c.status, bodyless ? "" : ListingEntries({kR + "/video/error-page"}),
                                   {{"Retry-After", "0"}}));
      RunOptions options;
      options.env["HTTP_PROXY"] = site.proxy_url();
      RunResult r = RunBinary({CLIPCOMB_BINARY, "2"}, options);
      std::vector<std::string> lines = LogMessages(r.err);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(site.RequestCount(kR + "/video/error-page"), 0);

      bool ends_the_listing = address == kListing && (c.status == 404 || c.status == 410);
      if (c.status == 204 || ends_the_listing) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(lines.back(), "END");
        continue;
      }
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(lines.back(), "Get " + address + ": " + c.text);
      int retries = 0;
      for (const std::string& line : lines) retries += line.rfind("Retrying " + address + ": " + c.text, 0) == 0;
      EXPECT_EQ(retries, c.status == 500 ? 2 : 0) << r.err;
      EXPECT_EQ(site.RequestCount(address), c.status == 500 ? 3 : 1);
    }
  }
}

TEST_F(EndToEndStatusTest, ListingPageNotFoundEndsTheCrawlWithWhatWasFound) {
  site_.Page(kListing, "<h1>No such page</h1>", 404);
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(LogMessages(r.err), testing::Contains("Found  1  items"));
  EXPECT_LE(site_.RequestCount(kR + "/2"), 1) << "asked ahead at most";
  EXPECT_THAT(r.out, HasSubstr("<h1>1. The post</a></h1>"));
}

// A refusal slows the site down (a line, no retry) and waits as told.
TEST_F(EndToEndStatusTest, TooManyRequestsWaitsAsToldAndGoesOn) {
  site_.RespondInTurn(kPost,
                      {Answer(429, "slow down", {{"Retry-After", "1"}}), Answer(200, PostPage("The post", kEmbed))});
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = LogMessages(r.err);
  // (How many at a time depends on the listing pages asked ahead still in
  // flight then.)
  const std::string slowing = "Slowing down for " + kHost + ": 429 Too Many Requests (";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(slowing, 0) == 0; }),
            1)
      << r.err;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Retrying", 0) == 0; }),
            0);
  EXPECT_THAT(r.out, HasSubstr("<h1>1. The post</a></h1>"));
  std::vector<FakeSite::Request> requests = site_.Requests();
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  for (const FakeSite::Request& request : requests) {
    if (request.url == kPost) arrivals.push_back(request.arrival);
  }
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_GE(arrivals[1] - arrivals[0], std::chrono::seconds(1));
}

// The first refusal (nothing else in progress: a rate limit) slows the site
// down to one at a time, spaced at the rate it answered so far; refused
// again and again, the spacing falls to one a second, and refused there the
// post is retried as usual. (One post: no listing page is read, so nothing
// else raises the pace between.)
TEST_F(EndToEndStatusTest, ThirdUnavailableAnswerAtTheSlowestPaceIsFatalAfterOneAndThreeSeconds) {
  site_.Page(kPost, "<h1>Down for maintenance</h1>", 503);
  RunOptions options;
  options.env["HTTP_PROXY"] = site_.proxy_url();
  RunResult r = RunBinary({CLIPCOMB_BINARY, "1"}, options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  std::vector<std::string> lines = LogMessages(r.err);
  std::vector<std::string> retries_and_end;
  for (const std::string& line : lines) {
    if (line.rfind("Retrying", 0) == 0 || line.rfind("Get", 0) == 0 || line.rfind("Slowing", 0) == 0) {
      retries_and_end.push_back(line);
    }
  }
  EXPECT_THAT(retries_and_end, ElementsAre("Slowing down for " + kHost + ": 503 Service Unavailable (1 at a time)",
                                           "Retrying " + kPost + ": 503 Service Unavailable (2 of 3)",
                                           "Retrying " + kPost + ": 503 Service Unavailable (3 of 3)",
                                           "Get " + kPost + ": 503 Service Unavailable"));
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  for (const FakeSite::Request& request : site_.Requests()) {
    if (request.url == kPost) arrivals.push_back(request.arrival);
  }
  // A few while the spacing falls, each a quarter of the last (from a rate
  // of hundreds a second), then one a second, and the retries' waits.
  ASSERT_GE(arrivals.size(), 4u);
  EXPECT_LE(arrivals.size(), 10u);
  const size_t last = arrivals.size() - 1;
  EXPECT_GE(arrivals[last - 2] - arrivals[last - 3], std::chrono::milliseconds(990));
  EXPECT_GE(arrivals[last - 1] - arrivals[last - 2], std::chrono::seconds(1));
  EXPECT_GE(arrivals[last] - arrivals[last - 1], std::chrono::seconds(3));
}

TEST_F(EndToEndStatusTest, RequestOnAConnectionTheServerDroppedIsSentAgain) {
  for (FakeSite::HangUp how : {FakeSite::HangUp::kClose, FakeSite::HangUp::kReset}) {
    FakeSite site;
    site.Page(kHome, ListingEntries({kPost}));
    FakeSite::Response dropped;
    dropped.hang_up = how;
    site.RespondInTurn(kPost, {dropped, Answer(200, PostPage("The post"))});
    RunOptions options;
    options.env["HTTP_PROXY"] = site.proxy_url();
    // One post: the home page holds enough, so no listing page is read.
    RunResult r = RunBinary({CLIPCOMB_BINARY, "1"}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("<h1>1. The post</a></h1>"));
    std::vector<FakeSite::Request> requests = site.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The home page's connection carried the post request that died.
    EXPECT_EQ(requests[1].url, kPost);
    EXPECT_EQ(requests[1].remote_port, requests[0].remote_port);
    EXPECT_EQ(requests[2].url, kPost);
  }
}

TEST_F(EndToEndStatusTest, ConflictingContentLengthIsRefused) {
  std::string body = PostPage("Half of a post");
  FakeSite::Response raw;
  raw.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size() - 10) +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  site_.Respond(kPost, raw);
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(LogMessages(r.err).back(), "Get " + kPost + ": conflicting Content-Length");
  EXPECT_THAT(r.err, Not(HasSubstr("Half of a post")));
}

}  // namespace
