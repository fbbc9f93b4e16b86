#include "html/tag.h"

#include <array>
#include <cstddef>

namespace html {
namespace {

constexpr std::string_view kNames[] = {"",
#define CLIPCOMB_HTML_TAG_NAME(e, s) s,
                                       CLIPCOMB_HTML_TAGS(CLIPCOMB_HTML_TAG_NAME)
#undef CLIPCOMB_HTML_TAG_NAME
};
static_assert(std::size(kNames) == static_cast<size_t>(Tag::kCount));

// Open addressing, at most a quarter full, built at compile time.
constexpr size_t kSlotBits = 10;
constexpr size_t kSlots = size_t{1} << kSlotBits;
static_assert(kSlots >= 4 * std::size(kNames));

// The length and the first, middle and last bytes tell the names apart well
// enough for that table, at the same small cost for every name: the parser
// looks up every tag it reads. `s` is not empty.
constexpr size_t Hash(std::string_view s) {
  const auto byte = [s](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
  const uint32_t features =
      (static_cast<uint32_t>(s.size()) << 24) | (byte(0) << 16) | (byte(s.size() - 1) << 8) | byte(s.size() / 2);
  return (features * 0x9E3779B1u) >> (32 - kSlotBits);
}

// Tag names are short: a loop beats a call of memcmp.
constexpr bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

constexpr std::array<uint16_t, kSlots> BuildTable() {
  std::array<uint16_t, kSlots> table{};
  for (size_t i = 1; i < std::size(kNames); ++i) {
    size_t slot = Hash(kNames[i]);
    while (table[slot] != 0) slot = (slot + 1) % kSlots;
    table[slot] = static_cast<uint16_t>(i);
  }
  return table;
}

constexpr std::array<uint16_t, kSlots> kTable = BuildTable();

constexpr size_t MaxLength() {
  size_t longest = 0;
  for (std::string_view name : kNames) longest = name.size() > longest ? name.size() : longest;
  return longest;
}
constexpr size_t kMaxLength = MaxLength();

}  // namespace

Tag LookupTag(std::string_view name) {
  if (name.empty() || name.size() > kMaxLength) return Tag::kUnknown;
  for (size_t slot = Hash(name);; slot = (slot + 1) % kSlots) {
    const uint16_t index = kTable[slot];
    if (index == 0) return Tag::kUnknown;
    if (SameName(kNames[index], name)) return static_cast<Tag>(index);
  }
}

std::string_view TagName(Tag tag) { return kNames[static_cast<size_t>(tag)]; }

}  // namespace html
