#include "run_binary.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "process_watch.h"

extern char** environ;

namespace testing_support {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool IsProxyVariable(const std::string& entry) {
  static const char* const kNames[] = {"HTTP_PROXY",     "http_proxy",    "HTTPS_PROXY", "https_proxy",
                                       "NO_PROXY",       "no_proxy",      "ALL_PROXY",   "all_proxy",
                                       "REQUEST_METHOD", "SSL_CERT_FILE", "SSL_CERT_DIR"};
  for (const char* name : kNames) {
    std::string prefix = std::string(name) + "=";
    if (entry.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// A new file of its own in the temporary directory ($TMPDIR, else /tmp),
// open for reading and writing. Made with open(2) rather than mkstemp,
// which ThreadSanitizer does not see: it would take a descriptor number
// reused from a closed socket of a fake site's connection thread for that
// socket and report a race.
int CreateTemporaryFile(const std::string& kind, std::string* path) {
  static std::atomic<unsigned> counter{0};
  while (true) {
    *path = (std::filesystem::temp_directory_path() / "clipcomb-test-").string() + kind + "-" +
            std::to_string(getpid()) + "-" + std::to_string(counter++);
    int fd = open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

}  // namespace

void WaitForGroupLeader(pid_t pid, int* status) {
  // Ended but not reaped: the group's id stays ours while it is killed.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  kill(-pid, SIGKILL);
  UnwatchGroup(pid);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

RunResult RunBinary(const std::vector<std::string>& argv, const RunOptions& options) {
  std::string out_path, err_path;
  int out_fd = CreateTemporaryFile("out", &out_path);
  int err_fd = CreateTemporaryFile("err", &err_path);
  int closed_pipe[2] = {-1, -1};
  if (options.stdout_closed_pipe && pipe(closed_pipe) == 0) close(closed_pipe[0]);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!IsProxyVariable(entry) && !options.env.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);

  const pid_t pid = testing_support::StartWatchedProgram(argv, env, [&] {
    if (options.stdout_closed_pipe) {
      dup2(closed_pipe[1], 1);
    } else if (!options.stdout_path.empty()) {
      dup2(open(options.stdout_path.c_str(), O_WRONLY), 1);
    } else {
      dup2(out_fd, 1);
    }
    dup2(err_fd, 2);
    if (options.stdout_closed) close(1);
    if (options.stderr_closed) close(2);
  });
  if (closed_pipe[1] >= 0) close(closed_pipe[1]);
  int status = 0;
  if (pid > 0) WaitForGroupLeader(pid, &status);

  RunResult result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  close(out_fd);
  close(err_fd);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

}  // namespace testing_support
