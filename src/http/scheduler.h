#ifndef CLIPCOMB_HTTP_SCHEDULER_H_
#define CLIPCOMB_HTTP_SCHEDULER_H_

// Scheduler makes the HTTP client's decisions: which waiting download gets
// the next free transfer slot, and what a finished request leads to. It
// knows downloads only by the client's ids, touches no libcurl and has no
// clock of its own (every time comes from the caller), so tests drive it
// with a made-up clock; the client's I/O thread moves the bytes.
//
// The rules:
// - At most `max_active` requests are in progress at once, over all hosts.
// - Each host is asked at its own pace (HostPace, host_pace.h): a download
//   starts only while its host allows one more at once and its hold and
//   spacing have passed. Downloads that may not start yet wait in their
//   host's line, one line per Priority; a waiting download holds no slot.
// - A free slot goes to the download of the highest priority whose host may
//   start one now; within a priority, to the one that arrived first. A
//   download sent again or retried keeps its place of arrival, so it goes
//   before those that came after it.
// - A request that ended tells its host how (answered, unanswered, refused,
//   unreachable) and leads to one Step:
//   * its outcome settled: kFinish;
//   * a redirect: kSendNow, the next request in the same slot at once,
//     counted against the host it goes to;
//   * a passing fault: kRetryLater, back in its host's line after the wait
//     the transfer chose, holding no slot meanwhile;
//   * a refusal (429/503) or an unreachable host: the host's pace decides.
//     The request goes back to the head of its host's line without using a
//     try (kSendAgain), or, when the pace says it is a failed try, it is
//     retried after the wait its transfer gives (kRetryLater) or, with no
//     try left, fails (kFinish).
// - A host whose pace changed says so in the Step (kSlowedDown, kFullSpeed),
//   for the client to tell the user.
//
// Per-host state lives in one place (Host below: the pace and the lines):
// a new pacing rule changes HostPace, or what Host holds beside it, and
// the two places that ask it (MayStart in Next, the verdicts in Ended).
//
// Not thread-safe: the client's I/O thread owns it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/host_pace.h"
#include "http/http_client.h"

namespace http {

class Scheduler {
 public:
  using Clock = HostPace::Clock;
  // A download as the client knows it.
  using Id = std::uint64_t;

  struct Settings {
    // Requests in progress at once, over all hosts (at least 1).
    int max_active = 64;
    // Each host's pace; its most_at_once is max_active.
    HostPace::Settings pace;
  };

  // How a request in progress ended, as its transfer judged it.
  struct RequestResult {
    enum class Kind {
      kDone,         // the download's outcome is settled
      kFollow,       // a redirect: the next request goes to `next_host` now
      kRetry,        // a passing fault: the same request again after `retry_wait`
      kRefused,      // a 429 or 503: the host's pace decides
      kUnreachable,  // the host, which answered before, cannot be reached: likewise
    };
    Kind kind = Kind::kDone;
    // An answer came, whatever its status: the host is there.
    bool answered = false;
    std::string next_host;
    Clock::duration retry_wait{0};
    // kRefused: the wait the answer's Retry-After asked for.
    std::optional<Clock::duration> retry_after;
    // kRefused and kUnreachable: should the pace make it a failed try, the
    // wait before the next try; nullopt when no try is left.
    std::optional<Clock::duration> failed_try_wait;
  };

  // What the client does next with a download whose request ended.
  struct Step {
    enum class Action {
      kFinish,      // hand the outcome over
      kSendNow,     // add its next request at once: it keeps its slot
      kRetryLater,  // it waits for a retry (tell the retry observers)
      kSendAgain,   // its request goes out again later without using a try
    };
    enum class PaceChange { kNone, kSlowedDown, kFullSpeed };
    Action action = Action::kFinish;
    // kRetryLater or kFinish of a refusal that the pace made a failed try:
    // the transfer counts the try (and fails when none is left).
    bool failed_try = false;
    PaceChange pace_change = PaceChange::kNone;
    // After a pace change: the host, and the requests it allows at once now.
    std::string host;
    int at_once = 0;
  };

  explicit Scheduler(Settings settings);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Download `id` to `host` arrives, at `priority`.
  void Queue(Id id, const std::string& host, Priority priority);
  // The download to start at `now`, if any may: from here on it is in
  // progress, counted against its host, until Ended. nullopt when every
  // slot is taken or no waiting download's host allows a start now.
  std::optional<Id> Next(Clock::time_point now);
  // The soonest time at which Next may give a download because time passed
  // (a retry's wait, a hold or spacing ending); nullopt when only a request
  // ending or a new download can change what Next gives. A time at or before
  // now means at once.
  std::optional<Clock::time_point> NextDue() const;
  // The request in progress of `id` ended at `now` with `result`.
  Step Ended(Id id, const RequestResult& result, Clock::time_point now);

  // Requests in progress, and downloads waiting (in a line or for a retry).
  int in_progress() const { return static_cast<int>(in_flight_.size()); }
  size_t waiting() const { return waiting_ + retries_.size(); }
  // The pace of `host`; null before its first download.
  const HostPace* pace(const std::string& host) const;

 private:
  static constexpr size_t kPriorities = static_cast<size_t>(Priority::kHigh) + 1;

  // A download in a line: its id and its place of arrival.
  struct Waiting {
    Id id;
    std::uint64_t arrival;
  };
  // Everything the scheduler keeps of one host.
  struct Host {
    std::string name;
    HostPace pace;
    // One line per Priority, lowest first.
    std::array<std::deque<Waiting>, kPriorities> lines;
    size_t waiting = 0;
  };
  // A request in progress: the host it counts against, when it was sent,
  // and its download's priority and place of arrival.
  struct Flight {
    Host* host;
    Clock::time_point sent;
    size_t priority;
    std::uint64_t arrival;
  };
  // A download waiting for its retry to come due.
  struct Retry {
    Host* host;
    size_t priority;
    Waiting waiting;
  };

  // The host named `name`, at full speed on first use. A Host never moves.
  Host& HostNamed(const std::string& name);
  // Puts a download at the head of its line (it waited longest), or at the
  // back (a new one).
  void Line(Host& host, size_t priority, Waiting waiting, bool head);
  // Moves retries that are due at `now` to the head of their lines.
  void MoveDueRetries(Clock::time_point now);
  // Tells the host of `flight` that its request ended answered or not;
  // true when that brought it back to full speed.
  bool TellEnded(const Flight& flight, bool answered);

  const Settings settings_;
  std::uint64_t arrivals_ = 0;
  size_t waiting_ = 0;  // in lines, over all hosts
  std::unordered_map<std::string, Host> hosts_;
  // The hosts whose lines are not empty, in the order they got a download.
  std::vector<Host*> busy_;
  std::unordered_map<Id, Flight> in_flight_;
  std::multimap<Clock::time_point, Retry> retries_;
};

}  // namespace http

#endif  // CLIPCOMB_HTTP_SCHEDULER_H_
