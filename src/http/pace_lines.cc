#include "http/pace_lines.h"

namespace http {
namespace {

std::string Count(long long count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

}  // namespace

std::string DurationInWords(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  if (ms != 0 && ms % 60000 == 0) return Count(ms / 60000, "minute");
  if (ms >= 1000) return Count(ms / 1000, "second");
  return std::to_string(ms) + " ms";
}

std::string WaitingLine(const std::string& host, const std::string& cause, std::chrono::milliseconds bound) {
  return "Waiting for " + host + ": " + cause + "; trying again for up to " + DurationInWords(bound);
}

std::string BackLine(const std::string& host, std::chrono::milliseconds waited) {
  return host + " is back after " + DurationInWords(waited);
}

std::string GaveUpCause(const std::string& cause, std::chrono::milliseconds bound) {
  return cause + "; still so after " + DurationInWords(bound);
}

}  // namespace http
