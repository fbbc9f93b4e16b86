// Ctrl-C (SIGINT) and SIGTERM: one last log line saying what became of the
// gallery, nothing else, and the process ends of the signal itself, as a
// shell expects of a program it interrupts (status 130 or 143 there).
#include <signal.h>
#include <string.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_site.h"
#include "run_binary.h"
#include "terminal_run.h"

namespace {

using testing_support::TerminalRun;

const std::string kR = CLIPCOMB_SITE_ROOT;

// The messages of the log lines on a terminal, the progress line's bytes
// (carriage returns and what they erase) left out.
std::vector<std::string> TerminalLogMessages(const std::string& terminal) {
  std::string log;
  for (size_t start = 0; start < terminal.size();) {
    size_t end = terminal.find('\n', start);
    if (end == std::string::npos) break;  // the progress line, not a log line
    std::string line = terminal.substr(start, end + 1 - start);
    size_t last_return = line.rfind('\r');
    log += last_return == std::string::npos ? line : line.substr(last_return + 1);
    start = end + 1;
  }
  if (!log.empty()) log.pop_back();
  return testing_support::LogMessages(log);
}

TEST(EndToEndInterruptTest, WhileDownloadingTheLastLineSaysNothingWasWritten) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    FakeSite site;
    ServeThreePostsLastGated(site, kR, 1);
    TerminalRun run({CLIPCOMB_BINARY, "3"}, {{"HTTP_PROXY", site.proxy_url()}}, 80);
    ASSERT_TRUE(run.started());
    bool waiting = run.ReadUntil("posts 2/3");
    run.Signal(signal_number);
    TerminalRun::Ending ending = run.Finish();
    site.OpenGate("c");
    ASSERT_TRUE(waiting) << run.terminal();
    EXPECT_EQ(ending.signal, signal_number) << run.terminal();
    EXPECT_EQ(ending.exit_code, -1);
    EXPECT_EQ(run.output(), "");
    std::vector<std::string> messages = TerminalLogMessages(run.terminal());
    EXPECT_THAT(messages, testing::Contains(testing::StartsWith("Fetcher: ")));
    EXPECT_THAT(messages, testing::Not(testing::Contains("END")));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Interrupted: nothing was written");
    // The progress line erased right before it, and nothing drawn after it.
    const std::string& got = run.terminal();
    std::string last = got.substr(got.rfind('\n', got.size() - 2) + 1);
    EXPECT_THAT(
        last, testing::MatchesRegex(".*\r +\r" + testing_support::kStampRegex + "Interrupted: nothing was written\n"));
  }
}

// Interrupted while a reader is slow to take the gallery: what it got is
// not all of it, and the last line says so.
TEST(EndToEndInterruptTest, WhileWritingTheGalleryTheLastLineSaysItIsIncomplete) {
  FakeSite site;
  // Far more than a pipe holds: the write waits for the reader.
  ServeThreePostsLastGated(site, kR, 400 << 10);
  site.OpenGate("c");
  TerminalRun run({CLIPCOMB_BINARY, "3"}, {{"HTTP_PROXY", site.proxy_url()}}, 80);
  ASSERT_TRUE(run.started());
  bool writing = run.ReadOutputUntil(1);
  run.Signal(SIGTERM);
  TerminalRun::Ending ending = run.Finish();
  ASSERT_TRUE(writing) << run.terminal();
  EXPECT_EQ(ending.signal, SIGTERM) << run.terminal();
  EXPECT_LT(run.output().size(), size_t{3} * (400 << 10));
  std::vector<std::string> messages = TerminalLogMessages(run.terminal());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Interrupted: the gallery on standard output is incomplete");
  EXPECT_THAT(messages, testing::Not(testing::Contains("END")));
}

}  // namespace
