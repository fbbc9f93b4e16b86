#include "crawl.h"

#include <gtest/gtest.h>

namespace clipcomb {
namespace {

TEST(CrawlTest, ListingPagesToAskFollowTheRateSeenWithOneSpareUpToTheBound) {
  struct Case {
    uint64_t missing, links, pages_read;
    int want;
  } cases[] = {
      {976, 24, 1, kMaxListingPagesInFlight},  // far to go
      {24, 24, 1, 2},                          // one page's worth, and one spare
      {25, 24, 1, 3},
      {1, 24, 1, 2},
      {48, 24, 2, 5},   // 12 a page so far
      {5, 0, 1, 1},     // no link yet: nothing to go by
      {5, 0, 4, 1},
      {7, 1, 1, 8},
      {2147483647, 1, 1000000, kMaxListingPagesInFlight},  // no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListingPagesToAsk(c.missing, c.links, c.pages_read), c.want)
        << c.missing << " missing, " << c.links << " links on " << c.pages_read << " pages";
  }
}

}  // namespace
}  // namespace clipcomb
