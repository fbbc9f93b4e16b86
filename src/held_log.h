#ifndef CLIPCOMB_HELD_LOG_H_
#define CLIPCOMB_HELD_LOG_H_

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace clipcomb {

// HeldLog holds what a task has to say until it is the task's turn: its log
// lines and a failure are kept in order until Release, which writes them;
// from then on each is written at once. Work that runs ahead of its turn (a
// post downloaded while the crawl goes on, a listing page asked for before
// the crawl reads it) logs through one, so the log reads as if the task had
// begun only when its turn came.
//
// Threads: any method from any thread; lines come out in the order of the
// calls that gave them.
class HeldLog {
 public:
  HeldLog() = default;
  HeldLog(const HeldLog&) = delete;
  HeldLog& operator=(const HeldLog&) = delete;

  // A log line: written now once released, else kept (dropped behind a kept
  // failure).
  void Log(std::string line);
  // A failure that ends the run: a fatal line now once released, else kept
  // (the first one), to end the run at Release after the kept lines.
  void Fatal(base::Status error);
  // Writes the kept lines, then the kept failure's fatal line if there is
  // one; later lines and failures are written at once.
  void Release();

 private:
  std::mutex lock_;
  bool released_ = false;                // guarded by lock_
  std::vector<std::string> lines_;       // guarded by lock_
  std::optional<base::Status> failure_;  // guarded by lock_
};

}  // namespace clipcomb

#endif  // CLIPCOMB_HELD_LOG_H_
