#include "html/attribute_names.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>

namespace html {
namespace {

// Up to this many attributes the list is searched; a table costs more.
constexpr size_t kMostSearched = 16;
// How many attributes ahead a name is hashed and its slot fetched.
constexpr size_t kPrefetchAhead = 16;

uint32_t Hash(std::string_view name) { return static_cast<uint32_t>(std::hash<std::string_view>{}(name)); }

}  // namespace

void AttributeNames::RemoveRepeats(std::vector<TokenAttribute>& attributes) {
  if (attributes.size() > kMostSearched) {
    RemoveRepeatsByTable(attributes);
    return;
  }
  size_t kept = 0;
  for (const TokenAttribute& a : attributes) {
    const auto first = attributes.begin();
    if (std::none_of(first, first + kept, [&](const TokenAttribute& k) { return k.name == a.name; })) {
      attributes[kept++] = a;
    }
  }
  attributes.resize(kept);
}

// Walks the list in order, moving each attribute to be kept down to the end
// of the kept ones; the table holds the kept ones' places, so a name is
// compared with the kept attribute that has it. Each name is hashed a few
// attributes ahead of its lookup and its slot fetched into the cache then,
// so that the list is read once and the lookups overlap.
void AttributeNames::RemoveRepeatsByTable(std::vector<TokenAttribute>& attributes) {
  const size_t count = attributes.size();
  // At most two thirds full, sized to the list rather than to a power of
  // two: a table far bigger than the cache costs a miss per name, and a
  // quarter less table is a quarter fewer misses. A hash picks its home slot
  // by multiplying, which needs no power of two.
  const size_t size = count + count / 2;
  if (slots_.size() < size) {
    slots_.assign(size, Slot{0, 0});
  } else {
    std::fill_n(slots_.begin(), size, Slot{0, 0});
  }
  const auto home = [size](uint32_t hash) { return static_cast<size_t>((uint64_t{hash} * size) >> 32); };
  hashes_.resize(count);
  const auto hash_ahead = [&](size_t i) {
    hashes_[i] = Hash(attributes[i].name);
    __builtin_prefetch(&slots_[home(hashes_[i])]);
  };
  for (size_t i = 0; i < std::min(count, kPrefetchAhead); ++i) hash_ahead(i);

  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i + kPrefetchAhead < count) hash_ahead(i + kPrefetchAhead);
    const uint32_t hash = hashes_[i];
    size_t at = home(hash);
    bool repeat = false;
    for (; slots_[at].kept != 0; at = at + 1 == size ? 0 : at + 1) {
      if (slots_[at].hash == hash && attributes[slots_[at].kept - 1].name == attributes[i].name) {
        repeat = true;
        break;
      }
    }
    if (repeat) continue;
    slots_[at] = {hash, static_cast<uint32_t>(kept + 1)};
    if (kept != i) attributes[kept] = attributes[i];
    ++kept;
  }
  attributes.resize(kept);
}

}  // namespace html
