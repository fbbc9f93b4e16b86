#ifndef CLIPCOMB_TESTS_TERMINAL_RUN_H_
#define CLIPCOMB_TESTS_TERMINAL_RUN_H_

// A run of the program as a person at a terminal starts it: standard error
// is a pseudo-terminal of a chosen width, which the test can resize and
// read as the bytes come, and the test can interrupt the run with a signal.
// Standard output is a pipe, read when asked and to its end by Finish.
//
//   TerminalRun run({CLIPCOMB_BINARY, "3"}, {{"HTTP_PROXY", proxy}}, 40);
//   run.ReadUntil("listing pages 1");
//   run.Signal(SIGINT);
//   TerminalRun::Ending ending = run.Finish();

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TerminalRun {
 public:
  // Starts `argv` (argv[0] the program's path) with `env` as its whole
  // environment and standard input from /dev/null, on a terminal `columns`
  // wide (0: a terminal that gives no size).
  TerminalRun(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int columns = 0);
  // Ends the program if it still runs (SIGKILL) and reaps it.
  ~TerminalRun();
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads the terminal until `text` has arrived (true), the program has
  // closed it, or nothing came for a minute (false).
  bool ReadUntil(std::string_view text);
  // Reads standard output until it holds at least `count` bytes (true), or
  // as ReadUntil gives up.
  bool ReadOutputUntil(size_t count);

  // Makes the terminal `columns` wide, as a window resized by its user.
  void Resize(int columns);
  void Signal(int signal_number);

  // How the program ended.
  struct Ending {
    int exit_code = -1;  // -1 when a signal ended it
    int signal = 0;
  };
  // Reads both streams to their end and reaps the program.
  Ending Finish();

  // What the terminal and standard output got so far.
  const std::string& terminal() const { return terminal_; }
  const std::string& output() const { return output_; }

 private:
  // Waits up to a minute for either stream; false when nothing more can
  // come that way.
  bool ReadSome(bool terminal, bool output);

  int master_ = -1;
  int output_fd_ = -1;
  pid_t pid_ = -1;
  std::string terminal_;
  std::string output_;
};

// What a terminal `columns` wide shows after it received `bytes`: its rows
// from the top, trailing spaces cut. It wraps as xterm does (a character in
// the last column leaves the cursor there, and the next printed one starts a
// new row), a carriage return goes back to the row's start, and a line feed
// starts a new row (the terminal driver's usual CR LF).
std::vector<std::string> ScreenRows(std::string_view bytes, int columns);

}  // namespace testing_support

#endif  // CLIPCOMB_TESTS_TERMINAL_RUN_H_
