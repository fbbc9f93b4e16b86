#include "http/host_pace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <vector>

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = HostPace::Clock;
using Limit = HostPace::Limit;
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
    settings.most_unreachable = seconds(120);
    settings.longest_probe_wait = seconds(10);
    return settings;
  }
  // 20 answers in 2 s, one at a time, then the next request is refused
  // alone; the time of that refusal.
  Clock::time_point AnsweredTenASecondThenRefusedAlone() {
    Clock::time_point now = t0;
    for (int i = 0; i < 20; ++i) {
      pace_.Started(now);
      now += milliseconds(100);
      pace_.Answered(now, now - milliseconds(100));
    }
    pace_.Started(now);
    EXPECT_EQ(pace_.Refused(now, now, std::nullopt), Verdict::kSlowedDown);
    return now;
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
  EXPECT_FALSE(pace_.Answered(t0, t0));  // no news at full speed
  EXPECT_EQ(StartAll(t0), 1);
  EXPECT_EQ(pace_.rate(), 0);
  EXPECT_EQ(pace_.limit(), Limit::kNone);
}

// limit_conn 3: of 8 sent at once, 5 are refused at once while 3 are in
// the backend. Each refusal leaves the others in progress allowed at once:
// the burst ends at the limit, with no hold and no spacing.
TEST_F(HostPaceTest, BurstIntoAConcurrencyLimitEndsAtTheLimitWithoutHolding) {
  ASSERT_EQ(StartAll(t0), 8);
  const Clock::time_point refused_at = t0 + milliseconds(1);
  EXPECT_EQ(pace_.Refused(refused_at, t0, std::nullopt), Verdict::kSlowedDown);
  EXPECT_EQ(pace_.at_once(), 7);
  EXPECT_EQ(pace_.limit(), Limit::kConcurrency);
  for (int others = 6; others >= 3; --others) {
    EXPECT_EQ(pace_.Refused(refused_at, t0, std::nullopt), Verdict::kSendAgain);
    EXPECT_EQ(pace_.at_once(), others);
    EXPECT_FALSE(pace_.MayStart(refused_at));  // no room while they refuse
  }
  EXPECT_EQ(pace_.rate(), 0);
  EXPECT_EQ(pace_.hold_until(), Clock::time_point());
  // Each answer makes room for one more at once, at once.
  const Clock::time_point answered_at = t0 + milliseconds(50);
  pace_.Answered(answered_at, t0);
  EXPECT_EQ(StartAll(answered_at), 1);
  EXPECT_EQ(pace_.at_once(), 3);
}

// At the limit, after 8 answers per request at once, one more at once: a
// probe. A refused probe makes the next wait twice as long; unrefused
// probes lead back to full speed, each sooner than the last.
TEST_F(HostPaceTest, ConcurrencyLimitIsProbedUpwardsNowAndThen) {
  ASSERT_EQ(StartAll(t0), 8);
  for (int i = 0; i < 5; ++i) pace_.Refused(t0, t0, std::nullopt);
  ASSERT_EQ(pace_.at_once(), 3);
  Clock::time_point now = t0 + seconds(1);
  for (int i = 0; i < 3; ++i) pace_.Answered(now, t0);  // sent before: no news
  // Answers until the at-once count changes; how many it took.
  auto answers_until_change = [&] {
    const int before = pace_.at_once();
    int answers = 0;
    while (pace_.at_once() == before && answers < 1000) {
      now += milliseconds(50);
      StartAll(now);
      pace_.Answered(now, now);
      ++answers;
    }
    return answers;
  };
  EXPECT_EQ(answers_until_change(), 24);
  EXPECT_EQ(pace_.at_once(), 4);
  // The probe is refused: back to 3, and the next probe waits 48.
  now += milliseconds(1);
  StartAll(now);
  ASSERT_EQ(pace_.in_progress(), 4);
  EXPECT_EQ(pace_.Refused(now, now, std::nullopt), Verdict::kSendAgain);
  EXPECT_EQ(pace_.at_once(), 3);
  EXPECT_EQ(answers_until_change(), 48);
  EXPECT_EQ(pace_.at_once(), 4);
  // Not refused: each probe after that comes twice as soon, to full speed.
  EXPECT_EQ(answers_until_change(), 8 * 4 * 2);
  EXPECT_EQ(answers_until_change(), 8 * 5);
  EXPECT_EQ(answers_until_change(), 8 * 6 / 2);
  EXPECT_EQ(pace_.at_once(), 7);
  EXPECT_EQ(answers_until_change(), 8 * 7 / 4);
  EXPECT_TRUE(pace_.full_speed());
  EXPECT_EQ(pace_.limit(), Limit::kNone);
}

