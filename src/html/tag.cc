#include "html/tag.h"

#include <array>
#include <cstddef>

namespace html {
namespace {

constexpr std::string_view kNames[] = {
    "",
#define CLIPCOMB_HTML_TAG_NAME(e, s) s,
    CLIPCOMB_HTML_TAGS(CLIPCOMB_HTML_TAG_NAME)
#undef CLIPCOMB_HTML_TAG_NAME
};
static_assert(std::size(kNames) == static_cast<size_t>(Tag::kCount));

constexpr uint32_t Hash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Open addressing, at most a quarter full, built at compile time.
constexpr size_t kSlots = 1024;
static_assert(kSlots >= 4 * std::size(kNames));

constexpr std::array<uint16_t, kSlots> BuildTable() {
  std::array<uint16_t, kSlots> table{};
  for (size_t i = 1; i < std::size(kNames); ++i) {
    size_t slot = Hash(kNames[i]) % kSlots;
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
  for (size_t slot = Hash(name) % kSlots;; slot = (slot + 1) % kSlots) {
    const uint16_t index = kTable[slot];
    if (index == 0) return Tag::kUnknown;
    if (kNames[index] == name) return static_cast<Tag>(index);
  }
}

std::string_view TagName(Tag tag) { return kNames[static_cast<size_t>(tag)]; }

}  // namespace html
