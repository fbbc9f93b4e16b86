// HostPace against models of the limits real servers set, on a made-up
// clock: nginx's limit_req (a strict spacing, in whole milliseconds, with
// or without a burst), the demo site's token bucket, nginx's limit_conn in
// front of a slow backend. A model client runs a whole clipcomb-like run
// through it (the home page, listing pages 8 at a time, then posts and
// embed pages 64 at a time), sending each refused request again as the pace
// allows, as the HTTP client does; small network delays vary from request
// to request, and a start the pace delays comes up to a millisecond late
// (the I/O loop's poll). What the run costs is measured as the benchmark
// measures it: wall time over the bound the limit sets, refused share.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "http/host_pace.h"

namespace http {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = HostPace::Clock;
using Verdict = HostPace::Verdict;

// A server's limit: whether a request arriving at `now` is let through, and
// how long its answer takes then.
class Limit {
 public:
  virtual ~Limit() = default;
  // nullopt: refused (at once).
  virtual std::optional<Clock::duration> Admit(Clock::time_point now) = 0;
  // An admitted request's answer left the server.
  virtual void Done() {}
  // The Retry-After of a refusal, if it sends one.
  virtual std::optional<Clock::duration> RetryAfter() const { return std::nullopt; }
  // The bound on a run whose `admitted` requests got through.
  virtual double BoundSeconds(long admitted) const = 0;
};

// nginx's limit_req: `rate` a second, `burst` more let through at once (with
// `nodelay`), else delayed until their turn; on nginx's millisecond clock.
class LimitReq : public Limit {
 public:
  LimitReq(double rate, int burst, bool nodelay, Clock::duration latency)
      : rate_(rate), burst_(burst * 1000), nodelay_(nodelay), latency_(latency) {}
  std::optional<Clock::duration> Admit(Clock::time_point now) override {
    const long ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
    long excess = 0;
    if (last_ms_) excess = std::max<long>(excess_ - std::lround(rate_ * (ms - *last_ms_)) + 1000, 0);
    if (excess > burst_) return std::nullopt;
    excess_ = excess;
    last_ms_ = ms;
    if (nodelay_ || excess == 0) return latency_;
    return latency_ + milliseconds(static_cast<long>(excess / rate_));
  }
  double BoundSeconds(long admitted) const override { return admitted / rate_; }

 private:
  double rate_;
  long burst_;
  bool nodelay_;
  Clock::duration latency_;
  long excess_ = 0;
  std::optional<long> last_ms_;
};

// The demo site's token bucket, refusing with 429 and Retry-After: 1 or
// with 503 and none.
class Bucket : public Limit {
 public:
  Bucket(double rate, double burst, bool retry_after)
      : rate_(rate), burst_(burst), tokens_(burst), retry_after_(retry_after) {}
  std::optional<Clock::duration> Admit(Clock::time_point now) override {
    if (last_) tokens_ = std::min(burst_, tokens_ + rate_ * std::chrono::duration<double>(now - *last_).count());
    last_ = now;
    if (tokens_ < 1) return std::nullopt;
    tokens_ -= 1;
    return microseconds(200);
  }
  std::optional<Clock::duration> RetryAfter() const override {
    if (!retry_after_) return std::nullopt;
    return seconds(1);
  }
  double BoundSeconds(long admitted) const override { return admitted / rate_; }

 private:
  double rate_;
  double burst_;
  double tokens_;
  bool retry_after_;
  std::optional<Clock::time_point> last_;
};

// nginx's limit_conn: at most `most` requests in progress, each taking
// `latency` in the backend.
class LimitConn : public Limit {
 public:
  LimitConn(int most, Clock::duration latency) : most_(most), latency_(latency) {}
  std::optional<Clock::duration> Admit(Clock::time_point) override {
    if (in_progress_ >= most_) return std::nullopt;
    ++in_progress_;
    return latency_;
  }
  void Done() override { --in_progress_; }
  double BoundSeconds(long admitted) const override {
    return admitted * std::chrono::duration<double>(latency_).count() / most_;
  }

