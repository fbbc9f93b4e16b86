#include "process_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {
namespace {

// When the program started, near enough: before main, as this file's
// statics are set up.
const std::chrono::steady_clock::time_point kStarted = std::chrono::steady_clock::now();

std::array<std::atomic<pid_t>, 64> watched{};

int KillWatched() {
  int killed = 0;
  for (std::atomic<pid_t>& slot : watched) {
    if (pid_t group = slot.load(); group > 0 && kill(-group, SIGKILL) == 0) ++killed;
  }
  return killed;
}

void Watchdog(long seconds) {
  std::this_thread::sleep_until(kStarted + std::chrono::seconds(seconds));
  // Kill first, then tell: the line must not wait on a full pipe while
  // the processes run on.
  int killed = KillWatched();
  std::string line = "process_watch: the test ran longer than CLIPCOMB_TEST_TIMEOUT=" + std::to_string(seconds) +
                     " s; killed the " + std::to_string(killed) + " process groups it had started, and it fails\n";
  ssize_t written = write(2, line.data(), line.size());
  (void)written;
  _exit(1);
}

void StartWatchdog() {
  const char* setting = std::getenv("CLIPCOMB_TEST_TIMEOUT");
  long seconds = setting != nullptr ? std::atol(setting) : 0;
  if (seconds > 0) std::thread(Watchdog, seconds).detach();
}

}  // namespace

void WatchGroup(pid_t group) {
  static std::once_flag once;
  std::call_once(once, StartWatchdog);
  for (std::atomic<pid_t>& slot : watched) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) return;
  }
}

void UnwatchGroup(pid_t group) {
  for (std::atomic<pid_t>& slot : watched) {
    pid_t expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

pid_t StartWatchedProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::function<void()>& in_child) {
  std::vector<std::string> env_copy = env, argv_copy = argv;
  std::vector<char*> envp, args;
  for (std::string& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // A group of its own, for the watchdog to kill, and gone with the test.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(open("/dev/null", O_RDONLY), 0);
    in_child();
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (pid > 0) {
    // Also here: the group must exist before it is watched, whichever of
    // the two runs first.
    setpgid(pid, pid);
    WatchGroup(pid);
  }
  return pid;
}

}  // namespace testing_support
