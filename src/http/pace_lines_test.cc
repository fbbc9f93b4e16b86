#include "http/pace_lines.h"

#include <gtest/gtest.h>

namespace http {
namespace {

using std::chrono::milliseconds;

TEST(PaceLinesTest, DurationsInWholeMinutesSecondsOrMilliseconds) {
  const struct {
    long long ms;
    const char* words;
  } cases[] = {
      {120000, "2 minutes"}, {60000, "1 minute"}, {90000, "90 seconds"}, {31400, "31 seconds"}, {1000, "1 second"},
      {999, "999 ms"},       {0, "0 ms"}};
  for (const auto& c : cases) EXPECT_EQ(DurationInWords(milliseconds(c.ms)), c.words) << c.ms;
}

TEST(PaceLinesTest, TheOutageLines) {
  EXPECT_EQ(WaitingLine("clips.example", "Connection refused", milliseconds(120000)),
            "Waiting for clips.example: Connection refused; trying again for up to 2 minutes");
  EXPECT_EQ(BackLine("clips.example", milliseconds(31400)), "clips.example is back after 31 seconds");
  EXPECT_EQ(GaveUpCause("Connection refused", milliseconds(120000)), "Connection refused; still so after 2 minutes");
}

}  // namespace
}  // namespace http
