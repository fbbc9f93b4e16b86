#include "platform/platform.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#endif

#include <optional>
#include <string>
#include <thread>

namespace platform {
namespace {

TEST(ParseIpAddressTest, NumericAddressesOnlySameOnEverySystem) {
  using Family = IpAddress::Family;
  struct Case {
    const char* text;
    std::optional<Family> family;  // nullopt: refused
    unsigned char first, last;     // the first and last of its bytes
  } cases[] = {
      {"127.0.0.1", Family::kV4, 127, 1},    {"10.20.30.40", Family::kV4, 10, 40},   {"::1", Family::kV6, 0, 1},
      {"fe80::ff", Family::kV6, 0xfe, 0xff}, {"::ffff:10.0.0.9", Family::kV6, 0, 9}, {"", std::nullopt, 0, 0},
      {"clips.example", std::nullopt, 0, 0}, {"1.2.3", std::nullopt, 0, 0},          {"1.2.3.256", std::nullopt, 0, 0},
      {"010.1.1.1", std::nullopt, 0, 0},  // no octal forms
      {"1.2.3.4/8", std::nullopt, 0, 0},     {"fe80::1%eth0", std::nullopt, 0, 0},   {"[::1]", std::nullopt, 0, 0},
      {" 1.2.3.4", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<IpAddress> ip = ParseIpAddress(c.text);
    ASSERT_EQ(ip.has_value(), c.family.has_value()) << c.text;
    if (!ip) continue;
    EXPECT_EQ(ip->family, *c.family) << c.text;
    EXPECT_EQ(ip->bytes[0], c.first) << c.text;
    EXPECT_EQ(ip->bytes[ip->bits() / 8 - 1], c.last) << c.text;
  }
}

TEST(ParseIpAddressTest, EqualAddressesCompareEqualWhateverTheSpelling) {
  EXPECT_EQ(ParseIpAddress("::1"), ParseIpAddress("0:0::0:1"));
  EXPECT_EQ(ParseIpAddress("FE80::A"), ParseIpAddress("fe80::a"));
  EXPECT_NE(ParseIpAddress("::1"), ParseIpAddress("::2"));
  // The same four bytes as IPv4 and as (the start of) IPv6 differ.
  EXPECT_NE(ParseIpAddress("0.0.0.0"), ParseIpAddress("::"));
}

TEST(UsableProcessorCountTest, FollowsTheAffinityMask) {
  const unsigned all = UsableProcessorCount();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, std::max(std::thread::hardware_concurrency(), 1u));
#ifndef _WIN32
  // A thread pinned to one processor sees one (the mask is the calling
  // thread's, which a process's threads inherit).
  unsigned pinned = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) pinned = UsableProcessorCount();
  }).join();
  EXPECT_EQ(pinned, 1u);
#endif
}

}  // namespace
}  // namespace platform
