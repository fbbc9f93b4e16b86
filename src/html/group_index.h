#ifndef CLIPCOMB_HTML_GROUP_INDEX_H_
#define CLIPCOMB_HTML_GROUP_INDEX_H_

// GroupIndex is the formatting list's table from a group's 64-bit key to
// the group's newest entry (an int handle), built to stay small: a slot is
// one control byte (empty, or seven bits of the key's hash) and the entry;
// the key itself stays in the entry, where the caller's `key_of` reads it
// to confirm a match. A missing key is found missing, and a new key finds
// its slot, by reading control bytes alone, which stay in the cache when the
// entries don't. Open addressing with linear probing, at most half full;
// the owner rebuilds it, larger, when `Full()`, from its own entries in
// order (cheaper than visiting them in the table's order). Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace html {

class GroupIndex {
 public:
  // Where the newest entry of the group `key` is kept, or null.
  template <typename KeyOf>
  int* Find(uint64_t key, const KeyOf& key_of) {
    if (count_ == 0) return nullptr;
    const uint64_t hash = Hash(key);
    const uint8_t control = ControlOf(hash);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      if (control_[i] == kEmpty) return nullptr;
      if (control_[i] == control && key_of(entries_[i]) == key) return &entries_[i];
    }
  }

  // Starts fetching what a lookup of `key` reads first into the cache.
  void Prefetch(uint64_t key) const {
    if (count_ != 0) __builtin_prefetch(&control_[Hash(key) & mask_]);
  }

  // How many groups it holds, and whether one more needs a rebuild first.
  size_t count() const { return count_; }
  bool Full() const { return 2 * (count_ + 1) > capacity_; }

  // Empties the table and sizes it for `groups` groups and as many more.
  void Reset(size_t groups) {
    capacity_ = 16;
    while (capacity_ < 4 * groups) capacity_ *= 2;
    mask_ = capacity_ - 1;
    control_ = std::make_unique<uint8_t[]>(capacity_);  // zero: all empty
    entries_.reset(new int[capacity_]);                 // written before read
    count_ = 0;
  }

  // Adds the group `key`, which must be missing and must fit (!Full()), and
  // returns where its newest entry is to be kept.
  int& Add(uint64_t key) {
    const uint64_t hash = Hash(key);
    size_t i = hash & mask_;
    while (control_[i] != kEmpty) i = (i + 1) & mask_;
    control_[i] = ControlOf(hash);
    ++count_;
    return entries_[i];
  }

  template <typename KeyOf>
  void Erase(uint64_t key, const KeyOf& key_of) {
    int* found = Find(key, key_of);
    if (found == nullptr) return;
    size_t i = static_cast<size_t>(found - entries_.get());
    // Shift later members of the probe run back, so no tombstones remain.
    for (size_t j = (i + 1) & mask_; control_[j] != kEmpty; j = (j + 1) & mask_) {
      const size_t home = Hash(key_of(entries_[j])) & mask_;
      // Move j into the hole at i when its home is not within (i, j].
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        control_[i] = control_[j];
        entries_[i] = entries_[j];
        i = j;
      }
    }
    control_[i] = kEmpty;
    --count_;
  }

 private:
  static constexpr uint8_t kEmpty = 0;

  static uint64_t Hash(uint64_t key) {
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    return key;
  }
  // The top seven bits, which the slot index (the low bits) does not use.
  static uint8_t ControlOf(uint64_t hash) { return static_cast<uint8_t>(0x80 | (hash >> 57)); }

  std::unique_ptr<uint8_t[]> control_;
  std::unique_ptr<int[]> entries_;
  size_t capacity_ = 0;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace html

#endif  // CLIPCOMB_HTML_GROUP_INDEX_H_
