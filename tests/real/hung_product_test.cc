// A product that hangs under a test against nginx: the test must fail
// within its CLIPCOMB_TEST_TIMEOUT, and nothing it started may outlive it.
// This program runs that test of its own as a child, with
// clipcomb_site_from_env made to hang (CLIPCOMB_TEST_HANG: deaf to
// SIGTERM, waiting for ever), and as a subreaper takes in whatever the
// child leaves behind: anything still running afterwards is a child of
// this process.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_binary.h"
#include "servers.h"

namespace {

namespace fs = std::filesystem;

// The processes whose parent is this one, with their command lines.
std::vector<std::string> Children() {
  std::vector<std::string> children;
  const std::string self = std::to_string(getpid());
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const std::string& line : real_servers::ReadLines(entry.path().string() + "/status")) {
      if (line.starts_with("PPid:") && line.substr(line.find_first_not_of(" \t", 5)) == self) {
        std::string command = real_servers::ReadFile(entry.path().string() + "/cmdline");
        for (char& c : command) c = c == '\0' ? ' ' : c;
        children.push_back(pid + " " + command);
      }
    }
  }
  return children;
}

// Reaps this process's children as they end, for up to `grace`; the ones
// still running then.
std::vector<std::string> ChildrenLeftAfter(std::chrono::seconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t reaped = waitpid(-1, &status, WNOHANG);
    if (reaped < 0 && errno == ECHILD) return {};
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Children();
}

TEST(HungProductTest, FailsItsTestInTimeAndLeavesNothingRunning) {
  if (real_servers::FindProgram("nginx").empty()) {
    GTEST_SKIP() << "not installed: nginx (tools/install-deps.sh installs the Debian package)";
  }
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  real_servers::TempDir dir;  // the child's temporary files go here, and with it
  testing_support::RunOptions options;
  options.env = {{"CLIPCOMB_TEST_HANG", "1"}, {"CLIPCOMB_TEST_TIMEOUT", "10"}, {"TMPDIR", dir.path()}};
  // Should the watchdog under test fail, this test must not wait for its
  // own: SIGALRM ends it (and, with it, the child) a minute later.
  alarm(70);
  const auto started = std::chrono::steady_clock::now();
  testing_support::RunResult run =
      testing_support::RunBinary({fs::read_symlink("/proc/self/exe").string(),
                                  "--gtest_filter=RealServersTest.NginxHttp11WithGzipAndKeepAliveAtAnIpv6Address"},
                                 options);
  const auto took = std::chrono::steady_clock::now() - started;
  alarm(0);

  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_THAT(run.out, testing::HasSubstr("[ RUN      ] RealServersTest.NginxHttp11"));
  EXPECT_THAT(run.err, testing::HasSubstr("ran longer than CLIPCOMB_TEST_TIMEOUT=10 s; killed the 2 process groups"));
  EXPECT_LT(took, std::chrono::seconds(60)) << "the watchdog was due after 10 s";
  // nginx was running (its pid file is removed only when it exits by
  // itself), and is gone with everything else.
  std::vector<std::string> nginx_pids;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.path().filename() == "nginx.pid") nginx_pids.push_back(entry.path().string());
  }
  EXPECT_EQ(nginx_pids.size(), 1u);
  std::vector<std::string> left = ChildrenLeftAfter(std::chrono::seconds(10));
  EXPECT_THAT(left, testing::IsEmpty()) << "still running after the test ended";
  for (const std::string& child : left) kill(std::stoi(child), SIGKILL);
  ChildrenLeftAfter(std::chrono::seconds(5));
}

}  // namespace
