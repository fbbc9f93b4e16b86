// Passing faults are tried again, a bounded number of times, after a wait
// that holds neither a transfer slot nor a connection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <vector>

#include "http/http_client_fixture.h"

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;

// A client whose retry lines are kept for the test to read.
class HttpClientRetryTest : public ::testing::Test {
 protected:
  HttpOptions Options() {
    HttpOptions options = TestOptions(site_);
    options.on_retry = [this](const std::string& message) {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(message);
    };
    return options;
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // The time between the arrivals of the requests for `url` number `first`
  // and `first` + 1.
  std::chrono::steady_clock::duration Gap(const std::string& url, size_t first) {
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    for (const FakeSite::Request& request : site_.Requests()) {
      if (request.url == url) arrivals.push_back(request.arrival);
    }
    if (arrivals.size() < first + 2) return std::chrono::steady_clock::duration::zero();
    return arrivals[first + 1] - arrivals[first];
  }

  std::mutex mutex_;
  std::vector<std::string> messages_;
  FakeSite site_;
};

// (429 and 503 first slow their host down: http_client_pace_test.cc.)
TEST_F(HttpClientRetryTest, PassingFaultsAreTriedAgain) {
  const std::pair<int, std::string> cases[] = {
      {408, "408 Request Timeout"},
      {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"},
      {504, "504 Gateway Timeout"},
  };
  HttpClient client(Options());
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(status);
    std::string url = "http://clips.example/flaky/" + std::to_string(status);
    site_.RespondInTurn(url, {Answer(status, "not now"), Answer(200, "the page")});
    Download download = client.Get(url);
    EXPECT_EQ(BodyOrError(download), "the page");
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(site_.RequestCount(url), 2);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), "Retrying " + url + ": " + text + " (2 of 3)");
  }
  EXPECT_EQ(Messages().size(), std::size(cases));
}

TEST_F(HttpClientRetryTest, ADownloadsOwnObserverHearsItsRetriesInstead) {
  HttpClient client(Options());
  std::string own = "http://clips.example/own", shared = "http://clips.example/shared";
  site_.RespondInTurn(own, {Answer(502), Answer(200, "own page")});
  site_.RespondInTurn(shared, {Answer(502), Answer(200, "shared page")});
  std::promise<std::string> told;
  std::promise<Download> done;
  client.GetAsync(
      own, [&done](Download download) { done.set_value(std::move(download)); }, Priority::kNormal,
      [&told](const std::string& message) { told.set_value(message); });
  EXPECT_EQ(BodyOrError(done.get_future().get()), "own page");
  EXPECT_EQ(told.get_future().get(), "Retrying " + own + ": 502 Bad Gateway (2 of 3)");
  EXPECT_EQ(BodyOrError(client.Get(shared)), "shared page");
  EXPECT_THAT(Messages(), ElementsAre("Retrying " + shared + ": 502 Bad Gateway (2 of 3)"));
}

TEST_F(HttpClientRetryTest, ThirdFailureIsTheOutcome) {
  HttpClient client(Options());
  site_.Page("http://clips.example/down", "down", 502);
  Download download = client.Get("http://clips.example/down");
  EXPECT_EQ(download.error.message(), "Get http://clips.example/down: 502 Bad Gateway");
  EXPECT_EQ(download.status, 502);
  EXPECT_EQ(site_.RequestCount("http://clips.example/down"), 3);
  EXPECT_THAT(Messages(), ElementsAre("Retrying http://clips.example/down: 502 Bad Gateway (2 of 3)",
                                      "Retrying http://clips.example/down: 502 Bad Gateway (3 of 3)"));
}

