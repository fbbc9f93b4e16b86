#include "http/retry.h"

#include <gtest/gtest.h>

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetryAfterWaitTest, ReadsSecondsAndDatesWithinTheCap) {
  // The example date of RFC 9110: Sun, 06 Nov 1994 08:49:37 GMT.
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  const milliseconds most = seconds(60);
  struct Case {
    std::string value;
    std::optional<milliseconds> wait;
  };
  const Case cases[] = {
      {"0", milliseconds(0)},
      {"1", seconds(1)},
      {" 2 ", seconds(2)},
      {"60", seconds(60)},
      {"61", seconds(60)},
      {"99999999999999999999999", seconds(60)},
      {"Sun, 06 Nov 1994 08:50:07 GMT", seconds(30)},    // IMF-fixdate
      {"Sunday, 06-Nov-94 08:50:07 GMT", seconds(30)},   // RFC 850
      {"Sun Nov  6 08:50:07 1994", seconds(30)},         // asctime
      {"Sun, 06 Nov 1994 08:49:00 GMT", milliseconds(0)},  // past
      {"Sun, 06 Nov 1994 10:00:00 GMT", seconds(60)},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Retry-After: " + c.value);
    EXPECT_EQ(RetryAfterWait(c.value, now, most), c.wait);
  }
}

}  // namespace
}  // namespace http
