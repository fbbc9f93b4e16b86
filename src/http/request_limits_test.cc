/*
 * Feeds made-up times and phases to a limiter and compares the verdicts and wording that come
 * back, so nothing waits on a real clock. The limiter carries state from call to call: when the
 * request and its current phase were first seen, and a verdict that stays once a limit is passed.
 * The checks of one request therefore go to one object in time order, and a new request needs
 * either a new object or a Reset. The last test passes a limit first and then reads the cause.
 */
#include "http/request_limits.h"

#include <gtest/gtest.h>

#include <vector>

namespace http {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Phase = RequestPhase;
using Verdict = RequestLimits::Verdict;

// A made-up clock: time points as offsets from an arbitrary start.
RequestLimits::Clock::time_point At(milliseconds offset) {
  // The added hour keeps At(seconds(0)) distinct from a default-constructed time point.
  return RequestLimits::Clock::time_point() + hours(1) + offset;
}

struct Step {
  // Counted from the start of the case, not from the step before.
  milliseconds at;
  Phase phase;
  Verdict verdict;
};

// The steps run in order on one limiter, and there must be at least one, since the loop below
// reads steps.back().
struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(RequestLimitsTest, OpeningHandshakeAndTheWholeRequestEachHaveTheirLimit) {
  const Case cases[] = {
      {"quick request",
       {{seconds(0), Phase::kOpening, Verdict::kGoOn},
        {seconds(1), Phase::kHandshake, Verdict::kGoOn},
        {seconds(2), Phase::kUnderway, Verdict::kGoOn}}},
      {"connection never made",
       {{seconds(0), Phase::kOpening, Verdict::kGoOn},
        {seconds(30), Phase::kOpening, Verdict::kGoOn},
        {milliseconds(30001), Phase::kOpening, Verdict::kOpeningTimedOut}}},
      {"handshake stalls",
       {{seconds(0), Phase::kOpening, Verdict::kGoOn},
        {seconds(1), Phase::kHandshake, Verdict::kGoOn},
        {seconds(11), Phase::kHandshake, Verdict::kGoOn},
        {milliseconds(11001), Phase::kHandshake, Verdict::kHandshakeTimedOut}}},
      // Its 10 s are its own, apart from the 30 s of opening.
      {"handshake after a slow connect",
       {{seconds(0), Phase::kOpening, Verdict::kGoOn},
        {seconds(29), Phase::kHandshake, Verdict::kGoOn},
        {seconds(39), Phase::kHandshake, Verdict::kGoOn},
        {milliseconds(39001), Phase::kHandshake, Verdict::kHandshakeTimedOut}}},
      // A request first seen in its handshake (or underway, on a reused
      // connection) starts both clocks there.
      {"first seen in the handshake",
       {{seconds(5), Phase::kHandshake, Verdict::kGoOn},
        {seconds(15), Phase::kHandshake, Verdict::kGoOn},
        {seconds(16), Phase::kHandshake, Verdict::kHandshakeTimedOut}}},
      {"answer dripped past the deadline",
       {{seconds(0), Phase::kOpening, Verdict::kGoOn},
        {seconds(1), Phase::kUnderway, Verdict::kGoOn},
        {minutes(5), Phase::kUnderway, Verdict::kGoOn},
        {minutes(5) + milliseconds(1), Phase::kUnderway, Verdict::kDeadlinePassed},
        // A verdict stays.
        {minutes(6), Phase::kUnderway, Verdict::kDeadlinePassed}}},
      {"reused connection, long answer",
       {{seconds(7), Phase::kUnderway, Verdict::kGoOn},
        {seconds(7) + minutes(5), Phase::kUnderway, Verdict::kGoOn},
        {seconds(8) + minutes(5), Phase::kUnderway, Verdict::kDeadlinePassed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limits are, in order, for the opening, the handshake and the whole request. A new object
    // for each case keeps a verdict that stays from leaking into the next one.
    RequestLimits limits({seconds(30), seconds(10), minutes(5)});
    for (const Step& step : c.steps) {
      EXPECT_EQ(limits.Check(At(step.at), step.phase), step.verdict) << step.at.count() << " ms";
    }
    // The stored verdict must equal what the last Check returned.
    EXPECT_EQ(limits.verdict(), c.steps.back().verdict);
  }
}

TEST(RequestLimitsTest, EachRequestStartsItsClocksAnew) {
  RequestLimits limits({seconds(30), seconds(10), minutes(5)});
  EXPECT_EQ(limits.Check(At(seconds(0)), Phase::kHandshake), Verdict::kGoOn);
  EXPECT_EQ(limits.Check(At(seconds(9)), Phase::kUnderway), Verdict::kGoOn);
  EXPECT_TRUE(limits.underway());
  // A redirect's or a retry's request, minutes later.
  limits.Reset();
  EXPECT_FALSE(limits.underway());
  // Twenty minutes is far past the 5 min deadline counted from the first request, so going on here
  // shows that Reset dropped the old start.
  EXPECT_EQ(limits.Check(At(minutes(20)), Phase::kHandshake), Verdict::kGoOn);
  // Exactly 10 s is still within the limit; only more than that times out.
  EXPECT_EQ(limits.Check(At(minutes(20) + seconds(10)), Phase::kHandshake), Verdict::kGoOn);
  EXPECT_EQ(limits.Check(At(minutes(20) + seconds(11)), Phase::kHandshake), Verdict::kHandshakeTimedOut);
  // This time Reset follows a timeout, so it has to clear the verdict and its cause as well as the
  // clocks.
  limits.Reset();
  EXPECT_EQ(limits.verdict(), Verdict::kGoOn);
  EXPECT_EQ(limits.Cause(), "");
}

TEST(RequestLimitsTest, CausesNameTheLimit) {
  struct CauseCase {
    Phase phase;
    std::string cause;
  };
  const CauseCase cases[] = {
      {Phase::kOpening, "Connection timed out after 30 s"},
      {Phase::kHandshake, "TLS handshake timed out after 10 s"},
  };
  for (const CauseCase& c : cases) {
    RequestLimits limits({seconds(30), seconds(10), minutes(5)});
    limits.Check(At(seconds(0)), c.phase);
    // 31 s is past both the 30 s and the 10 s limit, so the phase alone selects the cause.
    limits.Check(At(seconds(31)), c.phase);
    EXPECT_EQ(limits.Cause(), c.cause);
  }
  RequestLimits limits({seconds(30), seconds(10), milliseconds(2500)});
  limits.Check(At(seconds(0)), Phase::kUnderway);
  limits.Check(At(seconds(3)), Phase::kUnderway);
  EXPECT_EQ(limits.Cause(), "response not complete after 2500 ms, the most one request may take");

  // The text uses the largest unit that divides the duration evenly: 90 s is no whole number of
  // minutes and stays in seconds, 1500 ms is no whole number of seconds. Zero is given in
  // milliseconds.
  EXPECT_EQ(DurationText(minutes(5)), "5 min");
  EXPECT_EQ(DurationText(seconds(90)), "90 s");
  EXPECT_EQ(DurationText(seconds(10)), "10 s");
  EXPECT_EQ(DurationText(milliseconds(1500)), "1500 ms");
  EXPECT_EQ(DurationText(milliseconds(0)), "0 ms");
}

}  // namespace
}  // namespace http
