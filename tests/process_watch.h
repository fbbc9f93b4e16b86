#ifndef CLIPCOMB_TESTS_PROCESS_WATCH_H_
#define CLIPCOMB_TESTS_PROCESS_WATCH_H_

// The processes a test starts (clipcomb runs, servers, the browser) must end
// with the test, also when something hangs. Each such process leads a
// process group of its own, which is watched here from the moment it is
// started until it is stopped and reaped.
//
// When the environment sets CLIPCOMB_TEST_TIMEOUT (seconds; CMake sets it a
// little below ctest's TIMEOUT of the test), a watchdog thread ends a test
// program that runs longer than that: it prints one line, kills every
// watched group (SIGKILL) and exits with status 1, so a hung product fails
// its test before ctest's own timeout would kill the test program alone.
// Under ctest each test runs in a program of its own, so the program's
// time is the test's.
//
// Thread-safe. At most 64 groups are watched at once (more are not
// watched, and end only as their test ends them).

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Watches the process group `group` (the pid of its leader). Starts the
// watchdog on the first call when CLIPCOMB_TEST_TIMEOUT is set.
void WatchGroup(pid_t group);

// Stops watching `group`, once its leader has been reaped and what was
// left in it killed.
void UnwatchGroup(pid_t group);

// Runs the program argv[0] with `argv` and exactly the environment `env`
// ("NAME=value" each) as the leader of a watched group of its own, killed
// when the test program dies; its standard input is /dev/null. `in_child`
// runs in the child just before the program replaces it (to set its
// standard output and error): it may only make system calls. Returns the
// child's pid, or -1 when it could not be started.
pid_t StartWatchedProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::function<void()>& in_child);

}  // namespace testing_support

#endif  // CLIPCOMB_TESTS_PROCESS_WATCH_H_
