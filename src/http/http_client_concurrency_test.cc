// Many callers at once, the transfer and connection limits, and shutdown.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "http/http_client_fixture.h"

namespace http {
namespace {

// Runs an HTTP client against a fake site and checks how it behaves with many downloads at once,
// at its limits and at shutdown. The tests register pages or canned responses on the site, start
// downloads with a blocking Get or a callback-taking GetAsync, and then compare the results with
// what the site recorded, such as requests and peak connections. Callbacks write to locals
// captured by reference, so a test must wait for its callbacks, or destroy the client, before
// those locals go away. The last two tests exercise the process-wide client in child processes.
std::string PageUrl(int i) { return "http://clips.example/page/" + std::to_string(i); }
std::string PageBody(int i) { return "<p>page " + std::to_string(i) + "</p>"; }

class HttpClientConcurrencyTest : public ::testing::Test {
 protected:
  static constexpr int kPages = 1000;
  static constexpr int kLimit = 8;

  HttpClientConcurrencyTest() {
    // The members are initialized before this body runs, so the client already exists when the
    // pages are registered; no download has been started yet.
    for (int i = 0; i < kPages; ++i) site_.Page(PageUrl(i), PageBody(i));
  }

  static HttpOptions LimitedOptions(const FakeSite& site) {
    HttpOptions options = TestOptions(site);
    options.max_active_transfers = kLimit;
    options.max_connections = kLimit;
    return options;
  }

