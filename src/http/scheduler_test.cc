#include "http/scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Kind = Scheduler::RequestResult::Kind;
using Action = Scheduler::Step::Action;
using PaceChange = Scheduler::Step::PaceChange;
using Id = Scheduler::Id;

// A scheduler on a made-up clock that starts at an arbitrary point.
class SchedulerTest : public ::testing::Test {
 protected:
  static Scheduler::Settings Settings(int max_active) {
    Scheduler::Settings settings;
    settings.max_active = max_active;
    settings.pace.default_hold = seconds(1);
    settings.pace.most_total_hold = seconds(30);
    settings.pace.most_unreachable = seconds(10);
    return settings;
  }

  // Every download Next gives at the current time, in order.
  std::vector<Id> StartAll(Scheduler& scheduler) {
    std::vector<Id> started;
    while (std::optional<Id> id = scheduler.Next(now_)) started.push_back(*id);
    return started;
  }

  static Scheduler::RequestResult Done(bool answered = true) {
    Scheduler::RequestResult result;
    result.kind = Kind::kDone;
    result.answered = answered;
    return result;
  }
  static Scheduler::RequestResult Retry(Scheduler::Clock::duration wait) {
    Scheduler::RequestResult result;
    result.kind = Kind::kRetry;
    result.answered = true;
    result.retry_wait = wait;
    return result;
  }
  static Scheduler::RequestResult Refused(std::optional<Scheduler::Clock::duration> retry_after = std::nullopt,
                                          std::optional<Scheduler::Clock::duration> failed_try_wait = seconds(1)) {
    Scheduler::RequestResult result;
    result.kind = Kind::kRefused;
    result.answered = true;
    result.retry_after = retry_after;
    result.failed_try_wait = failed_try_wait;
    return result;
  }
  static Scheduler::RequestResult Unreachable(std::optional<Scheduler::Clock::duration> failed_try_wait = seconds(1)) {
    Scheduler::RequestResult result;
    result.kind = Kind::kUnreachable;
    result.failed_try_wait = failed_try_wait;
    return result;
  }

  Scheduler::Clock::time_point now_ = Scheduler::Clock::time_point() + std::chrono::hours(1000);
};

TEST_F(SchedulerTest, AFreeSlotGoesToTheHighestPriorityThenTheEarliestOverAllHosts) {
  Scheduler scheduler(Settings(1));
  struct Queued {
    Id id;
    const char* host;
    Priority priority;
  } queued[] = {{0, "a", Priority::kLow},    {1, "b", Priority::kNormal}, {2, "a", Priority::kHigh},
                {3, "b", Priority::kLow},    {4, "b", Priority::kHigh},   {5, "a", Priority::kNormal},
                {6, "c", Priority::kNormal}, {7, "a", Priority::kHigh}};
  for (const Queued& q : queued) scheduler.Queue(q.id, q.host, q.priority);
  std::vector<Id> order;
  while (std::optional<Id> id = scheduler.Next(now_)) {
    order.push_back(*id);
    // One slot: nothing more until it ends.
    EXPECT_EQ(scheduler.Next(now_), std::nullopt);
    EXPECT_EQ(scheduler.Ended(*id, Done(), now_).action, Action::kFinish);
  }
  EXPECT_THAT(order, testing::ElementsAre(2, 4, 7, 1, 5, 6, 0, 3));
  EXPECT_EQ(scheduler.waiting(), 0u);
}

TEST_F(SchedulerTest, BusyHostsTogetherNeverExceedTheSlots) {
  constexpr int kSlots = 4;
  Scheduler scheduler(Settings(kSlots));
  Id next = 0;
  for (int i = 0; i < 20; ++i) {
    scheduler.Queue(next++, "a", Priority::kLow);
    scheduler.Queue(next++, "b", Priority::kLow);
  }
  // A redirect to a third host, retries coming due and refused requests
  // going back to their lines, each while every slot is taken.
  std::vector<Id> in_flight = StartAll(scheduler);
  ASSERT_EQ(in_flight.size(), static_cast<size_t>(kSlots));
  Scheduler::RequestResult follow = Done();
  follow.kind = Kind::kFollow;
  follow.next_host = "c";
  EXPECT_EQ(scheduler.Ended(in_flight[0], follow, now_).action, Action::kSendNow);
  EXPECT_EQ(scheduler.in_progress(), kSlots);
  EXPECT_EQ(scheduler.Next(now_), std::nullopt);
  EXPECT_EQ(scheduler.Ended(in_flight[1], Retry(milliseconds(5)), now_).action, Action::kRetryLater);
  int most = 0;
  for (int round = 0; round < 60 && scheduler.waiting() + scheduler.in_progress() > 0; ++round) {
    now_ += milliseconds(10);
    std::vector<Id> started = StartAll(scheduler);
    in_flight.insert(in_flight.end(), started.begin(), started.end());
    most = std::max(most, scheduler.in_progress());
    ASSERT_LE(scheduler.in_progress(), kSlots) << "round " << round;
    // Every other one finishes; the host of each third is refused once.
    std::vector<Id> still;
    for (size_t i = 0; i < in_flight.size(); ++i) {
      if (i % 2 == 1) {
        still.push_back(in_flight[i]);
      } else if (in_flight[i] % 3 == 0 && round < 5) {
        scheduler.Ended(in_flight[i], Refused(milliseconds(20)), now_);
      } else {
        scheduler.Ended(in_flight[i], Done(), now_);
      }
    }
    in_flight = still;
  }
  EXPECT_EQ(most, kSlots);
}

