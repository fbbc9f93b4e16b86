#include "http/host_pace.h"

#include <gtest/gtest.h>

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = HostPace::Clock;
using Verdict = HostPace::Verdict;

// A pace for at most 8 at once, on a made-up clock starting at t0.
class HostPaceTest : public ::testing::Test {
 protected:
  HostPaceTest() : pace_(Settings()) {}
  static HostPace::Settings Settings() {
    HostPace::Settings settings;
    settings.most_at_once = 8;
    settings.default_hold = seconds(1);
    settings.most_total_hold = seconds(30);
    settings.most_unreachable = seconds(10);
    return settings;
  }
  // Starts requests while the pace allows at `now`; how many started.
  int StartAll(Clock::time_point now) {
    int started = 0;
    while (pace_.MayStart(now)) {
      pace_.Started(now);
      ++started;
    }
    return started;
  }

  const Clock::time_point t0 = Clock::time_point() + seconds(1000);
  HostPace pace_;
};

TEST_F(HostPaceTest, FullSpeedAsksAtMostThatManyAtOnceWithoutSpacing) {
  EXPECT_TRUE(pace_.full_speed());
  EXPECT_EQ(StartAll(t0), 8);
  EXPECT_FALSE(pace_.MayStart(t0));
  EXPECT_FALSE(pace_.Answered(t0));  // no news at full speed
  EXPECT_EQ(StartAll(t0), 1);
  EXPECT_EQ(pace_.rate(), 0);
}

TEST_F(HostPaceTest, RefusalHalvesTheFlightHoldsAndSpacesAtTheAnsweredRate) {
  ASSERT_EQ(StartAll(t0), 8);
  // 4 answers in the first 2 s: the host's rate is 2 a second.
  for (int i = 0; i < 4; ++i) pace_.Answered(t0);
  ASSERT_EQ(StartAll(t0 + seconds(2)), 4);
  const Clock::time_point refused_at = t0 + seconds(2);
  EXPECT_EQ(pace_.Refused(refused_at, t0, seconds(3)), Verdict::kSlowedDown);
  EXPECT_EQ(pace_.at_once(), 4);  // half of the 8 in progress
  EXPECT_DOUBLE_EQ(pace_.rate(), 2.0);
  EXPECT_FALSE(pace_.full_speed());
  // Those sent before the slow-down were sent at the old pace: no second
  // slow-down, but a longer hold when they ask for one.
  EXPECT_EQ(pace_.Refused(refused_at, t0, std::nullopt), Verdict::kSendAgain);
  EXPECT_EQ(pace_.Refused(refused_at + milliseconds(500), t0, seconds(3)), Verdict::kSendAgain);
  EXPECT_EQ(pace_.at_once(), 4);
  EXPECT_EQ(pace_.in_progress(), 5);
  EXPECT_EQ(pace_.total_hold(), milliseconds(3500));
  // Held, then room for 4 at once; only those in progress keep it full.
  for (int i = 0; i < 5; ++i) pace_.EndedUnanswered();
  EXPECT_FALSE(pace_.MayStart(refused_at + milliseconds(3499)));
  const Clock::time_point resumed = refused_at + milliseconds(3500);
  EXPECT_EQ(StartAll(resumed), 1);
  // Then one start each half second.
  EXPECT_FALSE(pace_.MayStart(resumed + milliseconds(499)));
  EXPECT_EQ(StartAll(resumed + milliseconds(500)), 1);
  EXPECT_EQ(StartAll(resumed + seconds(5)), 1);  // idle time gives no burst
}

TEST_F(HostPaceTest, AnswersRaiseThePaceSlowlyBackToFullSpeed) {
  ASSERT_EQ(StartAll(t0), 8);
  ASSERT_FALSE(pace_.Answered(t0));
  ASSERT_EQ(pace_.Refused(t0 + seconds(1), t0, std::nullopt), Verdict::kSlowedDown);
  ASSERT_EQ(pace_.at_once(), 3);  // 7 in progress
  ASSERT_DOUBLE_EQ(pace_.rate(), 1.0);
  // Answers to requests sent at the old pace say nothing of the new one.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(pace_.Answered(t0));
  EXPECT_EQ(pace_.at_once(), 3);
  // 3 answers for the 4th at once, 4 for the 5th, ... 7 for the 8th.
  Clock::time_point now = t0 + seconds(2);
  int answers = 0;
  bool back = false;
  while (!back) {
    pace_.Started(now);
    back = pace_.Answered(now);
    ++answers;
    if (answers == 3) {
      EXPECT_EQ(pace_.at_once(), 4);
    }
    if (!back) {
      EXPECT_GT(pace_.rate(), 1.0);
    }
    ASSERT_LT(answers, 100);
  }
  EXPECT_EQ(answers, 3 + 4 + 5 + 6 + 7);
  EXPECT_TRUE(pace_.full_speed());
  EXPECT_EQ(pace_.rate(), 0);
  EXPECT_FALSE(pace_.Answered(now));  // said once
}

