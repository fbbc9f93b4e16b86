// A site that limits its rate: the run finishes with the gallery it would
// give without the limit, asks the limited host more slowly once refused,
// and goes on with other hosts meanwhile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fake_site.h"
#include "run_binary.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::HasSubstr;
using testing::Not;
using testing_support::LogMessages;
using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;

const std::string kR = CLIPCOMB_SITE_ROOT;
// The site's host name, as the pace lines name it.
const std::string kHost = [] {
  std::string host = kR.substr(kR.find("://") + 3);
  return host.substr(0, host.find_first_of(":/"));
}();
constexpr int kPosts = 30;

std::string PostPage(int i, const std::string& embed) {
  return "<html><head><meta name=\"description\" content=\"Post " + std::to_string(i) +
         "\"><meta property=\"og:image\" content=\"/i/" + std::to_string(i) +
         ".png\"><meta name=\"embed_video_url\" content=\"" + embed + "\"></head><body></body></html>";
}

// kPosts video posts: 24 on the home page, the rest on listing page 1, each
// with its embed page under `embed_root`. Post 1 may wait at gate `gate`.
void FillSite(FakeSite& site, const std::string& embed_root, const std::string& gate = "") {
  std::vector<std::string> posts;
  for (int i = 1; i <= kPosts; ++i) {
    std::string post = kR + "/video/" + std::to_string(i);
    std::string embed = embed_root + "/embed/" + std::to_string(i);
    posts.push_back(post);
    FakeSite::Response page;
    page.body = PostPage(i, embed);
    if (i == 1) page.gate = gate;
    site.Respond(post, page);
    site.Page(embed, "{\"videoUri\": \"/media/" + std::to_string(i) + ".mp4\"}");
  }
  site.Page(kR, ListingEntries(std::vector<std::string>(posts.begin(), posts.begin() + 24)));
  site.Page(kR + "/1", ListingEntries(std::vector<std::string>(posts.begin() + 24, posts.end())));
  site.Page(kR + "/2", "");
}

RunResult RunAgainst(const FakeSite& site) {
  RunOptions options;
  options.env["HTTP_PROXY"] = site.proxy_url();
  return RunBinary({CLIPCOMB_BINARY, std::to_string(kPosts)}, options);
}

size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
  return n;
}

TEST(EndToEndRateLimitTest, RunFinishesWithTheSameGalleryAndAsksMoreSlowlyOnceRefused) {
  FakeSite free_site;
  FillSite(free_site, kR);
  RunResult free_run = RunAgainst(free_site);
  ASSERT_EQ(free_run.exit_code, 0) << free_run.err;

  for (bool unavailable : {false, true}) {
    SCOPED_TRACE(unavailable ? "503" : "429");
    FakeSite site;
    FillSite(site, kR);
    FakeSite::RateLimit limit;
    limit.per_second = 20;
    limit.burst = 4;
    limit.unavailable = unavailable;
    site.LimitRate(kHost, limit);
    RunResult r = RunAgainst(site);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, free_run.out);
    std::vector<std::string> lines = LogMessages(r.err);
    std::string refusal = unavailable ? "503 Service Unavailable" : "429 Too Many Requests";
    EXPECT_GE(Count(lines, "Slowing down for " + kHost + ": " + refusal + " ("), 1u) << r.err;
    EXPECT_EQ(Count(lines, "Retrying"), 0u) << r.err;

    // A second after the first refusal (a hold for Retry-After, or the
    // search for the rate without one), the site is asked at no more than
    // its rate, give or take a burst.
    std::vector<FakeSite::Request> requests = site.Requests();
    size_t first_refusal = 0;
    while (first_refusal < requests.size() && !requests[first_refusal].refused) ++first_refusal;
    ASSERT_LT(first_refusal, requests.size());
    auto after_hold = requests[first_refusal].arrival + seconds(1);
    int late = 0;  // let through
    int refused = 0;
    for (const FakeSite::Request& request : requests) {
      late += request.arrival >= after_hold && !request.refused;
      refused += request.refused;
    }
    ASSERT_GT(late, 0);
    // (The refusals of the pace's probes above the rate come on top.)
    EXPECT_GE(requests.back().arrival - after_hold, milliseconds(1000 * (late - 8) / 20)) << late << " late requests";
    // Most of the 62 requests came at the first go, before the site said no.
    EXPECT_LT(refused, kPosts * 2) << refused << " of " << requests.size() << " refused";
  }
}

// The embed pages live on a host without a limit. Post 1 is answered only
// once the site has refused a request: its embed page is then asked while
// the site's hold (Retry-After: 10) lasts.
TEST(EndToEndRateLimitTest, AnotherHostIsNotSlowedMeanwhile) {
  const std::string embed_root = "http://embed.example";
  const auto hold = seconds(10);
  FakeSite site;
  FillSite(site, embed_root, "post 1");
  FakeSite::RateLimit limit;
  limit.per_second = 20;
  limit.burst = 4;
  limit.retry_after_seconds = static_cast<int>(hold.count());
  site.LimitRate(kHost, limit);

  std::future<RunResult> run = std::async(std::launch::async, [&site] { return RunAgainst(site); });
  // No ASSERT before the gate opens: the run would wait for ever.
  auto give_up = std::chrono::steady_clock::now() + seconds(60);
  bool refused = false;
  while (!refused && std::chrono::steady_clock::now() < give_up) {
    for (const FakeSite::Request& request : site.Requests()) refused = refused || request.refused;
    if (!refused) std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_TRUE(refused);
  // Once is enough: each refusal would hold the site for 10 s more.
  limit.per_second = 1000;
  limit.burst = 1000;
  site.LimitRate(kHost, limit);
  site.OpenGate("post 1");
  RunResult r = run.get();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("/media/1.mp4"));
  EXPECT_THAT(r.err, Not(HasSubstr("Slowing down for embed.example")));

  std::vector<FakeSite::Request> requests = site.Requests();
  size_t first_refusal = 0;
  while (first_refusal < requests.size() && !requests[first_refusal].refused) ++first_refusal;
  ASSERT_LT(first_refusal, requests.size());
  const auto refused_at = requests[first_refusal].arrival;
  // Requests sent before the client heard of the refusal arrive with it; then
  // the site hears nothing until its hold is over.
  for (const FakeSite::Request& request : requests) {
    if (request.url.rfind(kR, 0) != 0) continue;
    EXPECT_FALSE(request.arrival > refused_at + seconds(1) && request.arrival < refused_at + hold)
        << request.url << " came during the hold";
  }
  // The other host was asked meanwhile.
  bool embed_1_during_hold = false;
  for (const FakeSite::Request& request : requests) {
    embed_1_during_hold = embed_1_during_hold || (request.url == embed_root + "/embed/1" &&
                                                  request.arrival > refused_at && request.arrival < refused_at + hold);
  }
  EXPECT_TRUE(embed_1_during_hold);
}

}  // namespace
