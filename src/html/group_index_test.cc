// The group index against a plain map: adding, finding and erasing keys in
// tables small enough that probe runs collide and wrap around the end, where
// erasing must shift later members back without losing any.

#include "html/group_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

TEST(GroupIndexTest, AgreesWithAMapThroughAddsAndErases) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    // Entries are indexes into `keys`, as the formatting list's are into its
    // entries; the index reads a stored entry's key from there.
    std::vector<uint64_t> keys;
    const auto key_of = [&keys](int entry) { return keys[static_cast<size_t>(entry)]; };
    html::GroupIndex index;
    std::map<uint64_t, int> model;
    index.Reset(0);  // 16 slots: at most 7 groups before a rebuild
    for (int step = 0; step < 40; ++step) {
      // Few distinct keys, so adds and erases meet the same ones again.
      const uint64_t key = random() % 12 * 0x9E3779B97F4A7C15ull;
      const bool erase = random() % 3 == 0;
      if (erase) {
        index.Erase(key, key_of);
        model.erase(key);
      } else if (model.count(key) == 0 && !index.Full()) {
        keys.push_back(key);
        index.Add(key) = static_cast<int>(keys.size() - 1);
        model[key] = static_cast<int>(keys.size() - 1);
      }
      for (uint64_t k = 0; k < 12; ++k) {
        const uint64_t probe = k * 0x9E3779B97F4A7C15ull;
        const int* found = index.Find(probe, key_of);
        const auto it = model.find(probe);
        ASSERT_EQ(found != nullptr, it != model.end()) << "key " << k << " at step " << step;
        if (found != nullptr) {
          ASSERT_EQ(*found, it->second);
        }
      }
    }
  }
}

TEST(GroupIndexTest, ResetMakesRoomForTheGroupsGiven) {
  html::GroupIndex index;
  EXPECT_EQ(index.Find(1, [](int) { return uint64_t{1}; }), nullptr);  // never reset: empty
  index.Reset(1000);
  std::vector<uint64_t> keys;
  const auto key_of = [&keys](int entry) { return keys[static_cast<size_t>(entry)]; };
  for (uint64_t k = 0; k < 2000; ++k) {
    ASSERT_FALSE(index.Full()) << k;
    keys.push_back(k);
    index.Add(k) = static_cast<int>(k);
  }
  for (uint64_t k = 0; k < 2000; ++k) {
    const int* found = index.Find(k, key_of);
    ASSERT_NE(found, nullptr) << k;
    EXPECT_EQ(*found, static_cast<int>(k));
  }
  EXPECT_EQ(index.Find(5000, key_of), nullptr);
}

}  // namespace