// A burst smaller than the hold's worth cuts the estimate short: the rate
// soon goes back toward where it was before.
TEST_F(HostPaceTest, RateCutShortMakesGoodTowardTheRateBefore) {
  ASSERT_EQ(StartAll(t0), 8);
  for (int i = 0; i < 4; ++i) pace_.Answered(t0);
  ASSERT_EQ(pace_.Refused(t0 + seconds(1), t0, std::nullopt), Verdict::kSlowedDown);
  ASSERT_DOUBLE_EQ(pace_.rate(), 4.0);
  for (int i = 0; i < 3; ++i) pace_.EndedUnanswered();
  // One answer in the 2 s since (the hold included): 0.5 a second.
  const Clock::time_point resumed = t0 + seconds(2);
  pace_.Started(resumed);
  pace_.Started(resumed);
  pace_.Answered(resumed);
  ASSERT_EQ(pace_.Refused(t0 + seconds(3), resumed, std::nullopt), Verdict::kSlowedDown);
  ASSERT_DOUBLE_EQ(pace_.rate(), 0.5);
  // The rate before was 4.02 (4 and one answer's growth). An answer comes
  // each 2 s at 0.5 a second: the first makes good the way of 2 s.
  pace_.Started(t0 + seconds(5));
  pace_.Answered(t0 + seconds(5));
  EXPECT_NEAR(pace_.rate(), 0.5 + 0.02 + 0.5 * (4.02 - 0.5) / 0.5, 1e-9);
  for (int i = 0; i < 20; ++i) {
    pace_.Started(t0 + seconds(6));
    pace_.Answered(t0 + seconds(6));
  }
  EXPECT_GT(pace_.rate(), 3.5);
  EXPECT_LT(pace_.rate(), 4.5);
}

TEST_F(HostPaceTest, RefusalAtOneAtATimeIsAFailedTry) {
  pace_.Started(t0);
  // One in progress: at one at a time at once, but it was sent at full speed.
  ASSERT_EQ(pace_.Refused(t0, t0, std::nullopt), Verdict::kSlowedDown);
  ASSERT_EQ(pace_.at_once(), 1);
  const Clock::time_point later = t0 + seconds(1);
  ASSERT_TRUE(pace_.MayStart(later));
  pace_.Started(later);
  EXPECT_EQ(pace_.Refused(later, later, seconds(5)), Verdict::kFailedTry);
  // A failed try holds nothing: the usual retry wait applies.
  EXPECT_TRUE(pace_.MayStart(later));
  EXPECT_EQ(pace_.total_hold(), seconds(1));
}

TEST_F(HostPaceTest, HoldsPastTheBoundMakeRefusalsFailedTries) {
  Clock::time_point now = t0;
  for (int i = 0; i < 8; ++i) pace_.Started(now);
  // 31 s of holding, each refusal sent before the slow-down.
  ASSERT_EQ(pace_.Refused(now, t0, seconds(20)), Verdict::kSlowedDown);
  ASSERT_EQ(pace_.Refused(now + seconds(10), t0, seconds(21)), Verdict::kSendAgain);
  ASSERT_EQ(pace_.total_hold(), seconds(31));
  EXPECT_EQ(pace_.Refused(now + seconds(11), t0, seconds(1)), Verdict::kFailedTry);
}

// A restart: the host is probed one request per hold, its refused connects
// cost no try until it has been unreachable too long, and its first answer
// brings back the pace it had.
TEST_F(HostPaceTest, UnreachableHostIsProbedOncePerHoldUntilItAnswers) {
  ASSERT_EQ(StartAll(t0), 8);
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(pace_.Answered(t0));
  // The 4 in progress are lost; new connects are refused.
  EXPECT_EQ(pace_.Unreachable(t0 + seconds(1)), Verdict::kSlowedDown);
  EXPECT_TRUE(pace_.unreachable());
  EXPECT_EQ(pace_.at_once(), 1);
  EXPECT_EQ(pace_.Unreachable(t0 + seconds(1)), Verdict::kSendAgain);
  for (int i = 0; i < 2; ++i) pace_.EndedUnanswered();
  // One probe a second.
  Clock::time_point now = t0 + seconds(2);
  EXPECT_FALSE(pace_.MayStart(now - milliseconds(1)));
  for (; now <= t0 + seconds(11); now += seconds(1)) {
    ASSERT_EQ(StartAll(now), 1);
    ASSERT_EQ(pace_.Unreachable(now), Verdict::kSendAgain);
  }
  // Back: the probe's answer restores full speed at once.
  ASSERT_EQ(StartAll(now), 1);
  EXPECT_TRUE(pace_.Answered(now));
  EXPECT_FALSE(pace_.unreachable());
  EXPECT_TRUE(pace_.full_speed());
  EXPECT_EQ(StartAll(now), 8);
  // No failed try was spent, and a restart is no rate limit.
  EXPECT_EQ(pace_.rate(), 0);
}

TEST_F(HostPaceTest, HostUnreachableTooLongFailsTriesWithoutHolding) {
  pace_.Started(t0);
  ASSERT_EQ(pace_.Unreachable(t0), Verdict::kSlowedDown);
  const Clock::time_point late = t0 + seconds(10) + milliseconds(1);
  ASSERT_TRUE(pace_.MayStart(late));
  pace_.Started(late);
  EXPECT_EQ(pace_.Unreachable(late), Verdict::kFailedTry);
  // The usual retry waits apply; nothing holds the host.
  EXPECT_TRUE(pace_.MayStart(late));
  EXPECT_EQ(pace_.in_progress(), 0);
}

}  // namespace
}  // namespace http
