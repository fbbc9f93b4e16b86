// The command line, checked on the real binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_binary.h"

namespace {

using testing_support::RunBinary;
using testing_support::RunResult;

const std::string kStamp = testing_support::kStampRegex;
const std::string kBinary = CLIPCOMB_BINARY;

std::string UsageFatal() { return "^" + kStamp + "Usage " + kBinary + " \\[number of posts to fetch\\]\n$"; }

std::string UsageThenError(const std::string& error_regex) {
  return "^" + kStamp + "Usage  " + kBinary + "  \\[number of posts to fetch\\]\n" + kStamp + "Error: " +
         error_regex + "\n$";
}

TEST(EndToEndCliTest, NoArgumentIsOneUsageFatalLine) {
  RunResult r = RunBinary({kBinary});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, testing::MatchesRegex(UsageFatal()));
}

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
    EXPECT_EQ(r.err, "") << c.arg;
  }
  // Only as the first argument, and only these spellings: the rest is a count.
  RunResult r = RunBinary({kBinary, "--Help"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, testing::MatchesRegex(UsageThenError("number of posts: parsing \"--Help\": invalid syntax")));
}

// The gallery must never go into whatever descriptor 1 becomes later (a
// socket, say): a closed standard output ends the run before any request.
TEST(EndToEndCliTest, ClosedStandardStreamsEndTheRunAtOnce) {
  testing_support::RunOptions no_stdout;
  no_stdout.stdout_closed = true;
  // No proxy and an address nothing answers: a request would fail otherwise.
  no_stdout.env = {{"HTTP_PROXY", "http://127.0.0.1:1"}, {"HTTPS_PROXY", "http://127.0.0.1:1"}};
  for (const char* arg : {"12", "--version"}) {
    RunResult r = RunBinary({kBinary, arg}, no_stdout);
    EXPECT_EQ(r.exit_code, 1) << arg;
    std::vector<std::string> lines = testing_support::LogMessages(r.err);
    ASSERT_EQ(lines.size(), 1u) << arg << "\n" << r.err;
    EXPECT_THAT(lines[0], testing::HasSubstr("standard output is closed")) << arg;
  }

  testing_support::RunOptions no_stderr;
  no_stderr.stderr_closed = true;
  no_stderr.env = no_stdout.env;
  RunResult r = RunBinary({kBinary, "12"}, no_stderr);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

}  // namespace
