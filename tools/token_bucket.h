#ifndef CLIPCOMB_TOOLS_TOKEN_BUCKET_H_
#define CLIPCOMB_TOOLS_TOKEN_BUCKET_H_

// TokenBucket is the rate limit that sites and the CDNs in front of them put
// on a client: `rate` requests a second on average, and up to `burst` at once
// after a quiet spell. The demo site and the tests' fake site answer what it
// refuses with 429 or 503. Not thread-safe: the caller locks.

#include <algorithm>
#include <chrono>

class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts full. A burst below 1 lets nothing through: take it as 1.
  TokenBucket(double rate, double burst, Clock::time_point now)
      : rate_(rate), burst_(std::max(burst, 1.0)), tokens_(burst_), last_(now) {}

  // Whether a request arriving at `now` may pass; it takes a token if so.
  bool Take(Clock::time_point now) {
    if (now > last_) {
      tokens_ = std::min(burst_, tokens_ + rate_ * std::chrono::duration<double>(now - last_).count());
      last_ = now;
    }
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

 private:
  double rate_;
  double burst_;
  double tokens_;
  Clock::time_point last_;
};

#endif  // CLIPCOMB_TOOLS_TOKEN_BUCKET_H_
