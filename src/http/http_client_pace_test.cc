// A host that refuses with 429 or 503 is slowed down rather than hammered,
// its refusals cost no tries while it slows down, and other hosts go on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "http/http_client_fixture.h"

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;

// A client whose pace and retry lines are kept, in order, for the test.
class HttpClientPaceTest : public ::testing::Test {
 protected:
  HttpOptions Options() {
    HttpOptions options = TestOptions(site_);
    options.on_pace = [this](const std::string& message) { Keep(message); };
    options.on_retry = [this](const std::string& message) { Keep(message); };
    return options;
  }
  void Keep(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Starts a download of each of `urls` at once.
  static std::vector<std::future<Download>> GetAll(HttpClient& client, const std::vector<std::string>& urls) {
    std::vector<std::future<Download>> outcomes;
    for (const std::string& url : urls) {
      auto done = std::make_shared<std::promise<Download>>();
      outcomes.push_back(done->get_future());
      client.GetAsync(url, [done](Download d) { done->set_value(std::move(d)); });
    }
    return outcomes;
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  FakeSite site_;
};

TEST_F(HttpClientPaceTest, RefusalSlowsTheHostDownAndUsesNoTry) {
  for (int status : {429, 503}) {
    SCOPED_TRACE(status);
    HttpClient client(Options());
    std::string url = "http://clips.example/busy/" + std::to_string(status);
    site_.RespondInTurn(url, {Answer(status, "not now", {{"Retry-After", "1"}}), Answer(200, "the page")});
    EXPECT_EQ(BodyOrError(client.Get(url)), "the page");
    EXPECT_EQ(site_.RequestCount(url), 2);
    std::string text = status == 429 ? "429 Too Many Requests" : "503 Service Unavailable";
    // One in progress: one at a time from now.
    EXPECT_THAT(Lines(), ElementsAre("Slowing down for clips.example: " + text + " (1 at a time)"));
    lines_.clear();
  }
}

TEST_F(HttpClientPaceTest, RefusalAtOneAtATimeIsATryAndTheThirdIsTheOutcome) {
  HttpClient client(Options());
  site_.Page("http://clips.example/down", "down", 503);
  Download download = client.Get("http://clips.example/down");
  EXPECT_EQ(download.error.message(), "Get http://clips.example/down: 503 Service Unavailable");
  EXPECT_EQ(site_.RequestCount("http://clips.example/down"), 4);
  EXPECT_THAT(Lines(), ElementsAre("Slowing down for clips.example: 503 Service Unavailable (1 at a time)",
                                   "Retrying http://clips.example/down: 503 Service Unavailable (2 of 3)",
                                   "Retrying http://clips.example/down: 503 Service Unavailable (3 of 3)"));
}

TEST_F(HttpClientPaceTest, HoldsTheHostForItsRetryAfterWhileOtherHostsGoOn) {
  HttpOptions options = Options();
  options.max_active_transfers = 4;
  HttpClient client(options);
  // A hold far longer than the test: clips.example must not be asked again,
  // and cdn.example must not wait for it.
  site_.Respond("http://clips.example/refused", Answer(429, "", {{"Retry-After", "50"}}));
  site_.Page("http://clips.example/held", "held page");
  site_.Page("http://cdn.example/free", "free page");
  std::vector<std::future<Download>> refused = GetAll(client, {"http://clips.example/refused"});
  while (Lines().empty()) std::this_thread::sleep_for(milliseconds(5));
  std::vector<std::future<Download>> held = GetAll(client, {"http://clips.example/held"});
  EXPECT_EQ(BodyOrError(client.Get("http://cdn.example/free")), "free page");
  EXPECT_EQ(held[0].wait_for(milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(site_.RequestCount("http://clips.example/refused"), 1);
  EXPECT_EQ(site_.RequestCount("http://clips.example/held"), 0);
  EXPECT_THAT(Lines(), ElementsAre("Slowing down for clips.example: 429 Too Many Requests (1 at a time)"));
  // The client goes first: waiting downloads fail as it shuts down.
}

TEST_F(HttpClientPaceTest, AnswersBringTheHostBackToFullSpeed) {
  HttpOptions options = Options();
  options.max_active_transfers = 2;
  HttpClient client(options);
  site_.RespondInTurn("http://clips.example/a", {Answer(429, "", {{"Retry-After", "0"}}), Answer(200, "a")});
  site_.Page("http://clips.example/b", "b");
  EXPECT_EQ(BodyOrError(client.Get("http://clips.example/a")), "a");
  EXPECT_EQ(BodyOrError(client.Get("http://clips.example/b")), "b");
  // One answer at one at a time gives two at a time: full speed.
  EXPECT_THAT(Lines(), ElementsAre("Slowing down for clips.example: 429 Too Many Requests (1 at a time)",
                                   "Back to full speed for clips.example (2 at a time)"));
}

// A token bucket of 40 a second (burst 4) before 60 pages asked for at
// once: every page comes, no refusal costs a try, and once slowed down the
// host is asked more slowly than at first.
TEST_F(HttpClientPaceTest, RateLimitedHostGivesEveryPageAndIsAskedMoreSlowly) {
  for (bool unavailable : {false, true}) {
    SCOPED_TRACE(unavailable ? "503" : "429");
    FakeSite site;
    FakeSite::RateLimit limit;
    limit.per_second = 40;
    limit.burst = 4;
    limit.unavailable = unavailable;
    site.LimitRate("clips.example", limit);
    HttpOptions options = TestOptions(site);
    options.pace_default_hold = seconds(1);
    std::vector<std::string> urls;
    for (int i = 0; i < 60; ++i) {
      urls.push_back("http://clips.example/" + std::to_string(i));
      site.Page(urls.back(), "page " + std::to_string(i));
    }
    int retries = 0;
    options.on_retry = [&retries](const std::string&) { ++retries; };  // the I/O thread only
    {
      HttpClient client(options);
      std::vector<std::future<Download>> outcomes = GetAll(client, urls);
      for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(BodyOrError(outcomes[i].get()), "page " + std::to_string(i));
    }
    EXPECT_EQ(retries, 0);
    std::vector<FakeSite::Request> requests = site.Requests();
    size_t first_refusal = 0;
    while (first_refusal < requests.size() && !requests[first_refusal].refused) ++first_refusal;
    ASSERT_LT(first_refusal, requests.size());
    // At first all 60 went at once; after the hold, no more at once than the
    // bucket's burst came in the time it lets one through.
    int refused = 0;
    for (const FakeSite::Request& request : requests) refused += request.refused;
    // Room for a loaded machine, whose late answers skew the rate it
    // measures (82 seen beside four busy processes); a client that did not
    // slow down is refused hundreds of times.
    EXPECT_LT(refused, 60 + 40) << "refused " << refused << " of " << requests.size();
    auto last = requests.back().arrival;
    auto after_hold = requests[first_refusal].arrival + seconds(1);
    int late = 0;
    for (const FakeSite::Request& request : requests) late += request.arrival >= after_hold;
    ASSERT_GT(late, 0);
    // Spaced: the late requests took at least (late - burst) / rate.
    EXPECT_GE(last - after_hold, milliseconds(1000 * (late - 8) / 40));
  }
}

// A host that refuses everything, with Retry-After (1 s, which the client
// caps at 200 ms here): after the first refusals it is asked one request at
// a time, one per hold, retries included; never everything again at once.
TEST_F(HttpClientPaceTest, HostThatRefusesEverythingIsNeverAskedEverythingAgainAtOnce) {
  HttpOptions options = Options();
  options.max_retry_after = milliseconds(200);
  options.retry_delays = {milliseconds(10)};  // two tries
  std::vector<std::string> urls;
  for (int i = 0; i < 6; ++i) {
    urls.push_back("http://clips.example/" + std::to_string(i));
    site_.Respond(urls.back(), Answer(429, "not now", {{"Retry-After", "1"}}));
  }
  {
    HttpClient client(options);
    for (std::future<Download>& outcome : GetAll(client, urls)) {
      EXPECT_EQ(outcome.get().error.message().substr(0, 4), "Get ");
    }
  }
  std::vector<FakeSite::Request> requests = site_.Requests();
  // Each: refused at first (no try), then its two tries.
  ASSERT_EQ(requests.size(), 6u * 3);
  for (size_t i = 6; i + 2 < requests.size(); ++i) {
    EXPECT_GE(requests[i + 2].arrival - requests[i].arrival, milliseconds(190)) << "requests " << i << " to " << i + 2;
  }
}

}  // namespace
}  // namespace http
