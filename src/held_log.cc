#include "held_log.h"

#include <utility>

#include "logger.h"

namespace clipcomb {

void HeldLog::Log(std::string line) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!released_) {
      // The run ends at a kept failure: nothing after it is told.
      if (!failure_) lines_.push_back(std::move(line));
      return;
    }
  }
  logger::Log(line);
}

void HeldLog::Fatal(base::Status error) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!released_) {
      if (!failure_) failure_ = std::move(error);
      return;
    }
  }
  logger::Fatal(error);
}

void HeldLog::Release() {
  // Under the lock, so that a line given meanwhile waits for these.
  std::lock_guard<std::mutex> hold(lock_);
  for (const std::string& line : lines_) logger::Log(line);
  lines_.clear();
  if (failure_) logger::Fatal(*failure_);
  released_ = true;
}

}  // namespace clipcomb
