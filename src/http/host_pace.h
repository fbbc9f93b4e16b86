#ifndef CLIPCOMB_HTTP_HOST_PACE_H_
#define CLIPCOMB_HTTP_HOST_PACE_H_

// HostPace is how fast the HTTP client may ask one host: how many of its
// requests may be in progress at once, and when the next one may start. It
// learns both from the host's answers, so that a site that limits its
// clients is asked about as fast as it allows, and is not hammered.
//
// The rule. A refusal is a 429 or 503 answer. Servers limit a client in
// two ways, and its refusals tell which:
// - A concurrency limit (nginx's limit_conn) refuses a request that finds
//   too many of the client's in progress, at any rate. Each refusal lowers
//   the requests allowed at once to the others still in progress when it
//   came: one fewer than the number at which it was refused. A burst into
//   the limit thus ends at the limit, with no hold and no spacing. After 8
//   answers per request at once without a refusal, one more is allowed at
//   once (a probe: the limit may have grown); a refused probe makes the
//   next wait twice as long, one that was not refused half as long
//   (between an eighth and 8 times). Probed up to `most_at_once`, the host
//   is at full speed again.
// - A rate limit (nginx's limit_req, a token bucket) refuses a request that
//   comes too soon after the last ones, whatever is in progress. A refusal
//   with nothing else in progress cannot be a concurrency limit: from then
//   on requests start evenly spaced at a rate, at first the host's answers
//   a second since its first request, and one at a time to begin with (a
//   slow start, below). The rate is searched for. The floor is the highest
//   rate at which a whole window of answers (8, or a quarter second's
//   worth, whichever is more) came without a refusal; the ceiling the
//   lowest rate refused since. A clean window makes its rate the floor and
//   moves to the geometric mean of floor and ceiling (to twice the rate
//   while no ceiling is known). A refusal makes the rate the ceiling and
//   moves to that mean; with no floor yet, to the window's answers a
//   second, at most 90 % of the ceiling, or to a quarter of the ceiling
//   when the window had fewer than 8 answers. A refusal at or below the
//   floor means the limit fell: the floor drops to 95 % of the rate, and
//   when that happens again before a clean window (a bucket spending what
//   it saved while the pace was low), to no more than the host's answers a
//   second since its first refusal. Once the ceiling is within 4 % of the
//   floor, requests go at the floor, and every 8 clean windows the ceiling
//   rises 2 %, so the pace probes upwards slowly (a refused probe makes
//   the next wait twice as many windows, up to 64; one not refused, half).
//   Five clean windows in a row without a ceiling end the spacing. The
//   pace never goes below one request per `default_hold`.
// - Retry-After, when a refusal gives one, is honoured: no request starts
//   before it has passed, and a refusal of a request sent before only
//   lengthens the wait. It says when, not how many: such refusals lower
//   nothing at once. After such a hold, a window is clean only up to 1.15
//   times the host's answers a second since that refusal (a bucket lets
//   windows through on what it saved during the hold). A refusal with
//   Retry-After of the only request in progress before any answer came
//   says nothing of the rate: the host is then asked one at a time.
// - Slow start: when a hold begins, the host is cut to one at a time, and
//   from its end each answer allows one more at once (twice as many each
//   round trip) up to half the requests it had at once before, then one
//   more per window of as many answers as are allowed at once. So a host
//   that refused everything is never asked everything again at once. A
//   spaced host keeps its spacing on top.
// - Answers to requests sent before the pace last changed say nothing of
//   the new pace: they raise nothing. Refusals of such requests still lower
//   the requests at once (they were in progress), but not the rate.
// - A refusal is not a failure while the host slows down: the client sends
//   the request again once the pace allows. It counts as a failed try (the
//   client's usual retry rule) only at the slowest pace: sent at one
//   request per `default_hold`, or sent at one at a time with no rate
//   known (a refusal without Retry-After with nothing in progress and no
//   answer ever sets the slowest rate); or once the host's holds add up to
//   more than `most_total_hold`. A Retry-After holds the host then too.
// - Outages: a host that answered before and now cannot be reached (its
//   connects are refused, reset or time out) is restarting, not limiting
//   its rate. It is waited for quietly: one request at a time probes it,
//   the first `default_hold` after the outage began; after a probe fails
//   the next waits a quarter of the time the outage has lasted, at least
//   `default_hold` and at most `longest_probe_wait` (1, 1, 1, 1, 1, 1.25,
//   1.56 ... 10 s: a short restart costs no more than a probe a second,
//   a long one few probes); the
//   requests it turns away are sent again without using a try. Its first
//   answer ends the outage and brings back the pace it had before (a
//   restart says nothing of what it allows). Once it has been unreachable
//   for longer than `most_unreachable`, its refused requests are failed
//   tries (given_up()) and nothing holds it.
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
    // The slowest pace is one request per default_hold; also the first
    // wait for an unreachable host.
    Clock::duration default_hold = std::chrono::seconds(1);
    // Past this much holding in all, refusals are failed tries again.
    Clock::duration most_total_hold = std::chrono::minutes(10);
    // How long an unreachable host is waited for before its refused
    // connects count as failed tries.
    Clock::duration most_unreachable = std::chrono::minutes(2);
    // The longest wait between two probes of an unreachable host.
    Clock::duration longest_probe_wait = std::chrono::seconds(10);
  };

  // What the client does with a refused request.
  enum class Verdict {
    kSlowedDown,  // the pace changed: send it again when it allows; tell the user
    kSendAgain,   // send it again when the pace allows
    kFailedTry,   // the client's usual retry rule
  };

  // What the host's refusals showed it to limit.
  enum class Limit {
    kNone,         // nothing: full speed, or one at a time after a lone refusal
    kConcurrency,  // requests in progress at once
    kRate,         // requests a second
  };

  // Answers per request allowed at once before a concurrency probe, and
  // the most a refused (or least an unrefused) probe makes that longer.
  static constexpr int kProbeAnswersPerAtOnce = 8;
  static constexpr double kMostProbeFactor = 8;
  // A rate window: at least this many answers, and this long's worth.
  static constexpr int kWindowAnswers = 8;
  static constexpr double kWindowSeconds = 0.25;
  // Floor and ceiling this close: the search is done.
  static constexpr double kPrecision = 0.04;
  // Once done, the ceiling rises this much every kWindowsPerProbe clean
  // windows; twice as many after a refused probe, up to
  // kMostWindowsPerProbe, half as many after one that was not.
  static constexpr double kProbeStep = 0.02;
  static constexpr int kWindowsPerProbe = 8;
  static constexpr int kMostWindowsPerProbe = 64;
  // A refusal at or below the floor: the floor drops to this share of it.
  static constexpr double kFloorAfterFall = 0.95;
  // A clean window shows no more than this times the host's answers a
  // second since its last refusal.
  static constexpr double kShownSlack = 1.15;
  // Clean windows in a row without a ceiling that end the spacing.
  static constexpr int kDoublingsToFullSpeed = 5;

  explicit HostPace(Settings settings);

  // Whether a request may start at `now`.
  bool MayStart(Clock::time_point now) const;
  // When a request may start at the soonest, room at once permitting.
  Clock::time_point EarliestStart() const;

  // A request starts at `now`.
  void Started(Clock::time_point now);
  // A request in progress that was sent at `sent` got an answer that is
  // not a refusal, at `now`. True when that brings the host back to full
  // speed.
  bool Answered(Clock::time_point now, Clock::time_point sent);
  // A request in progress ended without an answer.
  void EndedUnanswered();
  // A request in progress that was sent at `sent` was refused at `now`;
  // `retry_after` is the wait it asked for, if any.
  Verdict Refused(Clock::time_point now, Clock::time_point sent, std::optional<Clock::duration> retry_after);
  // A request in progress could not reach the host, which answered before,
  // at `now`. kSlowedDown when that begins an outage.
  Verdict Unreachable(Clock::time_point now);

  // Requests allowed at once now.
  int at_once() const { return at_once_; }
  bool full_speed() const { return at_once_ == settings_.most_at_once && rate_ == 0 && limit_ == Limit::kNone; }
  int in_progress() const { return in_progress_; }
  Limit limit() const { return limit_; }
  // Started requests a second while spaced; 0 when not spaced.
  double rate() const { return rate_; }
  // The rate search's floor and ceiling; 0 while unknown.
  double floor_rate() const { return floor_; }
  double ceiling_rate() const { return ceiling_; }
  Clock::time_point hold_until() const { return hold_until_; }
  Clock::duration total_hold() const { return total_hold_; }
  // Whether the host has been unreachable since its last answer, and
  // since when.
  bool unreachable() const { return unreachable_since_.has_value(); }
  std::optional<Clock::time_point> unreachable_since() const { return unreachable_since_; }
  // When its last outage began (also once it is over); nullopt before any.
  std::optional<Clock::time_point> last_outage_began() const { return last_outage_began_; }
  // Whether the host has been unreachable for longer than the settings
  // allow: its requests fail.
  bool given_up() const { return given_up_; }

 private:
  double SlowestRate() const;
  // Answers that make a clean window at the current rate.
  long WindowAnswers() const;
  // Spaces requests at `rate` from `now` on.
  void SetRate(Clock::time_point now, double rate);
  // A refusal with nothing else in progress at `now`, not at a rate;
  // true when the pace changed enough to tell the user.
  bool RefusedAlone(Clock::time_point now, bool retry_after);
  void CleanWindow(Clock::time_point now);
  // Holds the host until `until`, with a slow start when it ends; true
  // when that begins a hold.
  bool Hold(Clock::time_point now, Clock::time_point until);
  // Allows one more at once, as the rule says, after an answer.
  void Grow();
  int MostAtOnce() const;

  const Settings settings_;
  int at_once_;
  int in_progress_ = 0;
  Limit limit_ = Limit::kNone;
  // Slow start: below this, each answer allows one more at once.
  int slow_start_below_ = 0;
  // Answers since at_once_ last grew.
  int answers_toward_growth_ = 0;
  // The concurrency limit learnt (most_at_once while none) and the
  // answers at it without a refusal before the next probe.
  int concurrency_ = 0;
  double probe_factor_ = 1;
  long probe_answers_ = 0;
  bool probing_ = false;

  double rate_ = 0;
  double floor_ = 0;
  double ceiling_ = 0;
  // When the rate last changed; clean answers since to requests sent after.
  Clock::time_point rate_since_{};
  long clean_answers_ = 0;
  int clean_windows_ = 0;  // in a row, once the search is done
  int windows_per_probe_ = kWindowsPerProbe;
  bool rate_probing_ = false;  // the rate is a probe above a done search
  int doublings_ = 0;
  int refusals_since_clean_ = 0;
  Clock::time_point next_start_{};
  std::optional<Clock::time_point> last_start_;

  Clock::time_point hold_until_{};
  Clock::duration total_hold_{0};
  // Requests sent before this were sent at an older pace.
  std::optional<Clock::time_point> last_change_;
  // For the first rate: the host's first request and its answers since.
  std::optional<Clock::time_point> first_request_;
  long answers_ = 0;
  // Since its first refusal, the answers it gave.
  std::optional<Clock::time_point> first_refusal_;
  long answers_since_refusal_ = 0;
  std::optional<Clock::time_point> last_refusal_;
  bool last_refusal_held_ = false;  // it gave a Retry-After
  long answers_since_last_refusal_ = 0;

  // Since when the host has been unreachable, and what it had at once
  // before; whether a probe is out.
  std::optional<Clock::time_point> unreachable_since_;
  std::optional<Clock::time_point> last_outage_began_;
  int at_once_before_outage_ = 1;
  bool probe_out_ = false;
  bool given_up_ = false;
};

}  // namespace http

#endif  // CLIPCOMB_HTTP_HOST_PACE_H_
