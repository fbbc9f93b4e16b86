// Tests of the primitives the fetching phase runs on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "download_window.h"
#include "worker_pool.h"

namespace clipcomb {
namespace {

// The flag turns true only after Send returns, so a sender thread that starts late cannot make the
// check after the sleep fail by mistake.
TEST(ConcurrencyChannelTest, SendReturnsOnlyAfterTheReceiverTookTheValue) {
  Channel<std::string> ch;
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    ch.Send("one");
    sent = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(sent) << "Send returned with nobody receiving";
  EXPECT_EQ(ch.Receive(), "one");
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(ConcurrencyChannelTest, ManySendersEveryValueReceivedOnce) {
  Channel<int> ch;
  constexpr int kSenders = 16, kEach = 200;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      // Values are distinct across senders: sender 3 at i = 5 sends 3 * 200 + 5 = 605, and
      // together they cover 0 to 3199.
      for (int i = 0; i < kEach; ++i) ch.Send(s * kEach + i);
    });
  }
  std::multiset<int> got;
  // Receiving has to come before the joins, since each sender stays blocked in Send until its
  // value is taken.
  for (int i = 0; i < kSenders * kEach; ++i) got.insert(ch.Receive());
  for (std::thread& t : senders) t.join();
  ASSERT_EQ(got.size(), size_t{kSenders * kEach});
  for (int v = 0; v < kSenders * kEach; ++v) EXPECT_EQ(got.count(v), 1u) << v;
}

TEST(ConcurrencyWorkerPoolTest, RunsEveryJobIncludingJobsSubmittedByJobs) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(3);
    for (int i = 0; i < 500; ++i) {
      // Each outer job counts itself and submits one more, so 500 submissions give 1000 runs.
      pool.Submit([&] {
        ++ran;
        pool.Submit([&] { ++ran; });
      });
    }
    while (ran < 1000) std::this_thread::yield();
  }
  EXPECT_EQ(ran, 1000);
}

TEST(ConcurrencyWorkerPoolTest, OwnerMayDestroyThePoolOnceAJobSubmittedFromOutsideRan) {
  // The HTTP client's thread submits the last job of the fetching phase;
  // that job lets the main thread go on and destroy the pool.
  for (int round = 0; round < 300; ++round) {
    Channel<int> ran;
    auto* pool = new WorkerPool(2);
    std::thread outside([pool, &ran] { pool->Submit([&ran] { ran.Send(1); }); });
    ran.Receive();
    // Deleting before the join is the point: the outside thread may still be returning from Submit
    // when the pool goes away.
    delete pool;
    outside.join();
  }
}

TEST(ConcurrencyWorkerPoolTest, DestructorFinishesQueuedJobs) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(1);
    // Nothing waits inside this scope, so jobs the single worker has not reached are left to the
    // destructor.
    for (int i = 0; i < 100; ++i) pool.Submit([&] { ++ran; });
  }
  EXPECT_EQ(ran, 100);
}

TEST(ConcurrencyDownloadWindowTest, AdmitsAtMostTheLimitInArrivalOrder) {
  DownloadWindow window(3);
  std::vector<int> entered;
  // A plain vector is enough here because Enter and Leave run an admitted job on the calling
  // thread before they return.
  for (int i = 0; i < 7; ++i) window.Enter([&, i] { entered.push_back(i); });
  EXPECT_THAT(entered, testing::ElementsAre(0, 1, 2));
  window.Leave();
  EXPECT_THAT(entered, testing::ElementsAre(0, 1, 2, 3));
  for (int i = 0; i < 3; ++i) window.Leave();
  EXPECT_THAT(entered, testing::ElementsAre(0, 1, 2, 3, 4, 5, 6));
  // With these, seven jobs have entered and seven have left, so the window is empty.
  for (int i = 0; i < 3; ++i) window.Leave();
  window.Enter([&] { entered.push_back(7); });
  EXPECT_EQ(entered.back(), 7) << "an empty window admits at once";
}

// A place handed over on Leave stays taken: jobs that come after the
// hand-overs wait as the first ones did.
TEST(ConcurrencyDownloadWindowTest, HandOversKeepTheBoundForNewEntries) {
  constexpr int kLimit = 2;
  DownloadWindow window(kLimit);
  int inside = 0, peak = 0;
  std::vector<int> entered;
  auto job = [&](int i) {
    return [&, i] {
      entered.push_back(i);
      peak = std::max(peak, ++inside);
    };
  };
  auto leave = [&] {
    // The count must drop before Leave, which runs the next waiting job at once; otherwise that
    // job would raise inside to 3 and peak with it.
    --inside;
    window.Leave();
  };
  for (int i = 0; i < 4; ++i) window.Enter(job(i));
  leave();  // hands its place to 2
  leave();  // and to 3
  EXPECT_THAT(entered, testing::ElementsAre(0, 1, 2, 3));
  for (int i = 4; i < 8; ++i) window.Enter(job(i));
  EXPECT_THAT(entered, testing::ElementsAre(0, 1, 2, 3)) << "the window is full: new jobs wait";
  EXPECT_EQ(inside, kLimit);
  // Two of the eight jobs have already left. The first four calls admit 4 to 7 and the last two
  // empty the window.
  for (int i = 0; i < 6; ++i) leave();
  EXPECT_THAT(entered, testing::ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
  EXPECT_EQ(peak, kLimit);
}

TEST(ConcurrencyDownloadWindowTest, NeverMoreInsideThanTheLimitAcrossThreads) {
  constexpr int kLimit = 4, kJobs = 400;
  DownloadWindow window(kLimit);
  std::atomic<int> inside{0}, peak{0}, done{0};
  // Declared after the window and the counters so that it is destroyed first, while jobs still
  // returning from Leave can use them.
  WorkerPool pool(4);
  for (int i = 0; i < kJobs; ++i) {
    pool.Submit([&] {
      window.Enter([&] {
        int now = ++inside;
        int seen = peak;
        // A failed exchange reloads seen with the current peak, so the loop ends once another
        // thread has recorded a value at least as high.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Leave later, from another job, as a parsed post page does.
        pool.Submit([&] {
          // Lowered before done rises, so inside has settled at 0 once the main thread sees all
          // 400 jobs done.
          --inside;
          ++done;
          window.Leave();
        });
      });
    });
  }
  while (done < kJobs) std::this_thread::yield();
  EXPECT_LE(peak, kLimit);
  EXPECT_EQ(inside, 0);
}

}  // namespace
}  // namespace clipcomb
