/*
 * Checks HeldLog by what reaches stderr before, during and after Release. Failures are tested with
 * EXPECT_EXIT, which runs the statement in a child process, because logger::Fatal ends the process
 * it is called in.
 */
#include "held_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "regex_testing.h"

namespace clipcomb {
namespace {

using testing_regex::LogMessages;
using testing_regex::MatchesWhole;

TEST(HeldLogTest, KeepsLinesUntilReleaseThenWritesThemInOrderAndLaterOnesAtOnce) {
  HeldLog log;
  testing::internal::CaptureStderr();
  log.Log("first");
  log.Log("second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  log.Release();
  EXPECT_EQ(LogMessages(testing::internal::GetCapturedStderr()), (std::vector<std::string>{"first", "second"}));

  // GetCapturedStderr ended the previous capture, so each step starts its own.
  testing::internal::CaptureStderr();
  log.Log("third");
  EXPECT_EQ(LogMessages(testing::internal::GetCapturedStderr()), std::vector<std::string>{"third"});
}

// The first failure closes the log: the line and the second failure given after it are dropped,
// leaving exactly two lines.
TEST(HeldLogDeathTest, AKeptFailureEndsTheRunAtReleaseAfterTheLinesBeforeIt) {
  EXPECT_EXIT(
      {
        HeldLog log;
        log.Log("before");
        log.Fatal(base::Status::Error("Get x: 500 Internal Server Error"));
        log.Log("after, never told");
        log.Fatal(base::Status::Error("a second failure, never told"));
        log.Release();
      },
      testing::ExitedWithCode(1), MatchesWhole("[0-9/: ]*before\n[0-9/: ]*Get x: 500 Internal Server Error\n"));
}

// Exit code 3 is reached only if Fatal returns, and then fails the expected code 1.
TEST(HeldLogDeathTest, AFailureAfterReleaseEndsTheRunAtOnce) {
  EXPECT_EXIT(
      {
        HeldLog log;
        log.Release();
        log.Fatal(base::Status::Error("Get x: 404 Not Found"));
        std::_Exit(3);
      },
      testing::ExitedWithCode(1), MatchesWhole("[0-9/: ]*Get x: 404 Not Found\n"));
}

}  // namespace
}  // namespace clipcomb
