#include "html/attribute_names.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>

namespace html {
namespace {

// How many names ahead a name's counter is fetched into the cache.
constexpr size_t kFetchAhead = 16;

uint32_t Hash(std::string_view name) { return static_cast<uint32_t>(std::hash<std::string_view>{}(name)); }

// Names mostly differ in length or first letter, which are compared before
// memcmp is called.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

}  // namespace

void AttributeNames::HashNames(const std::vector<TokenAttribute>& attributes) {
  const size_t count = attributes.size();
  if (hashes_.empty()) {
    for (size_t i = 0; i + 1 < count; ++i) hashes_.push_back(Hash(attributes[i].name));
  }
  hashes_.push_back(Hash(attributes.back().name));
}

void AttributeNames::RemoveRepeatsOfList(std::vector<TokenAttribute>& attributes) {
  if (attributes.size() > kMostSearched) {
    RemoveRepeatsByTable(attributes);
    hashes_.clear();
    return;
  }
  size_t kept = 0;
  for (const TokenAttribute& a : attributes) {
    const auto first = attributes.begin();
    if (std::none_of(first, first + kept, [&](const TokenAttribute& k) { return SameName(k.name, a.name); })) {
      attributes[kept++] = a;
    }
  }
  attributes.resize(kept);
}

// Two passes over the names' hashes. The first counts names per bucket, in
// 2-bit counters (none, one, more) for eight buckets a name: a quarter of a
// byte a bucket, small enough to stay in the cache for a tag with hundreds
// of thousands of attributes. A name alone in its bucket
// cannot be a repeat, and most names are alone. The second walks the list
// in order, moving each attribute to be kept down to the end of the kept
// ones; only names that share a bucket go through a table of kept places,
// sized to them, so a name is compared with the kept attribute that has it.
// A table of every name would be far bigger than the cache, and cost a
// miss a name.
void AttributeNames::RemoveRepeatsByTable(std::vector<TokenAttribute>& attributes) {
  const size_t count = attributes.size();
  const size_t buckets = 8 * count;
  const auto bucket = [buckets](uint32_t hash) { return static_cast<size_t>((uint64_t{hash} * buckets) >> 32); };
  counters_.assign((buckets + 3) / 4, 0);
  const auto counter = [this](size_t b) { return (counters_[b / 4] >> (2 * (b % 4))) & 3; };
  // Hashed as the names came, unless the list was built without Added.
  for (size_t i = hashes_.size(); i < count; ++i) hashes_.push_back(Hash(attributes[i].name));
  // The counters a few names ahead are fetched meanwhile, so that the
  // lookups overlap.
  const auto fetch_ahead = [&](size_t i) {
    if (i + kFetchAhead < count) __builtin_prefetch(&counters_[bucket(hashes_[i + kFetchAhead]) / 4]);
  };
  size_t sharing = 0;  // names in a bucket with another
  for (size_t i = 0; i < count; ++i) {
    fetch_ahead(i);
    const size_t b = bucket(hashes_[i]);
    const unsigned c = counter(b);
    if (c < 2) counters_[b / 4] = static_cast<uint8_t>(counters_[b / 4] + (1u << (2 * (b % 4))));
    sharing += c == 0 ? 0 : c == 1 ? 2 : 1;
  }

  // At most two thirds full, sized to the names that need it rather than to
  // a power of two: a hash picks its home slot by multiplying.
  const size_t size = sharing + sharing / 2 + 1;
  if (slots_.size() < size) {
    slots_.assign(size, Slot{0, 0});
  } else {
    std::fill_n(slots_.begin(), size, Slot{0, 0});
  }
  const auto home = [size](uint32_t hash) { return static_cast<size_t>((uint64_t{hash} * size) >> 32); };

  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    fetch_ahead(i);
    const uint32_t hash = hashes_[i];
    if (counter(bucket(hash)) != 1) {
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
    }
    if (kept != i) attributes[kept] = attributes[i];
    ++kept;
  }
  attributes.resize(kept);
}

}  // namespace html
