#include "logger.h"

#include <algorithm>
#include <mutex>

#include "base/ascii.h"
#include "platform/platform.h"

namespace logger {
namespace {

std::mutex& LoggerLock() {
  static std::mutex lock;
  return lock;
}

// The status line as last set, and how many of its characters are on
// screen; guarded by the logger's lock.
struct StatusLineState {
  std::string text;
  size_t drawn = 0;
};

StatusLineState& StatusLine() {
  static StatusLineState status;
  return status;
}

// The width of the terminal now, asked only while a status line is shown:
// a file or a pipe has none to ask.
int ColumnsFor(const StatusLineState& status) {
  return status.text.empty() && status.drawn == 0 ? 0 : platform::StderrTerminalColumns();
}

// How many characters fit on one row of a terminal `columns` wide (0: not
// known): all but the last column, since some terminals (the Windows
// console among them) move to the next row as soon as it is written. A
// longer line would wrap, and a carriage return could not take it back.
size_t Fitting(size_t length, int columns) {
  return columns > 0 ? std::min(length, static_cast<size_t>(columns - 1)) : length;
}

// Bytes that erase the drawn status line and leave the cursor where it
// began: spaces rather than a terminal's escape codes, which not every
// console takes, and no more of them than fit on the row now (the window may
// have narrowed since it was drawn).
std::string Erasure(const StatusLineState& status, int columns) {
  if (status.drawn == 0) return std::string();
  return "\r" + std::string(Fitting(status.drawn, columns), ' ') + "\r";
}

// Draws the status line again after a log line, cut to the width now.
void Redraw(StatusLineState& status, int columns, std::string* bytes) {
  status.drawn = Fitting(status.text.size(), columns);
  bytes->append(status.text, 0, status.drawn);
}

// Appends the line for `message`: its control bytes escaped, and a line
// feed at its end.
void AppendMessage(std::string_view message, std::string* line) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  for (char c : message) {
    auto byte = static_cast<unsigned char>(c);
    if (base::IsControlByte(byte)) {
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
  StatusLineState& status = StatusLine();
  const int columns = ColumnsFor(status);
  std::string line = Erasure(status, columns);
  line += platform::LocalTimestamp();
  AppendMessage(message, &line);
  Redraw(status, columns, &line);
  platform::WriteStderr(line);
}

void SetStatusLine(std::string_view text) {
  std::lock_guard<std::mutex> hold(LoggerLock());
  StatusLineState& status = StatusLine();
  status.text = std::string(text);
  const int columns = ColumnsFor(status);
  std::string bytes = Erasure(status, columns);
  Redraw(status, columns, &bytes);
  if (!bytes.empty()) platform::WriteStderr(bytes);
}

void LastLine(std::string_view message) {
  // Never unlocked: other threads' lines wait for ever instead of
  // following this one.
  LoggerLock().lock();
  StatusLineState& status = StatusLine();
  std::string line = Erasure(status, ColumnsFor(status));
  status = StatusLineState();
  line += platform::LocalTimestamp();
  AppendMessage(message, &line);
  platform::WriteStderr(line);
}

void FatalLine(std::string_view message) {
  LastLine(message);
  platform::ExitNow(1);
}

}  // namespace logger