// A refusal with nothing else in progress is a rate limit: the requests are
// spaced at the rate the host answered so far, one at a time to begin with,
// and without a hold.
TEST_F(HostPaceTest, LoneRefusalSpacesAtTheRateAnsweredSoFar) {
  Clock::time_point now = AnsweredTenASecondThenRefusedAlone();
  EXPECT_EQ(pace_.limit(), Limit::kRate);
  EXPECT_DOUBLE_EQ(pace_.rate(), 10.0);
  EXPECT_EQ(pace_.at_once(), 1);
  EXPECT_EQ(pace_.hold_until(), Clock::time_point());
  // 100 ms after the last start, not before.
  EXPECT_FALSE(pace_.MayStart(now + milliseconds(99)));
  EXPECT_TRUE(pace_.MayStart(now + milliseconds(100)));
  // Idle time gives no burst: one start, then 100 ms again.
  now += seconds(5);
  EXPECT_EQ(StartAll(now), 1);
  pace_.Answered(now, now);
  EXPECT_FALSE(pace_.MayStart(now + milliseconds(99)));
}

// The rate search, step by step, against a limit of 35 a second that the
// host's first 10 answers a second hid: clean windows raise the floor and
// double the rate while no ceiling is known; a refusal makes the rate the
// ceiling; then the geometric mean of floor and ceiling, until they are
// within 4 %; then the floor, with a probe 2 % higher now and then.
TEST_F(HostPaceTest, RateSearchFindsTheHighestRateNotRefused) {
  Clock::time_point now = AnsweredTenASecondThenRefusedAlone();
  ASSERT_DOUBLE_EQ(pace_.rate(), 10.0);
  // A model host: refuses a request less than 1/35 s after the last one it
  // let through. The client sends as soon as the pace allows.
  std::optional<Clock::time_point> last_through;
  std::vector<double> rates = {pace_.rate()};
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    now = std::max(now, pace_.EarliestStart());
    pace_.Started(now);
    const bool through = !last_through || now - *last_through >= std::chrono::microseconds(1000000 / 35);
    if (through) {
      last_through = now;
      pace_.Answered(now + milliseconds(1), now);
    } else {
      ++refused;
      EXPECT_EQ(pace_.Refused(now + milliseconds(1), now, std::nullopt), Verdict::kSendAgain);
    }
    now += milliseconds(1);
    if (pace_.rate() != rates.back()) rates.push_back(pace_.rate());
  }
  // 10, 20, 40 (refused: the ceiling), the mean of 20 and 40 (clean: the
  // floor), the mean of that and 40 ...
  const double step3 = std::sqrt(20.0 * 40);
  const double step4 = std::sqrt(step3 * 40);
  const std::vector<double> want = {10, 20, 40, step3, step4};
  ASSERT_GE(rates.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(rates[i], want[i], 1e-9) << "step " << i;
  EXPECT_GE(pace_.floor_rate(), 0.96 * 35);
  EXPECT_LE(pace_.floor_rate(), 35.0);
  // Probes above it are refused now and then: a few in 3000 requests.
  EXPECT_LE(refused, 20);
  EXPECT_GT(pace_.ceiling_rate(), pace_.floor_rate());
}

