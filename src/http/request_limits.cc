#include "http/request_limits.h"

namespace http {

void RequestLimits::Reset() {
  began_.reset();
  handshake_began_.reset();
  underway_ = false;
  verdict_ = Verdict::kGoOn;
}

RequestLimits::Verdict RequestLimits::Check(Clock::time_point now, RequestPhase phase) {
  if (verdict_ != Verdict::kGoOn) return verdict_;
  if (!began_) began_ = now;
  const Clock::duration taken = now - *began_;
  if (taken > settings_.deadline) {
    verdict_ = Verdict::kDeadlinePassed;
  } else if (phase == RequestPhase::kOpening && taken > settings_.opening) {
    verdict_ = Verdict::kOpeningTimedOut;
  } else if (phase == RequestPhase::kHandshake) {
    if (!handshake_began_) handshake_began_ = now;
    if (now - *handshake_began_ > settings_.handshake) verdict_ = Verdict::kHandshakeTimedOut;
  } else if (phase == RequestPhase::kUnderway) {
    underway_ = true;
  }
  return verdict_;
}

std::string RequestLimits::Cause() const {
  switch (verdict_) {
    case Verdict::kGoOn:
      return "";
    case Verdict::kOpeningTimedOut:
      return "Connection timed out after " + DurationText(settings_.opening);
    case Verdict::kHandshakeTimedOut:
      return "TLS handshake timed out after " + DurationText(settings_.handshake);
    case Verdict::kDeadlinePassed:
      return "response not complete after " + DurationText(settings_.deadline) + ", the most one request may take";
  }
  return "";
}

std::string DurationText(std::chrono::milliseconds duration) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  if (duration.count() != 0 && duration % minutes(1) == duration.zero()) {
    return std::to_string(duration / minutes(1)) + " min";
  }
  if (duration.count() != 0 && duration % seconds(1) == duration.zero()) {
    return std::to_string(duration / seconds(1)) + " s";
  }
  return std::to_string(duration.count()) + " ms";
}

}  // namespace http
