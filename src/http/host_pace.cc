#include "http/host_pace.h"

#include <algorithm>
#include <cmath>

namespace http {
namespace {

HostPace::Clock::duration Interval(double rate) {
  return std::chrono::duration_cast<HostPace::Clock::duration>(std::chrono::duration<double>(1 / rate));
}

double Seconds(HostPace::Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

HostPace::HostPace(Settings settings)
    : settings_([&settings] {
        settings.most_at_once = std::max(settings.most_at_once, 1);
        return settings;
      }()),
      at_once_(settings_.most_at_once),
      concurrency_(settings_.most_at_once) {}

bool HostPace::MayStart(Clock::time_point now) const { return in_progress_ < at_once_ && now >= EarliestStart(); }

HostPace::Clock::time_point HostPace::EarliestStart() const {
  // With no rate, next_start_ may be left from earlier spacing and must not delay anything.
  return rate_ > 0 ? std::max(hold_until_, next_start_) : hold_until_;
}

void HostPace::Started(Clock::time_point now) {
  ++in_progress_;
  if (!first_request_) first_request_ = now;
  if (unreachable_since_) probe_out_ = true;
  // From now at the latest: time spent idle is no credit for a burst.
  if (rate_ > 0) next_start_ = std::max(next_start_, now) + Interval(rate_);
  last_start_ = now;
}

bool HostPace::Answered(Clock::time_point now, Clock::time_point sent) {
  in_progress_ = std::max(in_progress_ - 1, 0);
  ++answers_;
  if (first_refusal_) ++answers_since_refusal_;
  ++answers_since_last_refusal_;
  const bool was_full_speed = full_speed();
  if (unreachable_since_) {
    // Back from a restart, which said nothing of the rate it allows: the
    // pace it had before, at once.
    unreachable_since_.reset();
    probe_out_ = false;
    given_up_ = false;
    at_once_ = at_once_before_outage_;
    answers_toward_growth_ = 0;
    return !was_full_speed && full_speed();
  }
  if (last_change_ && sent <= *last_change_) return false;
  if (rate_ > 0 && sent > rate_since_ && ++clean_answers_ >= WindowAnswers()) CleanWindow(now);
  Grow();
  return !was_full_speed && full_speed();
}

void HostPace::EndedUnanswered() { in_progress_ = std::max(in_progress_ - 1, 0); }

HostPace::Verdict HostPace::Refused(Clock::time_point now, Clock::time_point sent,
                                    std::optional<Clock::duration> retry_after) {
  if (!first_refusal_) first_refusal_ = now;
  last_refusal_ = now;
  last_refusal_held_ = false;
  answers_since_last_refusal_ = 0;
  // In progress besides it when the refusal came.
  const int others = std::max(in_progress_ - 1, 0);
  in_progress_ = std::max(in_progress_ - 1, 0);
  const bool at_this_pace = !last_change_ || sent > *last_change_;
  const bool slowest = at_this_pace && ((rate_ > 0 && rate_ <= SlowestRate()) ||
                                        (rate_ == 0 && at_once_ == 1 && limit_ == Limit::kNone));
  const bool holds_past_bound = total_hold_ > settings_.most_total_hold;
  const bool hold_begun = retry_after && Hold(now, now + std::max(*retry_after, Clock::duration::zero()));
  if (retry_after) last_refusal_held_ = true;
  if (slowest || holds_past_bound) {
    // Refused at one at a time, with no rate known: space the others at
    // the slowest rate while this one waits for its retry.
    if (slowest && rate_ == 0 && !retry_after) {
      limit_ = Limit::kRate;
      SetRate(now, SlowestRate());
    }
    return Verdict::kFailedTry;
  }

  if (limit_ == Limit::kRate) {
    if (sent <= rate_since_) return Verdict::kSendAgain;
    // Too fast: the rate is the new ceiling.
    const double refused_rate = rate_;
    const double answered_rate = clean_answers_ / std::max(Seconds(now - rate_since_), 1e-9);
    const bool few_answers = clean_answers_ < kWindowAnswers;
    ceiling_ = refused_rate;
    double next;
    if (floor_ >= ceiling_) {
      // The limit fell, or the floor was too high (a bucket spending what
      // it saved while the pace was low). Fallen again before a clean
      // window: no higher than the host let through since it first refused.
      floor_ = kFloorAfterFall * ceiling_;
      const double since_refusal = Seconds(now - first_refusal_.value_or(now));
      if (refusals_since_clean_ >= 2 && since_refusal > 0) {
        floor_ = std::min(floor_, answers_since_refusal_ / since_refusal);
      }
    }
    ++refusals_since_clean_;
    if (floor_ > 0) {
      next = ceiling_ <= floor_ * (1 + kPrecision) ? floor_ : std::sqrt(floor_ * ceiling_);
    } else {
      next = few_answers ? ceiling_ / 4 : std::min(answered_rate, 0.9 * ceiling_);
    }
    SetRate(now, next);
    clean_windows_ = 0;
    doublings_ = 0;
    if (rate_probing_) windows_per_probe_ = std::min(2 * windows_per_probe_, kMostWindowsPerProbe);
    rate_probing_ = false;
    last_change_ = now;
    return Verdict::kSendAgain;
  }

  if (others == 0) {
    // No concurrency limit refuses a request alone.
    return RefusedAlone(now, retry_after.has_value()) ? Verdict::kSlowedDown : Verdict::kSendAgain;
  }
  // A Retry-After says when, not how many: the hold is the slow-down.
  if (retry_after) return hold_begun ? Verdict::kSlowedDown : Verdict::kSendAgain;

  // As many at once as the others in progress: one fewer than when it was
  // refused.
  if (others >= concurrency_ && limit_ == Limit::kConcurrency) return Verdict::kSendAgain;
  const bool begins = limit_ != Limit::kConcurrency;
  if (begins) probe_factor_ = 1;
  if (probing_) probe_factor_ = std::min(2 * probe_factor_, kMostProbeFactor);
  probing_ = false;
  limit_ = Limit::kConcurrency;
  concurrency_ = std::min(concurrency_, others);
  at_once_ = std::min(at_once_, concurrency_);
  probe_answers_ = 0;
  answers_toward_growth_ = 0;
  last_change_ = now;
  return begins ? Verdict::kSlowedDown : Verdict::kSendAgain;
}

bool HostPace::RefusedAlone(Clock::time_point now, bool retry_after) {
  const bool begins = limit_ != Limit::kRate;
  concurrency_ = settings_.most_at_once;
  probing_ = false;
  const int before = at_once_;
  at_once_ = 1;
  answers_toward_growth_ = 0;
  last_change_ = now;
  const double window = first_request_ ? Seconds(now - *first_request_) : 0;
  if (answers_ > 0 && window > 0) {
    // As fast as it answered so far; the search goes from there.
    limit_ = Limit::kRate;
    slow_start_below_ = std::max(slow_start_below_, settings_.most_at_once / 2);
    floor_ = ceiling_ = 0;
    clean_windows_ = doublings_ = 0;
    SetRate(now, answers_ / window);
  } else if (!retry_after) {
    // Refused before any answer: the slowest pace.
    limit_ = Limit::kRate;
    floor_ = ceiling_ = 0;
    clean_windows_ = doublings_ = 0;
    SetRate(now, SlowestRate());
  } else {
    // It said when to come back, and no more: one at a time.
    limit_ = Limit::kNone;
    slow_start_below_ = std::min(slow_start_below_, std::max(before / 2, 1));
  }
  return begins || before > 1;
}

void HostPace::CleanWindow(Clock::time_point now) {
  // No refusal at this rate; but after a hold for Retry-After, a bucket
  // lets windows through on what it saved meanwhile: no more than the
  // host answered since that refusal, with room for late starts.
  double shown = rate_;
  if (last_refusal_ && last_refusal_held_ && now > *last_refusal_) {
    shown = std::min(shown, kShownSlack * answers_since_last_refusal_ / Seconds(now - *last_refusal_));
  }
  floor_ = std::max(shown, SlowestRate());
  if (ceiling_ > 0 && ceiling_ < floor_) ceiling_ = floor_;
  refusals_since_clean_ = 0;
  double next = rate_;
  if (ceiling_ == 0) {
    if (++doublings_ >= kDoublingsToFullSpeed) {
      // No sign of a rate limit for a while: no spacing.
      rate_ = floor_ = 0;
      doublings_ = 0;
      if (limit_ == Limit::kRate) limit_ = Limit::kNone;
      return;
    }
    next = 2 * rate_;
  } else {
    if (rate_probing_) windows_per_probe_ = std::max(windows_per_probe_ / 2, kWindowsPerProbe);
    rate_probing_ = false;
    if (ceiling_ <= floor_ * (1 + kPrecision) && ++clean_windows_ >= windows_per_probe_) {
      ceiling_ *= 1 + kProbeStep;
      clean_windows_ = 0;
      rate_probing_ = true;
    }
    next = ceiling_ > floor_ * (1 + kPrecision) ? std::sqrt(floor_ * ceiling_) : floor_;
  }
  SetRate(now, next);
}

void HostPace::SetRate(Clock::time_point now, double rate) {
  rate_ = std::max(rate, SlowestRate());
  rate_since_ = now;
  clean_answers_ = 0;
  next_start_ = last_start_ ? *last_start_ + Interval(rate_) : now;
}

bool HostPace::Hold(Clock::time_point now, Clock::time_point until) {
  if (until <= hold_until_ || until <= now) return false;
  const bool begins = hold_until_ <= now;
  total_hold_ += until - std::max(hold_until_, now);
  hold_until_ = until;
  if (!begins) return false;
  // When it ends: one at a time, then quickly up to half of what it had.
  slow_start_below_ = std::max(at_once_ / 2, 1);
  at_once_ = 1;
  answers_toward_growth_ = 0;
  last_change_ = now;
  return true;
}

void HostPace::Grow() {
  const int most = MostAtOnce();
  if (at_once_ < most) {
    if (at_once_ < slow_start_below_ || ++answers_toward_growth_ >= at_once_) {
      ++at_once_;
      answers_toward_growth_ = 0;
    }
    return;
  }
  if (limit_ != Limit::kConcurrency ||
      ++probe_answers_ < std::lround(kProbeAnswersPerAtOnce * concurrency_ * probe_factor_)) {
    return;
  }
  // A probe: one more at once. The last one was not refused: the next
  // comes sooner.
  if (probing_) probe_factor_ = std::max(probe_factor_ / 2, 1 / kMostProbeFactor);
  probing_ = true;
  probe_answers_ = 0;
  ++concurrency_;
  at_once_ = concurrency_;
  if (concurrency_ >= settings_.most_at_once) {
    limit_ = Limit::kNone;
    concurrency_ = settings_.most_at_once;
    probing_ = false;
  }
}

int HostPace::MostAtOnce() const { return limit_ == Limit::kConcurrency ? concurrency_ : settings_.most_at_once; }

double HostPace::SlowestRate() const { return 1 / std::max(Seconds(settings_.default_hold), 1e-3); }

long HostPace::WindowAnswers() const { return std::max<long>(kWindowAnswers, std::lround(rate_ * kWindowSeconds)); }

HostPace::Verdict HostPace::Unreachable(Clock::time_point now) {
  in_progress_ = std::max(in_progress_ - 1, 0);
  if (!unreachable_since_) {
    unreachable_since_ = now;
    last_outage_began_ = now;
    at_once_before_outage_ = std::max(at_once_, 1);
    probe_out_ = false;
    at_once_ = 1;
    answers_toward_growth_ = 0;
    hold_until_ = std::max(hold_until_, now + settings_.default_hold);
    return Verdict::kSlowedDown;
  }
  if (now - *unreachable_since_ > settings_.most_unreachable) {
    given_up_ = true;
    return Verdict::kFailedTry;
  }
  if (probe_out_) {
    // The probe failed: the next waits a quarter of the time the host has
    // been down, so a short restart costs little and a long one few probes.
    probe_out_ = false;
    const Clock::duration wait =
        std::clamp<Clock::duration>((now - *unreachable_since_) / 4, settings_.default_hold,
                                    std::max(settings_.longest_probe_wait, settings_.default_hold));
    hold_until_ = std::max(hold_until_, now + wait);
  }
  return Verdict::kSendAgain;
}

}  // namespace http