// A refusal at the floor: the limit fell. The floor drops to 95 % of the
// rate refused, and the search goes on from there.
TEST_F(HostPaceTest, RefusalAtTheFloorLowersIt) {
  Clock::time_point now = t0;
  pace_.Started(now);
  pace_.Answered(now + seconds(1), now);
  now += seconds(1);
  pace_.Started(now);
  ASSERT_EQ(pace_.Refused(now, now, std::nullopt), Verdict::kSlowedDown);
  ASSERT_DOUBLE_EQ(pace_.rate(), 1.0);  // one answer in a second: the slowest
  // Clean windows of 8 at 1, 2 and 4 a second; refused at 8: ceiling 8.
  auto clean_window = [&] {
    for (int i = 0; i < 8; ++i) {
      now = std::max(now, pace_.EarliestStart());
      pace_.Started(now);
      pace_.Answered(now, now);
    }
  };
  for (double rate : {1.0, 2.0, 4.0}) {
    ASSERT_DOUBLE_EQ(pace_.rate(), rate);
    clean_window();
  }
  ASSERT_DOUBLE_EQ(pace_.rate(), 8.0);
  now = std::max(now, pace_.EarliestStart());
  pace_.Started(now);
  ASSERT_EQ(pace_.Refused(now, now, std::nullopt), Verdict::kSendAgain);
  EXPECT_DOUBLE_EQ(pace_.ceiling_rate(), 8.0);
  EXPECT_DOUBLE_EQ(pace_.floor_rate(), 4.0);
  ASSERT_NEAR(pace_.rate(), std::sqrt(32.0), 1e-9);
  // Refused at each mean, until the ceiling is within 4 % of the floor:
  // then at the floor.
  int refusals = 0;
  while (pace_.rate() > 4.0 && refusals < 20) {
    pace_.Started(now = pace_.EarliestStart());
    pace_.Refused(now, now, std::nullopt);
    ++refusals;
  }
  EXPECT_EQ(refusals, 5);
  ASSERT_DOUBLE_EQ(pace_.rate(), 4.0);
  EXPECT_LE(pace_.ceiling_rate(), 4.0 * 1.04);
  // After a clean window there, refused at the floor: the limit fell. The
  // floor drops to 95 % of the rate refused.
  for (int i = 0; i < 8; ++i) {
    pace_.Started(now = pace_.EarliestStart());
    pace_.Answered(now, now);
  }
  ASSERT_DOUBLE_EQ(pace_.rate(), 4.0);
  pace_.Started(now = pace_.EarliestStart());
  pace_.Refused(now, now, std::nullopt);
  EXPECT_DOUBLE_EQ(pace_.ceiling_rate(), 4.0);
  EXPECT_DOUBLE_EQ(pace_.floor_rate(), 0.95 * 4.0);
  EXPECT_NEAR(pace_.rate(), std::sqrt(0.95) * 4.0, 1e-9);
  // Refused above the floor (a ceiling), then at the floor again before a
  // clean window: no higher than the host answered since it first refused
  // (32 answers).
  pace_.Started(now = pace_.EarliestStart());
  pace_.Refused(now, now, std::nullopt);
  EXPECT_DOUBLE_EQ(pace_.floor_rate(), 0.95 * 4.0);
  ASSERT_DOUBLE_EQ(pace_.rate(), 0.95 * 4.0);
  pace_.Started(now = pace_.EarliestStart());
  pace_.Refused(now, now, std::nullopt);
  const double since_first_refusal = std::chrono::duration<double>(now - (t0 + seconds(1))).count();
  EXPECT_DOUBLE_EQ(pace_.floor_rate(), 32 / since_first_refusal);
}