TEST_F(HttpClientRetryTest, LastingFaultsAreNotRetried) {
  HttpClient client(Options());
  for (int status : {400, 401, 403, 404, 410, 501, 505}) {
    SCOPED_TRACE(status);
    std::string url = "http://clips.example/never/" + std::to_string(status);
    site_.RespondInTurn(url, {Answer(status), Answer(200, "too late")});
    EXPECT_FALSE(client.Get(url).error.ok());
    EXPECT_EQ(site_.RequestCount(url), 1);
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(HttpClientRetryTest, RetryAfterReplacesTheWaitUpToTheCap) {
  HttpOptions options = Options();
  options.retry_delays = {seconds(30), seconds(30)};
  options.max_retry_after = milliseconds(300);
  HttpClient client(options);
  struct Case {
    std::string retry_after;
    milliseconds at_least;
  };
  const Case cases[] = {
      {"0", milliseconds(0)},
      {"1", milliseconds(300)},     // capped
      {"3600", milliseconds(300)},  // capped
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.retry_after);
    std::string url = "http://clips.example/later/" + std::to_string(i);
    site_.RespondInTurn(url, {Answer(429, "", {{"Retry-After", c.retry_after}}), Answer(200, "now")});
    // Far below the 30 s the client would otherwise wait.
    auto done = std::make_shared<std::promise<Download>>();
    client.GetAsync(url, [done](Download d) { done->set_value(std::move(d)); });
    std::future<Download> outcome = done->get_future();
    ASSERT_EQ(outcome.wait_for(seconds(20)), std::future_status::ready);
    EXPECT_EQ(BodyOrError(outcome.get()), "now");
    EXPECT_GE(Gap(url, 0), c.at_least);
  }
}

// A date that has passed (a server whose clock is behind) asks for no wait
// at all: the usual wait applies, not a burst of tries.
TEST_F(HttpClientRetryTest, RetryAfterInThePastWaitsTheUsualTime) {
  HttpOptions options = Options();
  options.retry_delays = {milliseconds(400), milliseconds(400)};
  HttpClient client(options);
  const std::string url = "http://clips.example/past";
  site_.RespondInTurn(url, {Answer(502, "", {{"Retry-After", "Sun, 06 Nov 1994 08:49:37 GMT"}}), Answer(200, "now")});
  EXPECT_EQ(BodyOrError(client.Get(url)), "now");
  EXPECT_GE(Gap(url, 0), milliseconds(400));
}

TEST_F(HttpClientRetryTest, WaitingRetryHoldsNoSlotAndNoConnection) {
  HttpOptions options = Options();
  options.max_active_transfers = 1;
  options.max_connections = 1;
  options.retry_delays = {seconds(1), seconds(1)};
  HttpClient client(options);
  site_.RespondInTurn("http://clips.example/busy", {Answer(503), Answer(200, "busy page")});
  site_.Page("http://clips.example/other", "other page");

  std::promise<Download> busy;
  client.GetAsync("http://clips.example/busy", [&busy](Download d) { busy.set_value(std::move(d)); });
  // Queued behind the busy page, it runs while the busy page waits.
  EXPECT_EQ(BodyOrError(client.Get("http://clips.example/other")), "other page");
  EXPECT_EQ(site_.RequestCount("http://clips.example/busy"), 1);
  EXPECT_EQ(BodyOrError(busy.get_future().get()), "busy page");
  std::vector<FakeSite::Request> requests = site_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].url, "http://clips.example/other");
  EXPECT_GE(requests[2].arrival - requests[0].arrival, seconds(1));
}

TEST_F(HttpClientRetryTest, RetryAfterARedirectAsksTheTargetAgain) {
  HttpClient client(Options());
  site_.Redirect("http://clips.example/old", "/new");
  site_.RespondInTurn("http://clips.example/new", {Answer(502), Answer(200, "new page")});
  EXPECT_EQ(BodyOrError(client.Get("http://clips.example/old")), "new page");
  std::vector<FakeSite::Request> requests = site_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].url, "http://clips.example/new");
  EXPECT_EQ(requests[2].Header("Referer"), "http://clips.example/old");
  EXPECT_THAT(Messages(), ElementsAre("Retrying http://clips.example/new: 502 Bad Gateway (2 of 3)"));
}

