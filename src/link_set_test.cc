#include "link_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clipcomb {
namespace {

std::vector<std::string> Items(const LinkSet& set) { return {set.begin(), set.end()}; }

TEST(LinkSetTest, KeepsFirstDiscoveryOrderAndIgnoresRepeats) {
  LinkSet set;
  EXPECT_TRUE(set.Insert("/v/3"));
  EXPECT_TRUE(set.Insert("/v/1"));
  EXPECT_FALSE(set.Insert("/v/3"));
  EXPECT_TRUE(set.Insert(""));
  EXPECT_TRUE(set.Insert("/v/2"));
  EXPECT_FALSE(set.Insert(""));
  EXPECT_THAT(Items(set), testing::ElementsAre("/v/3", "/v/1", "", "/v/2"));
  EXPECT_EQ(set.size(), 4u);
  EXPECT_TRUE(set.Contains("/v/1"));
  EXPECT_FALSE(set.Contains("/v/9"));
}

TEST(LinkSetTest, SurvivesGrowthAndMove) {
  // Many short (inline-stored) strings: the index must not dangle as the
  // container grows or moves.
  LinkSet set;
  for (int i = 0; i < 5000; ++i) set.Insert(std::to_string(i % 2500));
  LinkSet moved = std::move(set);
  EXPECT_EQ(moved.size(), 2500u);
  EXPECT_TRUE(moved.Contains("2499"));
  EXPECT_FALSE(moved.Insert("17"));
  EXPECT_EQ(*moved.begin(), "0");
}

}  // namespace
}  // namespace clipcomb