// Retry-After is honoured, and when the hold ends the host restarts at one
// at a time: each answer allows one more up to half the 8 it had, then one
// more per window of as many answers as are allowed at once.
TEST_F(HostPaceTest, HoldForRetryAfterThenSlowStart) {
  ASSERT_EQ(StartAll(t0), 8);
  const Clock::time_point refused_at = t0 + milliseconds(10);
  EXPECT_EQ(pace_.Refused(refused_at, t0, seconds(3)), Verdict::kSlowedDown);
  EXPECT_EQ(pace_.at_once(), 1);
  // The others, sent before, are let through (3) or refused: a refusal
  // asking for longer lengthens the hold.
  for (int i = 0; i < 4; ++i) pace_.Refused(refused_at, t0, seconds(2));
  pace_.Refused(refused_at + milliseconds(500), t0, seconds(3));
  EXPECT_EQ(pace_.total_hold(), milliseconds(3500));
  for (int i = 0; i < 2; ++i) pace_.Answered(refused_at, t0);
  EXPECT_EQ(pace_.in_progress(), 0);
  const Clock::time_point resumed = refused_at + milliseconds(3500);
  EXPECT_FALSE(pace_.MayStart(resumed - milliseconds(1)));
  // Round trips of 10 ms: 1, 2, 4 at once (twice as many each round trip
  // up to half of 8), then one more per round.
  Clock::time_point now = resumed;
  std::vector<int> at_once;
  for (int round = 0; round < 8; ++round) {
    const int started = StartAll(now);
    at_once.push_back(started);
    now += milliseconds(10);
    for (int i = 0; i < started; ++i) pace_.Answered(now, now - milliseconds(10));
  }
  EXPECT_EQ(at_once, (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 8}));
  EXPECT_TRUE(pace_.full_speed());
}

// A host that refuses everything with Retry-After: 1 is asked one request
// at a time after its first refusals, never a burst of what it refused:
// never more than 2 starts in any second. Each download has 3 tries; a
// failed try comes back after its Retry-After, as the client's retries do.
TEST_F(HostPaceTest, NoBurstAfterRefusals) {
  HostPace::Settings settings = Settings();
  settings.most_at_once = 64;
  for (auto [retry_after, most_retry_after] :
       {std::pair{seconds(1), seconds(60)}, std::pair{seconds(3600), seconds(60)}}) {
    SCOPED_TRACE(retry_after.count());
    HostPace pace(settings);
    // The client's cap on Retry-After.
    const Clock::duration wait = std::min<Clock::duration>(retry_after, most_retry_after);
    std::vector<int> failed_tries(20);
    std::deque<int> waiting;
    for (int i = 0; i < 20; ++i) waiting.push_back(i);
    std::multimap<Clock::time_point, int> retries;
    std::vector<Clock::time_point> starts;
    Clock::time_point now = t0;
    int finished = 0;
    while (finished < 20 && now < t0 + seconds(7200)) {
      while (!retries.empty() && retries.begin()->first <= now) {
        waiting.push_back(retries.begin()->second);
        retries.erase(retries.begin());
      }
      // Everything that may start goes now; answers come 1 ms later.
      std::vector<int> started;
      while (!waiting.empty() && pace.MayStart(now)) {
        pace.Started(now);
        starts.push_back(now);
        started.push_back(waiting.front());
        waiting.pop_front();
      }
      const Clock::time_point refused_at = now + milliseconds(1);
      const Clock::time_point sent = now;
      for (int download : started) {
        Verdict verdict = pace.Refused(refused_at, sent, wait);
        if (verdict != Verdict::kFailedTry) {
          waiting.push_front(download);
        } else if (++failed_tries[download] == 3) {
          ++finished;  // failed
        } else {
          retries.emplace(refused_at + wait, download);
        }
      }
      Clock::time_point next = refused_at;
      if (started.empty()) {
        next = Clock::time_point::max();
        if (!waiting.empty()) next = std::max(pace.EarliestStart(), now + milliseconds(1));
        if (!retries.empty()) next = std::min(next, retries.begin()->first);
      }
      now = next;
    }
    EXPECT_EQ(finished, 20);
    ASSERT_GT(starts.size(), 20u);
    // The first 20 went at once; after them, at most 2 in any second.
    for (size_t i = 20; i + 2 < starts.size(); ++i) {
      EXPECT_GE(starts[i + 2] - starts[i], seconds(1)) << "starts " << i << " to " << i + 2;
    }
  }
}