TEST_F(SchedulerTest, ARefusalHoldsItsHostOnlyAndTheRequestGoesBackFirstWithoutATry) {
  Scheduler scheduler(Settings(8));
  for (Id id = 0; id < 6; ++id) scheduler.Queue(id, id < 4 ? "held" : "other", Priority::kNormal);
  std::vector<Id> started = StartAll(scheduler);
  ASSERT_THAT(started, testing::ElementsAre(0, 1, 2, 3, 4, 5));
  scheduler.Queue(6, "held", Priority::kNormal);
  scheduler.Queue(7, "other", Priority::kNormal);

  // A refusal at full speed slows the host down (half the four in flight)
  // and holds it for the Retry-After; the request waits at the head of the
  // line and has used no try.
  Scheduler::Step step = scheduler.Ended(1, Refused(seconds(2)), now_);
  EXPECT_EQ(step.action, Action::kSendAgain);
  EXPECT_FALSE(step.failed_try);
  EXPECT_EQ(step.pace_change, PaceChange::kSlowedDown);
  EXPECT_EQ(step.host, "held");
  EXPECT_EQ(step.at_once, 2);
  // The other host goes on; the held one waits for its three in flight to
  // end (it allows two at once now), then for its hold, which is when the
  // scheduler is due again.
  EXPECT_THAT(StartAll(scheduler), testing::ElementsAre(7));
  EXPECT_EQ(scheduler.NextDue(), std::nullopt);
  for (Id id : {0, 2, 3}) scheduler.Ended(id, Done(), now_);
  EXPECT_EQ(scheduler.NextDue(), now_ + seconds(2));
  now_ += seconds(1);
  EXPECT_THAT(StartAll(scheduler), testing::IsEmpty());
  now_ += seconds(1);
  // Two at once: the refused one first.
  EXPECT_THAT(StartAll(scheduler), testing::ElementsAre(1, 6));
}

