#ifndef CLIPCOMB_TESTS_RUN_BINARY_H_
#define CLIPCOMB_TESTS_RUN_BINARY_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "regex_testing.h"

namespace testing_support {

// What a finished child process left behind.
struct RunResult {
  int exit_code = -1;  // -1 when it died of a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// How to run the child.
struct RunOptions {
  // Set on top of the parent's environment (in place of the parent's
  // value), from which every proxy variable, REQUEST_METHOD, SSL_CERT_FILE
  // and SSL_CERT_DIR are removed first.
  std::map<std::string, std::string> env;
  // When set, standard output goes to this file (e.g. /dev/full) and `out`
  // stays empty.
  std::string stdout_path;
  // When true, standard output is a pipe whose reading end is already closed.
  bool stdout_closed_pipe = false;
  // When true, the child starts with descriptor 1 (2) closed.
  bool stdout_closed = false;
  bool stderr_closed = false;
};

// A log line's time stamp, as a regular expression.
inline const std::string kStampRegex = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// The messages of the log lines in `err`, time stamps cut off; a line
// without a time stamp fails the calling test.
using testing_regex::LogMessages;

// Runs `argv` (argv[0] is the program path) to completion, with standard
// input from /dev/null, in a process group of its own that process_watch.h
// watches; the child gets SIGKILL if this process dies first.
RunResult RunBinary(const std::vector<std::string>& argv, const RunOptions& options = {});

// Waits for `pid`, a child leading its own watched process group, to end,
// kills what is left in its group, stops watching it and reaps it, with its
// wait status in `*status`.
void WaitForGroupLeader(pid_t pid, int* status);

}  // namespace testing_support

#endif  // CLIPCOMB_TESTS_RUN_BINARY_H_
