// The command line, checked on the real binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_site.h"
#include "run_binary.h"

namespace {

using testing_support::RunBinary;
using testing_support::RunResult;

const std::string kStamp = testing_support::kStampRegex;
const std::string kBinary = CLIPCOMB_BINARY;

std::string UsageFatal() { return "^" + kStamp + "Usage " + kBinary + " \\[number of posts to fetch\\]\n$"; }

// The doubled spaces are expected: Run passes Log "Usage ", the name and " [number...", and this
// line has one more space between those pieces. The line from Fatal, matched by UsageFatal, has
// only the spaces inside them.
std::string UsageThenError(const std::string& error_regex) {
  return "^" + kStamp + "Usage  " + kBinary + "  \\[number of posts to fetch\\]\n" + kStamp + "Error: " + error_regex +
         "\n$";
}

TEST(EndToEndCliTest, NoArgumentIsOneUsageFatalLine) {
  RunResult r = RunBinary({kBinary});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, testing::MatchesRegex(UsageFatal()));
}

// Two kinds of refusal. 0, -3 and -2147483648 fit an int32_t, so parsing succeeds and the `total <
// 1` check in Run rejects them; the error printed is then the OK status, "<nil>". The others fail
// in ParseInt32, 2147483648 by being one above the largest int32_t.
TEST(EndToEndCliTest, BadArgumentsGiveUsageLineThenError) {
  struct Case {
    std::string arg;
    std::string error_regex;
  } cases[] = {
      {"0", "<nil>"},
      {"-3", "<nil>"},
      {"-2147483648", "<nil>"},
      {"abc", "number of posts: parsing \"abc\": invalid syntax"},
      {"5x", "number of posts: parsing \"5x\": invalid syntax"},
      {"", "number of posts: parsing \"\": invalid syntax"},
      {"2147483648", "number of posts: parsing \"2147483648\": value out of range"},
  };
  for (const Case& c : cases) {
    // The extra "junk" changes nothing, as Run reads no argument after the first.
    RunResult r = RunBinary({kBinary, c.arg, "junk"});
    EXPECT_EQ(r.exit_code, 1) << c.arg;
    EXPECT_EQ(r.out, "") << c.arg;
    EXPECT_THAT(r.err, testing::MatchesRegex(UsageThenError(c.error_regex))) << c.arg;
  }
}

TEST(EndToEndCliTest, HelpAndVersionAnswerOnStandardOutput) {
  struct Case {
    std::string arg;
    std::string out_regex;
  } cases[] = {
      // The last line points to the manual page.
      {"--help",
       "Usage " + kBinary + " \\[number of posts to fetch\\]\n(.|\n)*--version(.|\n)*See clipcomb\\(1\\)\\.\n"},
      {"-h", "Usage " + kBinary + " \\[number of posts to fetch\\]\n(.|\n)*--version(.|\n)*"},
      {"--version", "clipcomb 1\\.0\n"},
  };
  for (const Case& c : cases) {
    RunResult r = RunBinary({kBinary, c.arg});
    EXPECT_EQ(r.exit_code, 0) << c.arg;
    EXPECT_THAT(r.out, testing::MatchesRegex(c.out_regex)) << c.arg;
    // Run answers these before it logs START, so standard error stays empty.
    EXPECT_EQ(r.err, "") << c.arg;
  }
  // Only as the first argument, and only these spellings: the rest is a count.
  RunResult r = RunBinary({kBinary, "--Help"});
  // "--Help" matches no information request, so it goes on to ParseInt32 and fails there like any
  // other word.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, testing::MatchesRegex(UsageThenError("number of posts: parsing \"--Help\": invalid syntax")));
}

// The gallery must never go into whatever descriptor 1 becomes later (a
// socket, say): a closed standard output or error ends the run before any
// request, against a site that would answer them all.
TEST(EndToEndCliTest, ClosedStandardStreamsEndTheRunAtOnce) {
  const std::string root = CLIPCOMB_SITE_ROOT;
  FakeSite site;
  site.Page(root, ListingEntries({root + "/pictures/a"}));
  site.Page(root + "/pictures/a",
            "<meta name=\"description\" content=\"A\"><meta property=\"og:image\" content=\"/a.png\">");
  testing_support::RunOptions open_streams;
  // Both variables are set because the site root may be http or https.
  open_streams.env = {{"HTTP_PROXY", site.proxy_url()}, {"HTTPS_PROXY", site.proxy_url()}};
  // With its streams open, the run reads the site.
  RunResult r = RunBinary({kBinary, "1"}, open_streams);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Shows that requests do reach the fake site and are recorded; without this, the unchanged
  // counts below would prove nothing.
  ASSERT_FALSE(site.Requests().empty());
  const size_t requests = site.Requests().size();

  // Copied from the working options, so the proxy stays set and a request sent by mistake would
  // still be counted.
  testing_support::RunOptions no_stdout = open_streams;
  no_stdout.stdout_closed = true;
  // The two arguments meet the closed stream in different places: "--version" in
  // AnsweredInformationRequest, when it has text to write, and "1" in Run's own check after the
  // count is parsed. Both messages contain the text looked for below.
  for (const char* arg : {"1", "--version"}) {
    r = RunBinary({kBinary, arg}, no_stdout);
    EXPECT_EQ(r.exit_code, 1) << arg;
    std::vector<std::string> lines = testing_support::LogMessages(r.err);
    // A single line also means that START was not logged, so the run ended before its crawl began.
    ASSERT_EQ(lines.size(), 1u) << arg << "\n" << r.err;
    EXPECT_THAT(lines[0], testing::HasSubstr("standard output is closed")) << arg;
  }
  EXPECT_EQ(site.Requests().size(), requests) << "a run without standard output sent requests";

  testing_support::RunOptions no_stderr = open_streams;
  no_stderr.stderr_closed = true;
  r = RunBinary({kBinary, "1"}, no_stderr);
  // With no standard error there is no message to compare, so the exit status, the empty output
  // and the request count have to show that the run stopped early.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(site.Requests().size(), requests) << "a run without standard error sent requests";
}

}  // namespace
