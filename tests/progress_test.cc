// The live progress line: drawn on a terminal, never in a file, and never
// cutting a log line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "fake_site.h"
#include "process_watch.h"
#include "run_binary.h"

namespace {

using testing_support::LogMessages;
using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;

const std::string kR = CLIPCOMB_SITE_ROOT;

// A run whose standard error is a pseudo-terminal: what the terminal got,
// read as it came, and the exit status.
class TerminalRun {
 public:
  TerminalRun(const std::vector<std::string>& argv, const std::string& proxy) {
    struct termios raw;
    cfmakeraw(&raw);  // bytes as written: no line-feed translation
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, &raw, nullptr) != 0) return;
    std::string env_proxy = "HTTP_PROXY=" + proxy;
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);  // as RunBinary runs it
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      int in = open("/dev/null", O_RDONLY);
      int out = open("/dev/null", O_WRONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(slave, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      char* envp[] = {env_proxy.data(), nullptr};
      execve(args[0], args.data(), envp);
      _exit(127);
    }
    close(slave);
    if (pid_ > 0) {
      setpgid(pid_, pid_);
      testing_support::WatchGroup(pid_);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0) Finish();
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0; }

  // Reads until `text` has arrived; false when the program ends first, or
  // when nothing comes for a minute (the program would wait for ever on
  // what the test holds back).
  bool ReadUntil(const std::string& text) {
    while (got_.find(text) == std::string::npos) {
      struct pollfd readable = {master_, POLLIN, 0};
      if (poll(&readable, 1, 60000) != 1 || !ReadSome()) return false;
    }
    return true;
  }

  // Reads to the end and reaps the program; its exit status.
  int Finish() {
    while (ReadSome()) {
    }
    int status = 0;
    testing_support::WaitForGroupLeader(pid_, &status);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& got() const { return got_; }

 private:
  bool ReadSome() {
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the program has closed the terminal
    got_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string got_;
};

// The complete log lines in what a terminal got: from a time stamp to the
// next line feed, with nothing of the progress line inside, each starting a
// line of its own or right after the progress line was erased.
std::vector<std::string> WholeLogLines(const std::string& terminal) {
  std::vector<std::string> lines;
  std::regex line(testing_support::kStampRegex + "([^\r\n]*)\n");
  for (auto it = std::sregex_iterator(terminal.begin(), terminal.end(), line); it != std::sregex_iterator(); ++it) {
    size_t at = static_cast<size_t>(it->position());
    bool line_start = at == 0 || terminal[at - 1] == '\n' || terminal[at - 1] == '\r';
    EXPECT_TRUE(line_start) << "a log line drawn after the progress line: " << it->str();
    lines.push_back((*it)[1]);
  }
  return lines;
}

TEST(EndToEndProgressTest, ShownOnATerminalOnlyAndNeverInsideALogLine) {
  FakeSite site;
  std::vector<std::string> posts;
  for (const char* name : {"a", "b", "c"}) {
    std::string url = kR + "/pictures/" + name;
    site.Page(url, "<!doctype html><meta name=\"description\" content=\"" + std::string(name) +
                       "\"><meta property=\"og:image\" content=\"/i.png\">");
    posts.push_back(url);
  }
  site.Page(kR, ListingEntries(posts));

  // In a file: the log alone, no carriage return anywhere.
  RunOptions options;
  options.env["HTTP_PROXY"] = site.proxy_url();
  RunResult in_file = RunBinary({CLIPCOMB_BINARY, "3"}, options);
  ASSERT_EQ(in_file.exit_code, 0) << in_file.err;
  EXPECT_EQ(in_file.err.find('\r'), std::string::npos) << in_file.err;
  std::vector<std::string> file_lines = LogMessages(in_file.err);

  // On a terminal, with the last post held until the line shows the others.
  FakeSite::Response held;
  held.body = "<!doctype html><meta name=\"description\" content=\"c\"><meta property=\"og:image\" content=\"/i.png\">";
  held.gate = "c";
  site.Respond(posts[2], held);
  TerminalRun run({CLIPCOMB_BINARY, "3"}, site.proxy_url());
  ASSERT_TRUE(run.started());
  bool shown = run.ReadUntil("listing pages 1, links 3, posts 2/3, retries 0, ");
  site.OpenGate("c");
  int status = run.Finish();
  ASSERT_TRUE(shown) << run.got();
  EXPECT_EQ(status, 0) << run.got();

  std::vector<std::string> terminal_lines = WholeLogLines(run.got());
  std::sort(file_lines.begin(), file_lines.end());
  std::sort(terminal_lines.begin(), terminal_lines.end());
  EXPECT_EQ(terminal_lines, file_lines) << run.got();
  // Erased before the end line, nothing after it.
  EXPECT_THAT(run.got(), testing::EndsWith(" END\n"));
}

}  // namespace