TEST_F(SchedulerTest, WhatARefusalOrAnOutageLeadsToWhenThePaceMakesItAFailedTry) {
  struct Case {
    std::string name;
    Scheduler::RequestResult result;
    Action action;
    bool failed_try;
  };
  // One at a time: a refusal of a request sent at that pace is a failed try,
  // as is an outage that outlasted its bound.
  const Case cases[] = {
      {"refused, a try left", Refused(std::nullopt, seconds(3)), Action::kRetryLater, true},
      {"refused, no try left", Refused(std::nullopt, std::nullopt), Action::kFinish, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scheduler scheduler(Settings(1));
    scheduler.Queue(0, "h", Priority::kNormal);
    ASSERT_EQ(scheduler.Next(now_), 0u);
    Scheduler::Step step = scheduler.Ended(0, c.result, now_);
    EXPECT_EQ(step.action, c.action);
    EXPECT_EQ(step.failed_try, c.failed_try);
    if (c.action == Action::kRetryLater) {
      // No hold: the retry's own wait decides.
      EXPECT_EQ(scheduler.NextDue(), now_ + seconds(3));
      EXPECT_EQ(scheduler.Next(now_ + seconds(3)), 0u);
    } else {
      EXPECT_EQ(scheduler.waiting(), 0u);
    }
  }
}

TEST_F(SchedulerTest, AnUnreachableHostIsProbedOneAtATimeUntilItAnswers) {
  Scheduler scheduler(Settings(8));
  for (Id id = 0; id < 4; ++id) scheduler.Queue(id, "h", Priority::kNormal);
  ASSERT_EQ(StartAll(scheduler).size(), 4u);
  Scheduler::Step first = scheduler.Ended(0, Unreachable(), now_);
  EXPECT_EQ(first.action, Action::kSendAgain);
  EXPECT_EQ(first.pace_change, PaceChange::kSlowedDown);
  EXPECT_EQ(first.at_once, 1);
  for (Id id : {1, 2, 3}) {
    Scheduler::Step step = scheduler.Ended(id, Unreachable(), now_);
    EXPECT_EQ(step.action, Action::kSendAgain);
    EXPECT_EQ(step.pace_change, PaceChange::kNone);
  }
  // One probe per hold, the earliest first.
  EXPECT_EQ(scheduler.NextDue(), now_ + seconds(1));
  now_ += seconds(1);
  EXPECT_THAT(StartAll(scheduler), testing::ElementsAre(0));
  EXPECT_EQ(scheduler.Ended(0, Unreachable(), now_).action, Action::kSendAgain);
  now_ += seconds(1);
  EXPECT_THAT(StartAll(scheduler), testing::ElementsAre(0));
  // It answers: back to the pace it had, the others go at once.
  Scheduler::Step back = scheduler.Ended(0, Done(), now_);
  EXPECT_EQ(back.pace_change, PaceChange::kFullSpeed);
  EXPECT_EQ(back.at_once, 8);
  EXPECT_THAT(StartAll(scheduler), testing::ElementsAre(1, 2, 3));

  // Unreachable past the bound: a failed try, retried after its wait.
  for (Id id : {1, 2}) scheduler.Ended(id, Done(), now_);
  scheduler.Ended(3, Unreachable(), now_);
  now_ += seconds(11);
  ASSERT_THAT(StartAll(scheduler), testing::ElementsAre(3));
  Scheduler::Step late = scheduler.Ended(3, Unreachable(seconds(3)), now_);
  EXPECT_EQ(late.action, Action::kRetryLater);
  EXPECT_TRUE(late.failed_try);
}

TEST_F(SchedulerTest, ARetryWaitsWithoutASlotAndComesBackBeforeLaterArrivals) {
  Scheduler scheduler(Settings(1));
  scheduler.Queue(0, "h", Priority::kNormal);
  ASSERT_EQ(scheduler.Next(now_), 0u);
  scheduler.Queue(1, "h", Priority::kNormal);
  scheduler.Queue(2, "h", Priority::kNormal);
  EXPECT_EQ(scheduler.Ended(0, Retry(milliseconds(500)), now_).action, Action::kRetryLater);
  // Its slot is free while it waits.
  EXPECT_EQ(scheduler.Next(now_), 1u);
  EXPECT_EQ(scheduler.NextDue(), now_ + milliseconds(500));
  now_ += milliseconds(500);
  EXPECT_EQ(scheduler.Next(now_), std::nullopt);  // the slot is taken
  scheduler.Ended(1, Done(), now_);
  // Due now: it goes before 2, which arrived after it.
  EXPECT_EQ(scheduler.Next(now_), 0u);
  scheduler.Ended(0, Done(), now_);
  EXPECT_EQ(scheduler.Next(now_), 2u);
}

TEST_F(SchedulerTest, ARedirectKeepsItsSlotAndCountsAgainstTheHostItGoesTo) {
  Scheduler scheduler(Settings(2));
  scheduler.Queue(0, "a", Priority::kNormal);
  scheduler.Queue(1, "a", Priority::kNormal);
  scheduler.Queue(2, "a", Priority::kNormal);
  ASSERT_THAT(StartAll(scheduler), testing::ElementsAre(0, 1));
  Scheduler::RequestResult follow = Done();
  follow.kind = Kind::kFollow;
  follow.next_host = "b";
  EXPECT_EQ(scheduler.Ended(0, follow, now_).action, Action::kSendNow);
  EXPECT_EQ(scheduler.Next(now_), std::nullopt);
  EXPECT_EQ(scheduler.pace("a")->in_progress(), 1);
  EXPECT_EQ(scheduler.pace("b")->in_progress(), 1);
  EXPECT_EQ(scheduler.Ended(0, Done(), now_).action, Action::kFinish);
  EXPECT_EQ(scheduler.pace("b")->in_progress(), 0);
  EXPECT_EQ(scheduler.Next(now_), 2u);
}

TEST_F(SchedulerTest, NothingIsDueWhileEverySlotIsTakenOrNothingWaits) {
  Scheduler scheduler(Settings(1));
  EXPECT_EQ(scheduler.NextDue(), std::nullopt);
  scheduler.Queue(0, "h", Priority::kNormal);
  scheduler.Queue(1, "h", Priority::kNormal);
  ASSERT_EQ(scheduler.Next(now_), 0u);
  // 1 waits for the slot, not for time.
  EXPECT_EQ(scheduler.NextDue(), std::nullopt);
  scheduler.Ended(0, Done(), now_);
  EXPECT_LE(*scheduler.NextDue(), now_);
}

}  // namespace
}  // namespace http
