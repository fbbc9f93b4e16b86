#ifndef CLIPCOMB_LOGGER_H_
#define CLIPCOMB_LOGGER_H_

// Time-stamped log lines on standard error. Each line is built and written
// whole under the logger's lock, so lines of concurrent tasks never mix.
// Messages quote what sites and the environment send (addresses, header
// values, proxy values, libcurl's texts about them): the logger writes
// every control byte of a message (0x00-0x1F, 0x7F) as "%" and two
// upper-case hex digits ("%0A" for a line feed), so one message is always
// one line and never moves a terminal's cursor. Only a line feed that ends
// the message is kept as it is: it ends the line.

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/status.h"

namespace logger {

// One operand of a log message: a text, an integer, or an error (a Status;
// success is written "<nil>").
class Operand {
 public:
  Operand(std::string_view text) : view_(text), is_text_(true) {}
  Operand(const char* text) : view_(text), is_text_(true) {}
  Operand(const std::string& text) : view_(text), is_text_(true) {}
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  Operand(T value) : owned_(std::to_string(value)), owns_(true) {}
  Operand(const base::Status& error) : owned_(error.ok() ? "<nil>" : error.message()), owns_(true) {}

  std::string_view text() const { return owns_ ? std::string_view(owned_) : view_; }
  bool is_text() const { return is_text_; }

 private:
  std::string_view view_;
  std::string owned_;
  bool owns_ = false;
  bool is_text_ = false;
};

// The message of a log line: one space between every two operands.
std::string JoinForLog(std::initializer_list<Operand> operands);
// The message of a fatal line: a space only between two neighbours neither
// of which is text.
std::string JoinForFatal(std::initializer_list<Operand> operands);

// Writes "YYYY/MM/DD HH:MM:SS message" and a line feed (unless the message
// ends with one) to standard error in one write, control bytes escaped.
void WriteLine(std::string_view message);

// Shows `text` as the last line of standard error until the next call:
// each log line first erases it and then draws it again below, so it always
// stays under the log. "" erases it. Only for a terminal (see progress.h):
// it is cut to the terminal's width, asked anew at every drawing, so that
// it never wraps.
void SetStatusLine(std::string_view text);

template <typename... Args>
void Log(const Args&... args) {
  WriteLine(JoinForLog({Operand(args)...}));
}

// Writes `message` as the last line of the process (the status line
// erased) and returns with the logger locked for good: any other thread's
// line waits for ever. For a caller that ends the process itself next.
void LastLine(std::string_view message);

// Writes the fatal line, then ends the process at once with status 1 from
// whichever thread calls it: no destructors, no atexit handlers.
[[noreturn]] void FatalLine(std::string_view message);

template <typename... Args>
[[noreturn]] void Fatal(const Args&... args) {
  FatalLine(JoinForFatal({Operand(args)...}));
}

}  // namespace logger

#endif  // CLIPCOMB_LOGGER_H_
