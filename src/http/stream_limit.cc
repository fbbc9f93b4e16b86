#include "http/stream_limit.h"

#include <algorithm>

namespace http {
namespace {

// Connections are told apart by their ports, which the system hands out
// again after thousands of connections; forgetting them all now and then
// keeps the table small and its counts fresh.
constexpr std::size_t kMostRemembered = 4096;

}  // namespace

void StreamLimit::Finished(const std::string& connection, bool answered, bool lost) {
  if (!answered && !lost) return;
  if (connections_.size() >= kMostRemembered) connections_.clear();
  Connection& entry = connections_[connection];
  if (answered) ++entry.answered;
  if (lost) entry.ended = true;
  // A connection that lost a request after answering others shows how many
  // the server lets it carry; the most any carried is the safe guess (a
  // reload ends connections that carried fewer).
  if (!entry.ended || entry.answered == 0) return;
  carried_ = std::max(carried_, entry.answered);
  limit_ = std::min(most_, carried_);
}

}  // namespace http