// A refusal before any answer, without Retry-After, with nothing else in
// progress: the slowest pace, one per default_hold; a refusal at it is a
// failed try. With Retry-After, one at a time, and a refusal then is a
// failed try that still holds the host.
TEST_F(HostPaceTest, RefusalAtTheSlowestPaceIsAFailedTry) {
  pace_.Started(t0);
  ASSERT_EQ(pace_.Refused(t0, t0, std::nullopt), Verdict::kSlowedDown);
  EXPECT_DOUBLE_EQ(pace_.rate(), 1.0);
  EXPECT_FALSE(pace_.MayStart(t0 + milliseconds(999)));
  Clock::time_point later = t0 + seconds(1);
  ASSERT_TRUE(pace_.MayStart(later));
  pace_.Started(later);
  EXPECT_EQ(pace_.Refused(later, later, std::nullopt), Verdict::kFailedTry);

  HostPace held(Settings());
  held.Started(t0);
  ASSERT_EQ(held.Refused(t0, t0, seconds(2)), Verdict::kSlowedDown);
  EXPECT_EQ(held.rate(), 0);
  EXPECT_EQ(held.at_once(), 1);
  later = t0 + seconds(2);
  ASSERT_TRUE(held.MayStart(later));
  held.Started(later);
  EXPECT_EQ(held.Refused(later, later, seconds(5)), Verdict::kFailedTry);
  EXPECT_FALSE(held.MayStart(later + seconds(5) - milliseconds(1)));
  EXPECT_TRUE(held.MayStart(later + seconds(5)));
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

// A restart: the host is waited for quietly, probed one request at a time
// at waits of a quarter of its time down (1 s to 10 s), its refused
// connects cost no try, and its first answer brings back the pace it had.
TEST_F(HostPaceTest, UnreachableHostIsProbedAtGrowingWaitsUntilItAnswers) {
  ASSERT_EQ(StartAll(t0), 8);
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(pace_.Answered(t0, t0));
  // The 4 in progress are lost; new connects are refused.
  EXPECT_EQ(pace_.Unreachable(t0 + seconds(1)), Verdict::kSlowedDown);
  EXPECT_TRUE(pace_.unreachable());
  EXPECT_EQ(pace_.unreachable_since(), t0 + seconds(1));
  EXPECT_EQ(pace_.at_once(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pace_.Unreachable(t0 + seconds(1)), Verdict::kSendAgain);
  Clock::time_point now = t0 + seconds(1);
  std::vector<int> waits;
  while (now < t0 + seconds(60)) {
    const Clock::time_point probe = pace_.EarliestStart();
    EXPECT_FALSE(pace_.MayStart(probe - milliseconds(1)));
    waits.push_back(static_cast<int>(std::chrono::duration_cast<milliseconds>(probe - now).count()));
    ASSERT_EQ(StartAll(probe), 1);
    now = probe;
    ASSERT_EQ(pace_.Unreachable(now), Verdict::kSendAgain);
  }
  // Down since t0 + 1 s: probes 1 s apart for 5 s, then a quarter of the
  // time down apart, 10 s at most.
  EXPECT_EQ(waits, (std::vector<int>{1000, 1000, 1000, 1000, 1000, 1250, 1562, 1953, 2441, 3051, 3814, 4768, 5960, 7450,
                                     9313, 10000, 10000}));
  // Back: the probe's answer restores full speed at once.
  now = pace_.EarliestStart();
  ASSERT_EQ(StartAll(now), 1);
  EXPECT_TRUE(pace_.Answered(now, now));
  EXPECT_FALSE(pace_.unreachable());
  EXPECT_TRUE(pace_.full_speed());
  EXPECT_EQ(StartAll(now), 8);
  // A restart is no rate limit.
  EXPECT_EQ(pace_.rate(), 0);
}

TEST_F(HostPaceTest, HostUnreachableTooLongFailsTriesWithoutHolding) {
  pace_.Started(t0);
  ASSERT_EQ(pace_.Unreachable(t0), Verdict::kSlowedDown);
  EXPECT_FALSE(pace_.given_up());
  const Clock::time_point late = t0 + seconds(120) + milliseconds(1);
  ASSERT_TRUE(pace_.MayStart(late));
  pace_.Started(late);
  EXPECT_EQ(pace_.Unreachable(late), Verdict::kFailedTry);
  EXPECT_TRUE(pace_.given_up());
  // The usual retry waits apply; nothing holds the host.
  EXPECT_TRUE(pace_.MayStart(late));
  EXPECT_EQ(pace_.in_progress(), 0);
}

}  // namespace
}  // namespace http
