#ifndef CLIPCOMB_HTML_INT_MAP_H_
#define CLIPCOMB_HTML_INT_MAP_H_

// IntMap maps 64-bit keys to ints in one flat array (open addressing with
// linear probing, at most half full), for the formatting list's indexes:
// no allocation per entry and one cache line per lookup, however many
// entries. Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace html {

class IntMap {
 public:
  // The value of `key`, or null.
  int* Find(uint64_t key) {
    if (size_ == 0) return nullptr;
    for (size_t i = Slot(key);; i = (i + 1) & mask_) {
      if (!slots_[i].used) return nullptr;
      if (slots_[i].key == key) return &slots_[i].value;
    }
  }

  // The value of `key`, added as `initial` when missing.
  int& FindOrAdd(uint64_t key, int initial) {
    if (2 * (size_ + 1) > slots_.size()) Grow();
    size_t i = Slot(key);
    for (; slots_[i].used; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return slots_[i].value;
    }
    slots_[i] = {key, initial, true};
    ++size_;
    return slots_[i].value;
  }

  void Erase(uint64_t key) {
    if (size_ == 0) return;
    size_t i = Slot(key);
    while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask_;
    if (!slots_[i].used) return;
    // Shift later members of the probe run back, so no tombstones remain.
    for (size_t j = (i + 1) & mask_; slots_[j].used; j = (j + 1) & mask_) {
      const size_t home = Slot(slots_[j].key);
      // Move j into the hole at i when its home is not within (i, j].
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i].used = false;
    --size_;
  }

 private:
  struct Slot_ {
    uint64_t key = 0;
    int value = 0;
    bool used = false;
  };

  size_t Slot(uint64_t key) const {
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    return static_cast<size_t>(key) & mask_;
  }

  void Grow() {
    std::vector<Slot_> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? 16 : old.size() * 2);
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const Slot_& s : old) {
      if (s.used) FindOrAdd(s.key, s.value);
    }
  }

  std::vector<Slot_> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace html

#endif  // CLIPCOMB_HTML_INT_MAP_H_