TEST_F(HttpClientRetryTest, RetryLineHidesThePassword) {
  HttpClient client(Options());
  // libcurl sends the user name and password in a header, not in the address.
  site_.RespondInTurn("http://clips.example/private", {Answer(502), Answer(200, "ok")});
  EXPECT_EQ(BodyOrError(client.Get("http://me:s3cret@clips.example/private")), "ok");
  EXPECT_THAT(Messages(), ElementsAre("Retrying http://me:xxxxx@clips.example/private: 502 Bad Gateway (2 of 3)"));
}

// A server reload leaves every pooled connection dead. libcurl sends a
// request that dies unanswered on a reused connection again by itself, on
// the next pooled one, but gives up after 6 tries in all; the client's own
// retry then goes on, on a new connection: pooled ones may be dead too.
// Here 8 connections wait in the pool and the first 6 requests are reset.
// Lost to its connection, the request goes again at once (the retry waits,
// 30 s here, are for answers that say "later"), and the try counts.
TEST_F(HttpClientRetryTest, RequestsThatDieOnReusedConnectionsAreRetriedAtOnceOnANewConnection) {
  constexpr int kPooled = 8;
  constexpr int kTriesOfLibcurl = 6;
  HttpOptions options = Options();
  options.retry_delays = {seconds(30), seconds(30)};
  HttpClient client(options);
  FakeSite::Response slow = Answer(200, "slow");
  slow.stall_before_headers = milliseconds(200);
  site_.Respond("http://clips.example/slow", slow);
  std::vector<std::future<Download>> filling;
  for (int i = 0; i < kPooled; ++i) {
    auto done = std::make_shared<std::promise<Download>>();
    filling.push_back(done->get_future());
    client.GetAsync("http://clips.example/slow", [done](Download d) { done->set_value(std::move(d)); });
  }
  for (std::future<Download>& f : filling) ASSERT_EQ(BodyOrError(f.get()), "slow");
  ASSERT_EQ(site_.AcceptedConnections(), kPooled);

  FakeSite::Response reset;
  reset.hang_up = FakeSite::HangUp::kReset;
  std::vector<FakeSite::Response> answers(kTriesOfLibcurl, reset);
  answers.push_back(Answer(200, "after the reload"));
  site_.RespondInTurn("http://clips.example/page", answers);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(BodyOrError(client.Get("http://clips.example/page")), "after the reload");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, seconds(10)) << "the retry waited its delay";
  EXPECT_EQ(site_.RequestCount("http://clips.example/page"), kTriesOfLibcurl + 1);
  EXPECT_THAT(Messages(), ElementsAre("Retrying http://clips.example/page: Recv failure: Connection reset by peer "
                                      "(2 of 3)"));
  // The answer came on a connection that was not in the pool.
  EXPECT_EQ(site_.AcceptedConnections(), kPooled + 1);
  std::set<int> pooled;
  for (const FakeSite::Request& request : site_.Requests()) {
    if (request.url == "http://clips.example/slow") pooled.insert(request.remote_port);
  }
  EXPECT_EQ(pooled.count(site_.Requests().back().remote_port), 0u);
}

TEST_F(HttpClientRetryTest, FreshConnectionThatDiesIsNotRetried) {
  HttpClient client(Options());
  FakeSite::Response reset;
  reset.hang_up = FakeSite::HangUp::kReset;
  site_.RespondInTurn("http://clips.example/page", {reset, Answer(200, "too late")});
  Download download = client.Get("http://clips.example/page");
  EXPECT_EQ(download.error.message(), "Get http://clips.example/page: Recv failure: Connection reset by peer");
  EXPECT_EQ(site_.RequestCount("http://clips.example/page"), 1);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(HttpClientRetryTest, ShutdownEndsAWaitingRetry) {
  std::promise<std::string> outcome;
  auto start = std::chrono::steady_clock::now();
  {
    HttpOptions options = Options();
    options.retry_delays = {seconds(30), seconds(30)};
    HttpClient client(options);
    site_.Page("http://clips.example/down", "down", 503);
    client.GetAsync("http://clips.example/down",
                    [&outcome](const Download& d) { outcome.set_value(d.error.message()); });
    while (Messages().empty()) std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(outcome.get_future().get(), "Get http://clips.example/down: HTTP client shut down");
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(20));
}

}  // namespace
}  // namespace http
