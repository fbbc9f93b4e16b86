#include "logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "regex_testing.h"

namespace logger {
namespace {

using base::Status;
using testing_regex::MatchesWhole;

TEST(LoggerJoinTest, LogSpacesEveryOperandFatalOnlyBetweenNonTexts) {
  EXPECT_EQ(JoinForLog({"Found ", 12, " items"}), "Found  12  items");
  EXPECT_EQ(JoinForLog({"Received: ", "http://x/video/1"}), "Received:  http://x/video/1");
  EXPECT_EQ(JoinForLog({"END"}), "END");
  EXPECT_EQ(JoinForLog({}), "");

  EXPECT_EQ(JoinForFatal({"Usage ", "prog", " [n]"}), "Usage prog [n]");
  EXPECT_EQ(JoinForFatal({"Error: ", Status::OK()}), "Error: <nil>");
  EXPECT_EQ(JoinForFatal({"Error: ", Status::Error("bad")}), "Error: bad");
  EXPECT_EQ(JoinForFatal({Status::Error("a"), Status::Error("b")}), "a b");
  EXPECT_EQ(JoinForFatal({1, 2, "x", 3}), "1 2x3");
  EXPECT_EQ(JoinForLog({Status::OK(), -5}), "<nil> -5");
}

TEST(LoggerLineTest, TimestampThenMessageThenOneLineFeed) {
  const std::string stamp = R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )";
  testing::internal::CaptureStderr();
  Log("hello");
  Log("already ended\n");
  Log("Found ", 3, " items");
  std::string got = testing::internal::GetCapturedStderr();
  EXPECT_THAT(got, MatchesWhole(stamp + "hello\n" + stamp + "already ended\n" + stamp + "Found  3  items\n"));
  EXPECT_THAT(platform::LocalTimestamp(), MatchesWhole(stamp));
}

TEST(LoggerLineTest, ControlBytesFromOutsideAreEscapedSoALineStaysOneLine) {
  const std::string stamp = R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )";
  testing::internal::CaptureStderr();
  // A link that would forge a line of its own, and every kind of control
  // byte; a final line feed still ends the line, and UTF-8 stays as it is.
  Log("Fetcher: ", "http://x/a\n2027/01/03 10:00:00 END");
  Log(std::string("cr\r tab\t nul") + '\0' + " esc\x1b[2J del\x7f us\x1f sp~ \xc3\xa9");
  Log("ends\r\n");
  Log("\n\n");
  std::string got = testing::internal::GetCapturedStderr();
  EXPECT_THAT(got, MatchesWhole(stamp + "Fetcher:  http://x/a%0A2027/01/03 10:00:00 END\n" + stamp +
                                "cr%0D tab%09 nul%00 esc%1B\\[2J del%7F us%1F sp~ \xc3\xa9\n" + stamp + "ends%0D\n" +
                                stamp + "%0A\n"));
}

TEST(LoggerDeathTest, FatalWritesTheLineAndExitsWithOne) {
  EXPECT_EXIT(Fatal("Error: ", Status::Error("it broke")), testing::ExitedWithCode(1),
              MatchesWhole("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Error: it broke\n"));
}

TEST(LoggerDeathTest, FatalLineIsEscapedToo) {
  EXPECT_EXIT(Fatal("Get ", Status::Error("http://x/\r\nEND")), testing::ExitedWithCode(1),
              MatchesWhole("[0-9/: ]* Get http://x/%0D%0AEND\n"));
}

TEST(LoggerDeathTest, FatalRunsNoExitHandlers) {
  EXPECT_EXIT(
      {
        std::atexit([] { platform::WriteStderr("atexit ran\n"); });
        Fatal("stop");
      },
      testing::ExitedWithCode(1), MatchesWhole("[0-9/: ]* stop\n"));
}

}  // namespace
}  // namespace logger
