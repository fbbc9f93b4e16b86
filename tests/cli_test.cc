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

}  // namespace
