/*
 * Moves each download between its host's line, in_flight_ while its request runs, and retries_
 * while it waits to go again. Next takes the best one out of the lines and records a Flight; Ended
 * looks that Flight up to finish the download, send it on, line it up again or park it as a retry.
 * The arrival number travels along, so a download that comes back finds its old place. busy_,
 * in_flight_ and retries_ hold plain pointers into hosts_, from which nothing is erased.
 */
#include "http/scheduler.h"

#include <algorithm>
#include <utility>

namespace http {

Scheduler::Scheduler(Settings settings)
    : settings_([&] {
        // With 0 or less, the slot check in Next would hold even with nothing in flight, and no
        // download would ever start.
        settings.max_active = std::max(settings.max_active, 1);
        return settings;
      }()) {}

void Scheduler::Queue(Id id, const std::string& host, Priority priority) {
  Line(HostNamed(host), static_cast<size_t>(priority), Waiting{id, arrivals_++}, /*head=*/false);
}

std::optional<Scheduler::Id> Scheduler::Next(Clock::time_point now) {
  // Before the slot check, so that a due retry leaves retries_ even when every slot is taken;
  // NextDue would otherwise keep giving a time already past.
  MoveDueRetries(now);
  if (in_progress() >= settings_.max_active) return std::nullopt;
  Host* best = nullptr;
  size_t best_priority = 0;
  for (Host* host : busy_) {
    if (!host->pace.MayStart(now)) continue;
    for (size_t priority = kPriorities; priority-- > 0;) {
      const std::deque<Waiting>& line = host->lines[priority];
      if (line.empty()) continue;
      // Comparing the fronts is enough, since Line keeps every line sorted by arrival.
      if (best == nullptr || priority > best_priority ||
          (priority == best_priority && line.front().arrival < best->lines[best_priority].front().arrival)) {
        best = host;
        best_priority = priority;
      }
      // A host's lower lines cannot beat its highest one that is not empty.
      break;
    }
  }
  if (best == nullptr) return std::nullopt;
  std::deque<Waiting>& line = best->lines[best_priority];
  Waiting waiting = line.front();
  line.pop_front();
  --waiting_;
  // busy_ holds exactly the hosts with a waiting count above 0; Line adds them back.
  if (--best->waiting == 0) busy_.erase(std::find(busy_.begin(), busy_.end(), best));
  best->pace.Started(now);
  in_flight_.emplace(waiting.id, Flight{best, now, best_priority, waiting.arrival});
  return waiting.id;
}

std::optional<Scheduler::Clock::time_point> Scheduler::NextDue() const {
  std::optional<Clock::time_point> due;
  if (!retries_.empty()) due = retries_.begin()->first;
  if (in_progress() >= settings_.max_active) return due;
  for (const Host* host : busy_) {
    // A host at its most at once waits for an end, not for time.
    if (host->pace.in_progress() >= host->pace.at_once()) continue;
    // An empty `due` counts as the latest time there is, so the first host's time replaces it.
    due = std::min(due.value_or(Clock::time_point::max()), host->pace.EarliestStart());
  }
  return due;
}

Scheduler::Step Scheduler::Ended(Id id, const RequestResult& result, Clock::time_point now) {
  using Kind = RequestResult::Kind;
  auto found = in_flight_.find(id);
  if (found == in_flight_.end()) return Step{};
  const Flight flight = found->second;
  // Erased before the switch: for a redirect, emplace under the same id would do nothing while the
  // old entry stood.
  in_flight_.erase(found);
  Host& host = *flight.host;
  const Waiting waiting{id, flight.arrival};
  Step step;
  switch (result.kind) {
    case Kind::kDone:
    case Kind::kFollow:
    case Kind::kRetry:
      TellEnded(flight, result.answered, now, &step);
      if (result.kind == Kind::kDone) {
        step.action = Step::Action::kFinish;
      } else if (result.kind == Kind::kFollow) {
        Host& next = HostNamed(result.next_host);
        // MayStart is not asked: a redirect goes out even while the host it leads to would let no
        // waiting download start.
        next.pace.Started(now);
        in_flight_.emplace(id, Flight{&next, now, flight.priority, flight.arrival});
        step.action = Step::Action::kSendNow;
      } else {
        retries_.emplace(now + result.retry_wait, Retry{&host, flight.priority, waiting});
        step.action = Step::Action::kRetryLater;
      }
      return step;
    case Kind::kRefused:
    case Kind::kUnreachable:
      break;
  }
  // The pace hears of these two ends here, not through TellEnded.
  const HostPace::Verdict verdict = result.kind == Kind::kRefused
                                        ? host.pace.Refused(now, flight.sent, result.retry_after)
                                        : host.pace.Unreachable(now);
  if (verdict == HostPace::Verdict::kFailedTry) {
    step.failed_try = true;
    // An unreachable host fails a try only once its pace gave it up.
    if (result.kind == Kind::kUnreachable) {
      step.gave_up = true;
      step.action = Step::Action::kFinish;
    } else if (result.failed_try_wait) {
      retries_.emplace(now + *result.failed_try_wait, Retry{&host, flight.priority, waiting});
      step.action = Step::Action::kRetryLater;
    } else {
      step.action = Step::Action::kFinish;
    }
    return step;
  }
  // Back to the head of its line: it waited longest.
  Line(host, flight.priority, waiting, /*head=*/true);
  step.action = Step::Action::kSendAgain;
  if (verdict == HostPace::Verdict::kSlowedDown) {
    step.pace_change = result.kind == Kind::kUnreachable ? Step::PaceChange::kWaiting : Step::PaceChange::kSlowedDown;
    step.host = host.name;
    step.at_once = host.pace.at_once();
  }
  return step;
}

const HostPace* Scheduler::pace(const std::string& host) const {
  auto found = hosts_.find(host);
  return found == hosts_.end() ? nullptr : &found->second.pace;
}

// Growing an unordered_map leaves its elements in place, so the Host pointers kept elsewhere
// outlive later insertions.
Scheduler::Host& Scheduler::HostNamed(const std::string& name) {
  auto found = hosts_.find(name);
  if (found != hosts_.end()) return found->second;
  HostPace::Settings pace = settings_.pace;
  pace.most_at_once = settings_.max_active;
  return hosts_.emplace(name, Host{name, HostPace(pace), {}, 0}).first->second;
}

void Scheduler::Line(Host& host, size_t priority, Waiting waiting, bool head) {
  std::deque<Waiting>& line = host.lines[priority];
  if (head) {
    // Before every download that arrived after it; those that were sent
    // again or retried before it may have arrived earlier still.
    auto at = std::find_if(line.begin(), line.end(), [&](const Waiting& w) { return w.arrival > waiting.arrival; });
    // Into arrivals 1, 5, 7, a returning 3 goes before 5; with no later arrival it goes to the
    // end.
    line.insert(at, waiting);
  } else {
    // A new download has the highest arrival number so far, so the line stays sorted.
    line.push_back(waiting);
  }
  ++waiting_;
  if (host.waiting++ == 0) busy_.push_back(&host);
}

void Scheduler::MoveDueRetries(Clock::time_point now) {
  while (!retries_.empty() && retries_.begin()->first <= now) {
    // Copied first, because the erase destroys the entry. Retries due together may come in any
    // order, as Line places them by arrival.
    Retry retry = retries_.begin()->second;
    retries_.erase(retries_.begin());
    Line(*retry.host, retry.priority, retry.waiting, /*head=*/true);
  }
}

void Scheduler::TellEnded(const Flight& flight, bool answered, Clock::time_point now, Step* step) {
  HostPace& pace = flight.host->pace;
  if (!answered) {
    pace.EndedUnanswered();
    return;
  }
  // Read before Answered is called, so it shows the host as it was before this answer.
  const std::optional<Clock::time_point> down_since = pace.unreachable_since();
  const bool full_speed = pace.Answered(now, flight.sent);
  // The end of an outage is reported ahead of a return to full speed when one answer brings both.
  if (down_since) {
    step->pace_change = Step::PaceChange::kBack;
    step->waited = now - *down_since;
  } else if (full_speed) {
    step->pace_change = Step::PaceChange::kFullSpeed;
  } else {
    return;
  }
  step->host = flight.host->name;
  step->at_once = pace.at_once();
}

}  // namespace http
