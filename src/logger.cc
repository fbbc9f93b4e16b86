#include "logger.h"

#include <mutex>

#include "platform/platform.h"

namespace logger {
namespace {

std::mutex& LoggerLock() {
  static std::mutex lock;
  return lock;
}

// The status line on screen, guarded by the logger's lock.
std::string& StatusLine() {
  static std::string status;
  return status;
}

// Bytes that erase the status line and leave the cursor where it began:
// spaces rather than a terminal's escape codes, which not every console
// takes.
std::string Erasure(const std::string& status) {
  if (status.empty()) return std::string();
  return "\r" + std::string(status.size(), ' ') + "\r";
}

// Appends the line for `message`: its control bytes escaped, and a line
// feed at its end.
void AppendMessage(std::string_view message, std::string* line) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  for (char c : message) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      *line += '%';
      *line += kHex[byte >> 4];
      *line += kHex[byte & 0xF];
    } else {
      *line += c;
    }
  }
  *line += '\n';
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
  const std::string& status = StatusLine();
  std::string line = Erasure(status);
  line += platform::LocalTimestamp();
  AppendMessage(message, &line);
  line += status;
  platform::WriteStderr(line);
}

void SetStatusLine(std::string_view status) {
  std::lock_guard<std::mutex> hold(LoggerLock());
  std::string& shown = StatusLine();
  std::string bytes = Erasure(shown);
  bytes += status;
  shown = std::string(status);
  if (!bytes.empty()) platform::WriteStderr(bytes);
}

void FatalLine(std::string_view message) {
  // Holding the lock until the exit keeps other threads' lines from
  // following the fatal one.
  std::lock_guard<std::mutex> hold(LoggerLock());
  std::string line = Erasure(StatusLine());
  line += platform::LocalTimestamp();
  AppendMessage(message, &line);
  platform::WriteStderr(line);
  platform::ExitNow(1);
}

}  // namespace logger