 private:
  int most_;
  Clock::duration latency_;
  int in_progress_ = 0;
};

// What a model run cost.
struct Outcome {
  double wall_seconds = 0;
  double bound_seconds = 0;
  long requests = 0;
  long refused = 0;
  long failed_tries = 0;
  // When each request started.
  std::vector<Clock::time_point> starts;
  double ratio() const { return wall_seconds / bound_seconds; }
  double refused_share() const { return static_cast<double>(refused) / requests; }
};

// A run of `downloads` downloads against `limit` through a HostPace of 64
// at once: the first alone, the next `listing` at most 8 at a time, the
// rest at most 64 at a time. A failed try waits a second, as the client's
// first retry does.
Outcome ModelRun(Limit& limit, int downloads, int listing = 42, unsigned seed = 1) {
  HostPace::Settings settings;
  settings.most_at_once = 64;
  HostPace pace(settings);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> network_us(50, 300);
  std::uniform_int_distribution<int> wake_us(0, 1000);

  const Clock::time_point t0 = Clock::time_point() + seconds(1000);
  Clock::time_point now = t0;
  // A request reaching the server, its answer leaving the server (the
  // limit lets it go), or the answer reaching the client.
  enum class Step { kArrives, kLeaves, kAnswered };
  struct Event {
    Clock::time_point at;
    long serial;
    Step step;
    int download;
    Clock::time_point sent;
    bool refused = false;
    bool operator>(const Event& other) const { return at != other.at ? at > other.at : serial > other.serial; }
  };
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events;
  long serial = 0;
  std::deque<int> waiting;
  // Failed tries come back after a second.
  std::multimap<Clock::time_point, int> retries;
  int next_download = 0;
  int in_flight = 0;
  int done = 0;
  Outcome outcome;
  Clock::time_point wake = t0;

  // The crawl: the home page alone, then listing pages 8 at a time, then
  // the rest; each phase once the one before it is done.
  auto cap = [&](int download) { return download == 0 ? 1 : download <= listing ? 8 : 64; };
  auto may_queue = [&](int download) {
    if (download >= downloads) return false;
    if (download == 0) return true;
    if (download <= listing) return done >= 1;
    return done >= 1 + listing / 2;
  };
  while (done < downloads) {
    while (!retries.empty() && retries.begin()->first <= now) {
      waiting.push_front(retries.begin()->second);
      retries.erase(retries.begin());
    }
    while (may_queue(next_download) && static_cast<int>(waiting.size()) + in_flight < cap(next_download)) {
      waiting.push_back(next_download++);
    }
    while (!waiting.empty() && in_flight < cap(waiting.front()) && now >= wake && pace.MayStart(now)) {
      int download = waiting.front();
      waiting.pop_front();
      pace.Started(now);
      outcome.starts.push_back(now);
      ++in_flight;
      ++outcome.requests;
      events.push(Event{now + microseconds(network_us(random)), serial++, Step::kArrives, download, now});
      while (may_queue(next_download) && static_cast<int>(waiting.size()) + in_flight < cap(next_download)) {
        waiting.push_back(next_download++);
      }
    }
    // The next thing to happen.
    Clock::time_point next = Clock::time_point::max();
    if (!events.empty()) next = events.top().at;
    if (!retries.empty()) next = std::min(next, retries.begin()->first);
    if (!waiting.empty() && in_flight < cap(waiting.front()) && std::max(pace.EarliestStart(), wake) > now) {
      if (wake <= now) wake = pace.EarliestStart() + microseconds(wake_us(random));
      next = std::min(next, wake);
    }
    if (next == Clock::time_point::max()) {
      ADD_FAILURE() << "the model run stalled with " << waiting.size() << " waiting";
      break;
    }
    now = std::max(now, next);
    while (!events.empty() && events.top().at <= now) {
      Event event = events.top();
      events.pop();
      switch (event.step) {
        case Step::kArrives: {
          std::optional<Clock::duration> took = limit.Admit(event.at);
          event.refused = !took;
          event.at += took.value_or(microseconds(50));
          if (took) events.push(Event{event.at, serial++, Step::kLeaves, event.download, event.sent});
          event.at += microseconds(network_us(random));
          event.serial = serial++;
          event.step = Step::kAnswered;
          events.push(event);
          break;
        }
        case Step::kLeaves:
          limit.Done();
          break;
        case Step::kAnswered:
          --in_flight;
          if (!event.refused) {
            pace.Answered(event.at, event.sent);
            ++done;
            break;
          }
          ++outcome.refused;
          if (pace.Refused(event.at, event.sent, limit.RetryAfter()) == Verdict::kFailedTry) {
            ++outcome.failed_tries;
            retries.emplace(event.at + seconds(1), event.download);
          } else {
            waiting.push_front(event.download);
          }
          break;
      }
    }
  }
  outcome.wall_seconds = std::chrono::duration<double>(now - t0).count();
  outcome.bound_seconds = limit.BoundSeconds(outcome.requests - outcome.refused);
  return outcome;
}

struct ModelCase {
  std::string name;
  std::function<std::unique_ptr<Limit>()> limit;
  double most_ratio;
};

TEST(HostPaceModelTest, RunsCostLittleMoreThanTheLimitAllows) {
  const std::vector<ModelCase> cases = {
      // A start the pace delays comes half a millisecond late on average
      // here, a tenth of nginx's 5 ms spacing.
      {"limit_req 200/s", [] { return std::make_unique<LimitReq>(200, 0, true, microseconds(200)); }, 1.2},
      {"limit_req 50/s", [] { return std::make_unique<LimitReq>(50, 0, true, microseconds(200)); }, 1.15},
      {"limit_req 200/s burst 20 nodelay", [] { return std::make_unique<LimitReq>(200, 20, true, microseconds(200)); },
       1.15},
      {"limit_req 50/s burst 20 nodelay", [] { return std::make_unique<LimitReq>(50, 20, true, microseconds(200)); },
       1.15},
      {"limit_req 200/s burst 100", [] { return std::make_unique<LimitReq>(200, 100, false, microseconds(200)); },
       1.15},
      {"bucket 200/s, 429", [] { return std::make_unique<Bucket>(200, 200, true); }, 1.10},
      {"bucket 200/s, 503", [] { return std::make_unique<Bucket>(200, 200, false); }, 1.10},
      {"bucket 50/s, 429", [] { return std::make_unique<Bucket>(50, 50, true); }, 1.10},
      {"bucket 50/s, 503", [] { return std::make_unique<Bucket>(50, 50, false); }, 1.10},
      {"bucket 1000/s, 429", [] { return std::make_unique<Bucket>(1000, 1000, true); }, 1.10},
      {"limit_conn 16, 50 ms", [] { return std::make_unique<LimitConn>(16, milliseconds(50)); }, 1.10},
      {"limit_conn 4, 50 ms", [] { return std::make_unique<LimitConn>(4, milliseconds(50)); }, 1.10},
  };
  for (const ModelCase& c : cases) {
    for (unsigned seed : {1u, 2u, 3u}) {
      std::unique_ptr<Limit> limit = c.limit();
      Outcome outcome = ModelRun(*limit, 1780, 42, seed);
      std::printf("%-34s seed %u: %5ld requests, wall %6.2f s, bound %6.2f s, ratio %.2f, refused %4.1f %%\n",
                  c.name.c_str(), seed, outcome.requests, outcome.wall_seconds, outcome.bound_seconds, outcome.ratio(),
                  100 * outcome.refused_share());
      EXPECT_LE(outcome.ratio(), c.most_ratio) << c.name << ", seed " << seed;
      EXPECT_LE(outcome.refused_share(), 0.05) << c.name << ", seed " << seed;
      EXPECT_EQ(outcome.failed_tries, 0) << c.name << ", seed " << seed;
    }
  }
}

}  // namespace
}  // namespace http
