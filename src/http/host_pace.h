#ifndef CLIPCOMB_HTTP_HOST_PACE_H_
#define CLIPCOMB_HTTP_HOST_PACE_H_

// HostPace is how fast the HTTP client may ask one host: how many of its
// requests may be in progress at once, and when the next one may start. It
// learns both from the host's answers, so that a site that limits its rate
// is asked about as fast as it allows, and is not hammered.
//
// The rule (AIMD, as TCP paces a connection):
// - A host starts at full speed: `most_at_once` requests at once, started
//   as soon as there is room.
// - A refusal (429 or 503) of a request sent since the host's last
//   slow-down slows it down:
//   * at once: half the requests that were in progress when the refusal
//     came (as TCP halves its flight size), at least 1;
//   * spacing: requests start no faster than the host answered since its
//     last slow-down (since its first request, the first time). A token
//     bucket is empty at both refusals, so that is the bucket's rate, or
//     less when it filled up during the hold (a burst smaller than the
//     hold's worth);
//   * hold: no request starts for the refusal's Retry-After, or for
//     `default_hold` without one.
//   A refusal of a request sent before the last slow-down was sent at the
//   old pace and is already paid for: it only lengthens the hold.
// - Every answer that is not a refusal to a request sent since the last
//   slow-down raises the pace (one sent before says nothing of the new
//   pace, though it counts for the host's rate): one more at once after as
//   many answers as are allowed at once; the spacing's rate by
//   kRateGrowthPerAnswer (2 % a second at that rate) and, while below the
//   rate it had before the slow-down, by kApproachPerSecond of the
//   difference a second. So an estimate cut short by a small burst is soon
//   made good, and an overshoot spends what the bucket saved during the
//   hold. Back at `most_at_once`, the spacing ends too: full speed again.
//   Against a real limit that finds its rate anew now and then.
// - A refusal is not a failure while the host slows down: the client sends
//   the request again once the pace allows. It counts as a failed try (the
//   client's usual retry rule, no hold) only when it was sent at one at a
//   time since the last slow-down, or once the host's holds add up to more
//   than `most_total_hold`.
// - A host that answered before and now cannot be reached (its connects
//   are refused, reset or time out) is restarting, not limiting its rate:
//   one request at a time probes it, one per `default_hold`, and the
//   requests it turns away are sent again without using a try, until it
//   has been unreachable for `most_unreachable`; after that they are
//   failed tries. Its first answer ends the outage and brings back the
//   pace it had before.
//
// Not thread-safe: the client's I/O thread owns every HostPace. Every time
// comes from the caller, so tests drive it with a made-up clock.

#include <chrono>
#include <optional>

namespace http {

class HostPace {
 public:
  using Clock = std::chrono::steady_clock;

  struct Settings {
    // Requests at once at full speed (at least 1).
    int most_at_once = 64;
    // The hold after a refusal without a Retry-After.
    Clock::duration default_hold = std::chrono::seconds(1);
    // Past this much holding in all, refusals are failed tries again.
    Clock::duration most_total_hold = std::chrono::minutes(10);
    // How long an unreachable host is waited for before its refused
    // connects count as failed tries.
    Clock::duration most_unreachable = std::chrono::seconds(10);
  };

  // What the client does with a refused request.
  enum class Verdict {
    kSlowedDown,  // the pace changed: send it again when it allows; tell the user
    kSendAgain,   // send it again when the pace allows
    kFailedTry,   // the client's usual retry rule
  };

  // Rate added per answer while spaced: 2 % a second at the answers' rate.
  static constexpr double kRateGrowthPerAnswer = 0.02;
  // The share of the way back to the rate before the last slow-down made
  // good per second.
  static constexpr double kApproachPerSecond = 0.5;

  explicit HostPace(Settings settings);

  // Whether a request may start at `now`.
  bool MayStart(Clock::time_point now) const;
  // When a request may start at the soonest, room at once permitting.
  Clock::time_point EarliestStart() const;

  // A request starts at `now`.
  void Started(Clock::time_point now);
  // A request in progress that was sent at `sent` got an answer that is
  // not a refusal. True when that brings the host back to full speed.
  bool Answered(Clock::time_point sent);
  // A request in progress ended without an answer.
  void EndedUnanswered();
  // A request in progress that was sent at `sent` was refused at `now`;
  // `retry_after` is the wait it asked for, if any.
  Verdict Refused(Clock::time_point now, Clock::time_point sent,
                  std::optional<Clock::duration> retry_after);
  // A request in progress could not reach the host, which answered before,
  // at `now`. kSlowedDown when that begins an outage.
  Verdict Unreachable(Clock::time_point now);

  // Requests allowed at once now.
  int at_once() const { return at_once_; }
  bool full_speed() const { return at_once_ == settings_.most_at_once && rate_ == 0; }
  int in_progress() const { return in_progress_; }
  // Started requests a second while spaced; 0 when not spaced.
  double rate() const { return rate_; }
  Clock::duration total_hold() const { return total_hold_; }
  // Whether the host has been unreachable since its last answer.
  bool unreachable() const { return unreachable_since_.has_value(); }

 private:
  const Settings settings_;
  int at_once_;
  int in_progress_ = 0;
  // Answers since at_once_ last grew.
  int answers_toward_growth_ = 0;
  double rate_ = 0;
  // The rate before the last slow-down.
  double ceiling_ = 0;
  Clock::time_point next_start_{};
  Clock::time_point hold_until_{};
  Clock::duration total_hold_{0};
  // Requests sent before this were sent at an older pace.
  std::optional<Clock::time_point> last_slow_down_;
  // Since the last slow-down (before one: since the first request), the
  // answers that measure the host's rate at the next refusal.
  std::optional<Clock::time_point> window_start_;
  long answers_in_window_ = 0;
  // Since when the host has been unreachable, and the requests it was
  // allowed at once before.
  std::optional<Clock::time_point> unreachable_since_;
  int at_once_before_outage_ = 1;
};

}  // namespace http

#endif  // CLIPCOMB_HTTP_HOST_PACE_H_