  // Declared before client_, whose options are built from it. Members are destroyed in reverse
  // order, so the client also goes away while the site still exists.
  FakeSite site_;
  HttpClient client_{LimitedOptions(site_)};
};

TEST_F(HttpClientConcurrencyTest, ManyThreadsWaitingAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25;
  std::vector<std::string> bodies(kThreads * kPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Thread t takes its own run of 25 pages: t = 2 fetches 50 to 74. No two threads write the
      // same element of bodies, so no lock is needed, and the join makes the results visible to
      // the checks.
      for (int i = t * kPerThread; i < (t + 1) * kPerThread; ++i) {
        bodies[i] = BodyOrError(client_.Get(PageUrl(i)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads * kPerThread; ++i) EXPECT_EQ(bodies[i], PageBody(i));
  EXPECT_LE(site_.PeakConnections(), kLimit);
}

TEST_F(HttpClientConcurrencyTest, ThousandQueuedDownloadsStayWithinTheConnectionLimit) {
  std::mutex mutex;
  std::condition_variable all_done;
  std::vector<std::string> bodies(kPages);
  int finished = 0;
  for (int i = 0; i < kPages; ++i) {
    // The index is captured by value because the loop moves on before the callback runs. The rest
    // is captured by reference, which holds only because the test waits for the last callback.
    client_.GetAsync(PageUrl(i), [&, i](const Download& download) {
      std::lock_guard<std::mutex> lock(mutex);
      bodies[i] = BodyOrError(download);
      if (++finished == kPages) all_done.notify_one();
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    all_done.wait(lock, [&] { return finished == kPages; });
  }
  // Reading without the lock is fine here: finished reached kPages, so every callback has already
  // stored its body.
  for (int i = 0; i < kPages; ++i) EXPECT_EQ(bodies[i], PageBody(i));
  EXPECT_LE(site_.PeakConnections(), kLimit);
  // One request per page: a repeated or dropped request would change the count even if the bodies
  // were right.
  EXPECT_EQ(site_.Requests().size(), static_cast<size_t>(kPages));
}

// Two hosts with downloads waiting share the transfer slots: together they
// never have more in progress than the limit (each request in progress
// holds a connection to the site, which plays both hosts).
TEST(HttpClientLimitTest, TwoBusyHostsShareTheTransferLimit) {
  constexpr int kLimit = 4;
  constexpr int kPerHost = 30;
  FakeSite site;
  FakeSite::Response slow;
  slow.body = "page";
  // The delay keeps requests in progress long enough to overlap. With 60 downloads and 4 slots,
  // that is at least 15 rounds of 20 ms.
  slow.stall_before_headers = std::chrono::milliseconds(20);
  for (int i = 0; i < kPerHost; ++i) {
    for (const char* host : {"clips.example", "other.example"}) {
      site.Respond("http://" + std::string(host) + "/" + std::to_string(i), slow);
    }
  }
  HttpOptions options = TestOptions(site);
  // Only the transfer limit is lowered; the connection limit stays as TestOptions gives it, so the
  // peak checked below reflects the transfer limit.
  options.max_active_transfers = kLimit;
  HttpClient client(options);
  std::mutex mutex;
  std::condition_variable all_done;
  int finished = 0;
  int failed = 0;
  for (int i = 0; i < kPerHost; ++i) {
    for (const char* host : {"clips.example", "other.example"}) {
      client.GetAsync("http://" + std::string(host) + "/" + std::to_string(i), [&](const Download& download) {
        std::lock_guard<std::mutex> lock(mutex);
        // Failures are counted, not skipped, so finished still reaches 60 and the wait ends even
        // when a download fails.
        if (!download.error.ok()) ++failed;
        ++finished;
        all_done.notify_one();
      });
    }
  }
  // Held to the end of the test, which covers the read of failed. Being declared after the client,
  // it is released before the client is destroyed.
  std::unique_lock<std::mutex> lock(mutex);
  all_done.wait(lock, [&] { return finished == 2 * kPerHost; });
  EXPECT_EQ(failed, 0);
  EXPECT_LE(site.PeakConnections(), kLimit);
}

TEST(HttpClientPriorityTest, AFreedSlotGoesToTheHighestPriorityThenTheEarliest) {
  FakeSite site;
  FakeSite::Response busy;
  busy.body = "busy";
  // The response is held back until OpenGate is called with the same name, so the test decides
  // when the slot becomes free.
  busy.gate = "go";
  site.Respond("http://clips.example/busy", busy);
  struct Queued {
    const char* name;
    Priority priority;
  } queued[] = {{"low-1", Priority::kLow}, {"normal-1", Priority::kNormal}, {"high-1", Priority::kHigh},
                {"low-2", Priority::kLow}, {"high-2", Priority::kHigh},     {"normal-2", Priority::kNormal}};
  for (const Queued& q : queued) site.Page("http://clips.example/" + std::string(q.name), q.name);

  HttpOptions options = TestOptions(site);
  // With a single slot, downloads run one after another, so the order in which requests reach the
  // site is the order in which the client chose them.
  options.max_active_transfers = 1;
  HttpClient client(options);
  std::mutex mutex;
  std::condition_variable all_done;
  int finished = 0;
  auto done = [&](const Download&) {
    std::lock_guard<std::mutex> lock(mutex);
    ++finished;
    all_done.notify_one();
  };
  // The one slot is taken until every other download is queued.
  client.GetAsync("http://clips.example/busy", done, Priority::kLow);
  // Proves that the low-priority download holds the slot before anything else is queued; otherwise
  // a high-priority one could be chosen ahead of it.
  ASSERT_TRUE(site.WaitForRequest("http://clips.example/busy", std::chrono::seconds(30)));
  for (const Queued& q : queued) client.GetAsync("http://clips.example/" + std::string(q.name), done, q.priority);
  // Must follow the queuing loop: if the slot were freed sooner, the client would choose among
  // only part of the queue.
  site.OpenGate("go");
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Seven is the busy download plus the six queued ones.
    all_done.wait(lock, [&] { return finished == 7; });
  }
  std::vector<std::string> order;
  for (const FakeSite::Request& request : site.Requests()) order.push_back(request.url);
  EXPECT_THAT(order, testing::ElementsAre("http://clips.example/busy", "http://clips.example/high-1",
                                          "http://clips.example/high-2", "http://clips.example/normal-1",
                                          "http://clips.example/normal-2", "http://clips.example/low-1",
                                          "http://clips.example/low-2"));
}

TEST(HttpClientLifecycleTest, DestructionFailsQueuedAndRunningDownloads) {
  FakeSite site;
  FakeSite::Response silent;
  silent.body = "never";
  silent.stall_before_headers = std::chrono::seconds(30);
  site.Respond("http://clips.example/silent", silent);

  constexpr int kDownloads = 50;
  // Lives outside the client's block because callbacks still increment it while the client is
  // being destroyed.
  std::atomic<int> shut_down{0};
  {
    HttpOptions options = TestOptions(site);
    // Longer than the 30-second stall, so the silent transfers are not failed for low speed before
    // the shutdown under test.
    options.low_speed_time = std::chrono::seconds(60);
    options.max_active_transfers = 4;
    HttpClient client(options);
    for (int i = 0; i < kDownloads; ++i) {
      client.GetAsync("http://clips.example/silent", [&](const Download& download) {
        // Only the exact shutdown error counts, so a download that ended any other way leaves the
        // total below 50.
        if (download.error.message() == "Get http://clips.example/silent: HTTP client shut down") {
          ++shut_down;
        }
      });
    }
    // Let some transfers start before the client goes away.
    while (site.RequestCount("http://clips.example/silent") < 4) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Read right after the client's destruction, so the destructor must have run all 50 callbacks,
  // for about 4 started and 46 queued downloads, before returning.
  EXPECT_EQ(shut_down.load(), kDownloads);
}

TEST(HttpClientLifecycleTest, WaitingInsideACallbackFailsInsteadOfHanging) {
  FakeSite site;
  site.Page("http://clips.example/", "home");
  HttpClient client(TestOptions(site));
  std::promise<std::string> nested;
  // The callback runs on the client's own thread, which the nested Get would need in order to
  // finish; it must return an error at once, or the future below never becomes ready.
  client.GetAsync("http://clips.example/",
                  [&](const Download&) { nested.set_value(client.Get("http://clips.example/").error.message()); });
  EXPECT_EQ(nested.get_future().get(),
            "Get http://clips.example/: waiting for a download on the HTTP client's own thread "
            "would never end");
}

TEST(HttpClientLifecycleTest, CallbacksMayQueueMoreDownloads) {
  FakeSite site;
  site.Page("http://clips.example/1", "one");
  site.Page("http://clips.example/2", "two");
  HttpClient client(TestOptions(site));
  std::promise<std::string> second;
  client.GetAsync("http://clips.example/1", [&](const Download& first) {
    // The first download is copied into the inner callback, since the outer callback's reference
    // parameter may be gone by the time the second download finishes.
    client.GetAsync("http://clips.example/2", [&, first](const Download& next) {
      second.set_value(BodyOrError(first) + " " + BodyOrError(next));
    });
  });
  EXPECT_EQ(second.get_future().get(), "one two");
}

// The process-wide client runs in a child process: it lives until exit and
// reads its settings once.
TEST(HttpClientDefaultTest, UsesTheConfiguredOptions) {
  // In this style the child re-executes the test binary instead of only forking, so it doesn't
  // inherit a half-copied state from threads of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports its result as exit code 0 or 1. Order matters inside: configuring must come
  // before the first use of the default client, and a second attempt afterwards is expected to be
  // refused. _Exit ends the child without running destructors.
  EXPECT_EXIT(
      {
        FakeSite site;
        site.Page("http://clips.example/", "home");
        bool configured = ConfigureDefaultHttpClient(TestOptions(site)).ok();
        Download download = DefaultHttpClient().Get("http://clips.example/");
        bool late_refused = !ConfigureDefaultHttpClient(HttpOptions()).ok();
        std::promise<Download> async;
        DefaultHttpClient().GetAsync("http://clips.example/", [&](Download d) { async.set_value(std::move(d)); });
        bool ok = configured && late_refused && BodyOrError(download) == "home" &&
                  BodyOrError(async.get_future().get()) == "home";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HttpClientDefaultTest, ReadsTheProxyFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The variable is set inside the child, before the default client is first used, so the parent's
  // environment stays unchanged.
  EXPECT_EXIT(
      {
        FakeSite site;
        site.Page("http://clips.example/", "home");
        setenv("HTTP_PROXY", site.proxy_url().c_str(), 1);
        std::_Exit(BodyOrError(DefaultHttpClient().Get("http://clips.example/")) == "home" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace http
