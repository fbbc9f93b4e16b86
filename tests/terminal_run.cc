/*
 * Runs a program with standard error on a pseudo-terminal and standard output on a pipe, and keeps
 * the bytes of each apart. Reading happens only inside ReadUntil, ReadOutputUntil and Finish,
 * which all loop over ReadSome; it marks an ended stream by setting its descriptor to -1. A
 * positive pid_ means a program not yet reaped, and Finish clears it so that the destructor has
 * nothing left to kill. ScreenRows works on bytes alone and needs no run.
 */
#include "terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "process_watch.h"
#include "run_binary.h"

namespace testing_support {
namespace {

// Limits the silence before the next bytes, not the whole run: each arrival starts a new wait.
constexpr int kQuietLimitMs = 60000;

}  // namespace

TerminalRun::TerminalRun(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         int columns) {
  struct termios raw;
  cfmakeraw(&raw);  // bytes as written: no line-feed translation
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, &raw, columns > 0 ? &size : nullptr) != 0) return;
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(slave);
    return;
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  pid_ = StartWatchedProgram(argv, entries, [&] {
    // As a shell starts a command at a terminal: the interrupts do what
    // the program says, whatever the test runner ignores.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    dup2(output[1], 1);
    dup2(slave, 2);
  });
  // The parent must drop its copies of the writing ends, or the terminal and the pipe would never
  // report their end and Finish would wait out the quiet limit.
  close(slave);
  close(output[1]);
  output_fd_ = output[0];
}

TerminalRun::~TerminalRun() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    WaitForGroupLeader(pid_, &status);
  }
  if (master_ >= 0) close(master_);
  if (output_fd_ >= 0) close(output_fd_);
}

bool TerminalRun::ReadSome(bool terminal, bool output) {
  struct pollfd fds[2];
  nfds_t count = 0;
  if (terminal && master_ >= 0) fds[count++] = {master_, POLLIN, 0};
  if (output && output_fd_ >= 0) fds[count++] = {output_fd_, POLLIN, 0};
  if (count == 0 || poll(fds, count, kQuietLimitMs) <= 0) return false;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    char buffer[4096];
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    // The index does not tell the stream, since fds holds only those asked for and still open.
    bool is_terminal = fds[i].fd == master_;
    if (n <= 0) {
      // EIO from the terminal once the program has closed it; the end of
      // the pipe.
      close(fds[i].fd);
      (is_terminal ? master_ : output_fd_) = -1;
      continue;
    }
    (is_terminal ? terminal_ : output_).append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool TerminalRun::ReadUntil(std::string_view text) {
  while (terminal_.find(text) == std::string::npos) {
    if (!ReadSome(true, false)) return false;
  }
  return true;
}

bool TerminalRun::ReadOutputUntil(size_t count) {
  while (output_.size() < count) {
    if (!ReadSome(false, true)) return false;
  }
  return true;
}

void TerminalRun::Resize(int columns) {
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

void TerminalRun::Signal(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
}

TerminalRun::Ending TerminalRun::Finish() {
  Ending ending;
  if (pid_ <= 0) return ending;
  // Both streams are drained before the wait, since a program blocked on a full pipe would never
  // end.
  while (master_ >= 0 || output_fd_ >= 0) {
    if (!ReadSome(true, true)) {
      // A minute without a byte: the program hangs.
      kill(pid_, SIGKILL);
      break;
    }
  }
  int status = 0;
  WaitForGroupLeader(pid_, &status);
  pid_ = -1;
  if (WIFEXITED(status)) ending.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  return ending;
}

std::vector<std::string> ScreenRows(std::string_view bytes, int columns) {
  std::vector<std::string> rows(1);
  size_t column = 0;
  const size_t width = static_cast<size_t>(columns);
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else {
      // The wrap waits for the next printed character: at width 3, "abc\rd" stays one row, "dbc",
      // while "abcd" gives "abc" and "d".
      if (column == width) {
        rows.emplace_back();
        column = 0;
      }
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  // For a row of spaces only, the search gives npos, and npos + 1 is 0, so the row becomes empty
  // but still counts.
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

}  // namespace testing_support
