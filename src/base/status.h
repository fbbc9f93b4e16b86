#ifndef CLIPCOMB_BASE_STATUS_H_
#define CLIPCOMB_BASE_STATUS_H_

#include <string>
#include <utility>

namespace base {

// Status is the outcome of an operation that can fail: either success or one
// error message. Failures travel as values until the one place that decides
// to stop the process; the compiler warns of a Status dropped unread.
class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  static Status OK() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message), true); }

  bool ok() const { return !failed_; }
  // The error's message; empty on success.
  const std::string& message() const { return message_; }

 private:
  Status(std::string message, bool failed) : message_(std::move(message)), failed_(failed) {}

  std::string message_;
  bool failed_ = false;
};

}  // namespace base

#endif  // CLIPCOMB_BASE_STATUS_H_
