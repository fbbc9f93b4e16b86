#include "http/stream_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace http {
namespace {

// Connection `name` answers `answers` requests, then loses one.
void Carry(StreamLimit& limit, const std::string& name, int answers) {
  for (int i = 0; i < answers; ++i) limit.Finished(name, /*answered=*/true, /*lost=*/false);
  limit.Finished(name, /*answered=*/false, /*lost=*/true);
}

TEST(StreamLimitTest, LearnsHowManyRequestsAConnectionCarries) {
  StreamLimit limit(100);
  limit.Finished("a", true, false);
  EXPECT_EQ(limit.limit(), 100) << "nothing lost, nothing learned";
  Carry(limit, "b", 8);
  EXPECT_EQ(limit.limit(), 8);
  // Answers that were in flight when the server ended it still count.
  limit.Finished("b", true, false);
  EXPECT_EQ(limit.limit(), 9);
}

TEST(StreamLimitTest, TheMostAnyConnectionCarriedWins) {
  StreamLimit limit(100);
  Carry(limit, "a", 8);
  Carry(limit, "b", 3);  // a reload ended it early
  EXPECT_EQ(limit.limit(), 8);
  Carry(limit, "c", 1000);
  EXPECT_EQ(limit.limit(), 100) << "never above the starting limit";
}

TEST(StreamLimitTest, AConnectionThatNeverAnsweredTeachesNothing) {
  StreamLimit limit(100);
  Carry(limit, "refused", 0);
  limit.Finished("other", false, true);
  EXPECT_EQ(limit.limit(), 100);
}

}  // namespace
}  // namespace http
