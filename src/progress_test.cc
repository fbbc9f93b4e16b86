// The figures of the progress line: counts as they are, bytes in KiB up to a
// mebibyte and in MiB from there, time in seconds, each with one decimal.
#include "progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace progress {
namespace {

TEST(ProgressLineTest, CountsBytesAndTimeInTheirUnits) {
  struct Case {
    uint64_t listing_pages, found, done;
    int32_t total;
    uint64_t retries, bytes;
    double seconds;
    const char* line;
  } cases[] = {
      {0, 0, 0, 1, 0, 0, 0.0, "listing pages 0, links 0, posts 0/1, retries 0, 0.0 KiB, 0.0 s"},
      {13, 310, 53, 30, 2, 1536, 3.26, "listing pages 13, links 310, posts 53/30, retries 2, 1.5 KiB, 3.3 s"},
      // The last byte count shown in KiB, and the first that would round
      // to 1024.0 KiB, shown in MiB instead.
      {1, 1, 1, 1, 0, 1048524, 0.04, "listing pages 1, links 1, posts 1/1, retries 0, 1023.9 KiB, 0.0 s"},
      {1, 1, 1, 1, 0, 1048525, 0.05, "listing pages 1, links 1, posts 1/1, retries 0, 1.0 MiB, 0.1 s"},
      {2, 48, 40, 48, 0, uint64_t{5} << 30, 61.0,
       "listing pages 2, links 48, posts 40/48, retries 0, 5120.0 MiB, 61.0 s"},
      {9, 4000000000, 2147483647, 2147483647, 12, 3 * 1048576 + 104858, 3725.5,
       "listing pages 9, links 4000000000, posts 2147483647/2147483647, retries 12, 3.1 MiB, 3725.5 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Line(c.listing_pages, c.found, c.done, c.total, c.retries, c.bytes, c.seconds), c.line);
  }
}

}  // namespace
}  // namespace progress
