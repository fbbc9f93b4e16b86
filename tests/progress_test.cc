// The live progress line: drawn on a terminal, never in a file, and never
// cutting a log line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fake_site.h"
#include "run_binary.h"
#include "terminal_run.h"

namespace {

using testing_support::LogMessages;
using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScreenRows;
using testing_support::TerminalRun;

const std::string kR = CLIPCOMB_SITE_ROOT;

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
  TerminalRun run({CLIPCOMB_BINARY, "3"}, {{"HTTP_PROXY", site.proxy_url()}});
  ASSERT_TRUE(run.started());
  bool shown = run.ReadUntil("listing pages 1, links 3, posts 2/3, retries 0, ");
  site.OpenGate("c");
  TerminalRun::Ending ending = run.Finish();
  ASSERT_TRUE(shown) << run.terminal();
  EXPECT_EQ(ending.exit_code, 0) << run.terminal();

  std::vector<std::string> terminal_lines = WholeLogLines(run.terminal());
  std::sort(file_lines.begin(), file_lines.end());
  std::sort(terminal_lines.begin(), terminal_lines.end());
  EXPECT_EQ(terminal_lines, file_lines) << run.terminal();
  // Erased before the end line, nothing after it.
  EXPECT_THAT(run.terminal(), testing::EndsWith(" END\n"));
}

// The progress lines drawn in what a terminal got: each piece that begins
// like one, up to the next carriage return or line feed.
std::vector<std::string> ProgressLines(const std::string& terminal) {
  std::vector<std::string> lines;
  for (size_t at = terminal.find("listing pages "); at != std::string::npos;
       at = terminal.find("listing pages ", at + 1)) {
    lines.push_back(terminal.substr(at, terminal.find_first_of("\r\n", at) - at));
  }
  return lines;
}

// The rows of the screen that still show progress text.
std::vector<std::string> StaleRows(const std::string& terminal, int columns) {
  std::vector<std::string> stale;
  for (const std::string& row : ScreenRows(terminal, columns)) {
    if (row.find("listing pages") != std::string::npos || row.find("retries") != std::string::npos) {
      stale.push_back(row);
    }
  }
  return stale;
}

// A site of three posts whose last is held until `gate` opens, so that
// the log lines of its end come while the progress line is shown.
class EndToEndNarrowTerminalTest : public testing::Test {
 protected:
  void SetUp() override { ServeThreePostsLastGated(site_, kR, 1); }

  FakeSite site_;
};

// Under 40 columns the line would wrap, and a carriage return could not
// take the row above back: it is cut to 39 and erased by that much.
TEST_F(EndToEndNarrowTerminalTest, LineIsCutToTheWidthAndLeavesNothingBetweenLogLines) {
  TerminalRun run({CLIPCOMB_BINARY, "3"}, {{"HTTP_PROXY", site_.proxy_url()}}, 40);
  ASSERT_TRUE(run.started());
  bool shown = run.ReadUntil("listing pages 1, links 3, posts 2/3, r");
  site_.OpenGate("c");
  TerminalRun::Ending ending = run.Finish();
  ASSERT_TRUE(shown) << run.terminal();
  EXPECT_EQ(ending.exit_code, 0) << run.terminal();
  for (const std::string& line : ProgressLines(run.terminal())) EXPECT_LE(line.size(), 39u) << line;
  EXPECT_THAT(StaleRows(run.terminal(), 40), testing::IsEmpty()) << run.terminal();
  EXPECT_THAT(run.terminal(), testing::EndsWith(" END\n"));
}

// A window resized during the run: the next drawing fits the new width,
// and so does every erasure after it.
TEST_F(EndToEndNarrowTerminalTest, WidthIsReadAgainWhenTheWindowIsResized) {
  TerminalRun run({CLIPCOMB_BINARY, "3"}, {{"HTTP_PROXY", site_.proxy_url()}}, 40);
  ASSERT_TRUE(run.started());
  bool shown = run.ReadUntil("listing pages 1, links 3, posts 2/3, r");
  run.Resize(30);
  const std::string narrow = "\rlisting pages 1, links 3, pos\r";
  bool narrowed = shown && run.ReadUntil(narrow);
  site_.OpenGate("c");
  TerminalRun::Ending ending = run.Finish();
  ASSERT_TRUE(narrowed) << run.terminal();
  EXPECT_EQ(ending.exit_code, 0) << run.terminal();
  std::string after = run.terminal().substr(run.terminal().find(narrow));
  for (const std::string& line : ProgressLines(after)) EXPECT_LE(line.size(), 29u) << line;
  EXPECT_THAT(StaleRows(after, 30), testing::IsEmpty()) << after;
}

// Every retry counts on the line, also a listing page's, whose retry line
// goes through the crawl's own observer (it waits for the page's turn).
TEST(EndToEndProgressTest, CountsAListingPagesRetry) {
  FakeSite site;
  auto Post = [&](const std::string& name) {
    std::string url = kR + "/pictures/" + name;
    site.Page(url, "<!doctype html><meta name=\"description\" content=\"" + name +
                       "\"><meta property=\"og:image\" content=\"/i.png\">");
    return url;
  };
  site.Page(kR, ListingEntries({Post("a")}));
  FakeSite::Response busy;
  busy.status = 502;
  busy.headers = {{"Retry-After", "0"}};
  FakeSite::Response page1;
  page1.body = ListingEntries({Post("b")});
  site.RespondInTurn(kR + "/1", {busy, page1});
  // The last post waits until the line has counted the retry, or for half a
  // minute when it never does (the line is redrawn meanwhile, so reading
  // alone would never give up).
  FakeSite::Response held;
  held.body = "<!doctype html><meta name=\"description\" content=\"b\"><meta property=\"og:image\" content=\"/i.png\">";
  held.gate = "b";
  site.Respond(kR + "/pictures/b", held);
  std::mutex mutex;
  std::condition_variable seen;
  bool shown = false;
  std::thread opener([&] {
    std::unique_lock<std::mutex> lock(mutex);
    seen.wait_for(lock, std::chrono::seconds(30), [&] { return shown; });
    site.OpenGate("b");
  });

  TerminalRun run({CLIPCOMB_BINARY, "2"}, {{"HTTP_PROXY", site.proxy_url()}});
  bool counted = run.started() && run.ReadUntil("posts 1/2, retries 1, ");
  {
    std::lock_guard<std::mutex> lock(mutex);
    shown = true;
  }
  seen.notify_one();
  opener.join();
  TerminalRun::Ending ending = run.Finish();
  EXPECT_TRUE(counted) << run.terminal();
  EXPECT_EQ(ending.exit_code, 0) << run.terminal();
  std::vector<std::string> lines = WholeLogLines(run.terminal());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Retrying " + kR + "/1: 502 Bad Gateway (2 of 3)"), 1)
      << run.terminal();
}

}  // namespace
