#include "logger.h"

#include <mutex>

#include "platform/platform.h"

namespace logger {
namespace {

std::mutex& LoggerLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::string JoinForLog(std::initializer_list<Operand> operands) {
  std::string message;
  bool first = true;
  for (const Operand& op : operands) {
    if (!first) message += ' ';
    message += op.text();
    first = false;
  }
  return message;
}

std::string JoinForFatal(std::initializer_list<Operand> operands) {
  std::string message;
  const Operand* previous = nullptr;
  for (const Operand& op : operands) {
    if (previous != nullptr && !previous->is_text() && !op.is_text()) message += ' ';
    message += op.text();
    previous = &op;
  }
  return message;
}

void WriteLine(std::string_view message) {
  std::lock_guard<std::mutex> hold(LoggerLock());
  std::string line = platform::LocalTimestamp();
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  platform::WriteStderr(line);
}

void FatalLine(std::string_view message) {
  // Holding the lock until the exit keeps other threads' lines from
  // following the fatal one.
  std::lock_guard<std::mutex> hold(LoggerLock());
  std::string line = platform::LocalTimestamp();
  line += message;
  if (line.back() != '\n') line += '\n';
  platform::WriteStderr(line);
  platform::ExitNow(1);
}

}  // namespace logger
