#ifndef CLIPCOMB_TESTS_REAL_CHILD_PROCESS_H_
#define CLIPCOMB_TESTS_REAL_CHILD_PROCESS_H_

// ChildProcess is a server (nginx, squid, tinyproxy, Chromium, the demo
// site) that a test starts and must never leave behind. It runs in a
// process group of its own, and is stopped by its process id when the
// object goes, also when the test fails half-way: SIGTERM to the group,
// then SIGKILL if it has not gone within the grace time. A test that runs
// past its time has the group killed by process_watch.h's watchdog. The
// child also gets SIGTERM if the test process dies first, so that a server
// takes its workers down (where the kernel keeps that wish: a server that
// drops its root rights loses it; ctest then still kills the process tree
// it finds). Used from the test's main thread only.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace real_servers {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (found on PATH when it has no slash) with standard input
  // from /dev/null and standard output and error appended to `log_path`.
  // `pass_fds` (at most 16) are descriptors of this process given to the
  // child under other numbers (this process's, the child's). Returns "" or why it could
  // not start (the program missing included).
  std::string Start(const std::vector<std::string>& argv, const std::string& log_path,
                    const std::vector<std::pair<int, int>>& pass_fds = {});

  pid_t pid() const { return pid_; }
  // False once it has exited (and then it is reaped).
  bool Running();
  // Sends `signal` to the process alone (a graceful reload, say).
  void Signal(int signal);
  // Stops the whole group as the header says and reaps the process; when
  // the process has ended already, kills what it left in its group. Does
  // nothing when it was not started.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
  // How it ended, as "exit status N" or "signal N"; "" while it runs.
  const std::string& ending() const { return ending_; }

 private:
  void Reaped(int status);

  pid_t pid_ = -1;
  pid_t group_ = -1;  // from Start until Stop, also once the leader has ended
  std::string ending_;
};

// Runs argv to its end (output appended to `log_path`), at most `timeout`;
// "" when it exited with status 0, else why not.
std::string RunProgram(const std::vector<std::string>& argv, const std::string& log_path,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Waits until `child` listens on `host` ("127.0.0.1" or "::1") port `port`
// and accepts connections there, or exits, or `timeout` passes. True when
// it listens. (Another program on that port does not count.)
bool WaitForPort(const std::string& host, int port, ChildProcess& child,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A TCP port that nobody listens on right now, on 127.0.0.1 and on ::1 both.
// Another process may take it before the caller does; callers retry then.
int FreeLoopbackPort();

// The full path of program `name` on PATH or in /usr/sbin and /sbin
// (where Debian keeps the servers' binaries); "" when it is nowhere.
std::string FindProgram(const std::string& name);

}  // namespace real_servers

#endif  // CLIPCOMB_TESTS_REAL_CHILD_PROCESS_H_
