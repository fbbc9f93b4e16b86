#ifndef CLIPCOMB_HTTP_REQUEST_LIMITS_H_
#define CLIPCOMB_HTTP_REQUEST_LIMITS_H_

// RequestLimits is the rule for how long one request may take, as a model on
// any clock: opening its connection, the TLS handshake with the site on its
// own, and the whole request from the moment it has a connection to its last
// byte. libcurl 7.88 has a connect timeout that covers the handshake, and no
// limit of the handshake's own: the transfer tells the rule where its
// request is whenever libcurl's progress callback runs, which the I/O thread
// makes happen for every request that has a connection at least once a
// second (once a second it has libcurl look at every socket's transfers,
// and it never waits for sockets longer than that). The verdict is then as
// late as that.
// Thread-compatible; the transfer uses it on the I/O thread.

#include <chrono>
#include <optional>
#include <string>

namespace http {

// Where a request is, as libcurl shows it.
enum class RequestPhase {
  // Its connection is being made: the name resolved, TCP, a proxy's TLS and
  // its answer to CONNECT.
  kOpening,
  // The TLS handshake with the site, direct or through a CONNECT tunnel.
  kHandshake,
  // Its connection (made or reused) is ready: the request goes out and its
  // answer arrives.
  kUnderway,
};

class RequestLimits {
 public:
  using Clock = std::chrono::steady_clock;

  struct Settings {
    std::chrono::milliseconds opening{30000};
    std::chrono::milliseconds handshake{10000};
    std::chrono::milliseconds deadline{std::chrono::minutes(5)};
  };

  enum class Verdict { kGoOn, kOpeningTimedOut, kHandshakeTimedOut, kDeadlinePassed };

  explicit RequestLimits(Settings settings) : settings_(settings) {}

  // A new request begins: its clock starts at the next Check.
  void Reset();
  // The request is in `phase` at `now` (never earlier than the last call's
  // `now`, never back to an earlier phase): whether it may go on. Its
  // clock starts at its first Check (when it has a connection, being made
  // or reused), the handshake's at the first Check in kHandshake. Once a
  // verdict other than kGoOn is given, it stays.
  Verdict Check(Clock::time_point now, RequestPhase phase);
  Verdict verdict() const { return verdict_; }
  // Once the connection was ready the phase cannot change any more: the
  // caller may stop asking libcurl for it.
  bool underway() const { return underway_; }
  // The words for the verdict given: "Connection timed out after 30 s",
  // "TLS handshake timed out after 10 s", "response not complete after
  // 5 min, the most one request may take"; "" for kGoOn.
  std::string Cause() const;

 private:
  Settings settings_;
  std::optional<Clock::time_point> began_;
  std::optional<Clock::time_point> handshake_began_;
  bool underway_ = false;
  Verdict verdict_ = Verdict::kGoOn;
};

// "5 min", "10 s", "250 ms": the largest unit that shows `duration` whole.
std::string DurationText(std::chrono::milliseconds duration);

}  // namespace http

#endif  // CLIPCOMB_HTTP_REQUEST_LIMITS_H_
