/*
 * Decides when the next request to a host may start, from counters and deadlines that its caller
 * updates; it sends nothing and reads no clock. The caller asks MayStart, reports Started, and
 * later reports one ending through Answered, EndedUnanswered, Refused or Unreachable, which gives
 * the slot back. Those endings also adjust the limit, rate and hold that the next MayStart reads.
 * A rate of 0 means no spacing.
 */
#include "http/host_pace.h"

#include <algorithm>

namespace http {

HostPace::HostPace(Settings settings) : settings_(settings), at_once_(std::max(settings.most_at_once, 1)) {}

bool HostPace::MayStart(Clock::time_point now) const {
  return in_progress_ < at_once_ && now >= EarliestStart();
}

HostPace::Clock::time_point HostPace::EarliestStart() const {
  // With no rate, next_start_ may be left from earlier spacing and must not delay anything.
  return rate_ > 0 ? std::max(hold_until_, next_start_) : hold_until_;
}

void HostPace::Started(Clock::time_point now) {
  ++in_progress_;
  if (!window_start_) window_start_ = now;
  if (rate_ > 0) {
    // From now at the latest: time spent idle is no credit for a burst.
    next_start_ = std::max(next_start_, now) +
                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / rate_));
  }
}

bool HostPace::Answered(Clock::time_point sent) {
  in_progress_ = std::max(in_progress_ - 1, 0);
  ++answers_in_window_;
  if (unreachable_since_) {
    // Back from a restart, which said nothing of the rate it allows.
    unreachable_since_.reset();
    at_once_ = at_once_before_outage_;
    return full_speed();
  }
  if (full_speed() || (last_slow_down_ && sent <= *last_slow_down_)) return false;
  // Dividing by the rate turns a share per second into one per answer. At 0.5 with a ceiling of
  // 4.02, one answer adds 0.02 + 0.5 * 3.52 / 0.5 = 3.54.
  if (rate_ > 0) rate_ += kRateGrowthPerAnswer + kApproachPerSecond * std::max(ceiling_ - rate_, 0.0) / rate_;
  if (at_once_ < settings_.most_at_once && ++answers_toward_growth_ >= at_once_) {
    ++at_once_;
    answers_toward_growth_ = 0;
  }
  if (at_once_ < settings_.most_at_once) return false;
  rate_ = 0;
  return true;
}

void HostPace::EndedUnanswered() { in_progress_ = std::max(in_progress_ - 1, 0); }

HostPace::Verdict HostPace::Refused(Clock::time_point now, Clock::time_point sent,
                                    std::optional<Clock::duration> retry_after) {
  // In progress when the refusal came, itself included.
  const int flight = in_progress_;
  in_progress_ = std::max(in_progress_ - 1, 0);
  const bool sent_at_this_pace = !last_slow_down_ || sent > *last_slow_down_;
  if ((sent_at_this_pace && at_once_ == 1) || total_hold_ > settings_.most_total_hold) {
    return Verdict::kFailedTry;
  }
  Clock::time_point until = now + std::max(retry_after.value_or(settings_.default_hold), Clock::duration::zero());
  if (until > hold_until_) {
    // Counts only the time added. A hold ending at 5 s, extended to 5.5 s, adds 0.5 s.
    total_hold_ += until - std::max(hold_until_, now);
    hold_until_ = until;
  }
  if (!sent_at_this_pace) return Verdict::kSendAgain;

  at_once_ = std::max(std::min(at_once_, flight) / 2, 1);
  answers_toward_growth_ = 0;
  Clock::time_point start = window_start_.value_or(sent);
  std::chrono::duration<double> window = now - start;
  // Without answers or elapsed time there is nothing to measure, so the old rate stays.
  if (answers_in_window_ > 0 && window.count() > 0) {
    double measured = answers_in_window_ / window.count();
    ceiling_ = rate_ > 0 ? rate_ : measured;
    rate_ = measured;
  }
  last_slow_down_ = now;
  window_start_ = now;
  answers_in_window_ = 0;
  return Verdict::kSlowedDown;
}

HostPace::Verdict HostPace::Unreachable(Clock::time_point now) {
  in_progress_ = std::max(in_progress_ - 1, 0);
  const bool begins = !unreachable_since_;
  if (begins) {
    unreachable_since_ = now;
    // Saved only when the outage begins; a later call would save the probing limit of 1.
    at_once_before_outage_ = at_once_;
  } else if (now - *unreachable_since_ > settings_.most_unreachable) {
    return Verdict::kFailedTry;
  }
  // One probe per hold; the others wait in line.
  at_once_ = 1;
  hold_until_ = std::max(hold_until_, now + settings_.default_hold);
  return begins ? Verdict::kSlowedDown : Verdict::kSendAgain;
}

}  // namespace http
