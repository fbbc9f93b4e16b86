/*
 * Packs an element's attributes into one arena block, a count followed directly by its entries, so
 * a list is a single pointer, null when empty. Allocate reserves the block and Make constructs
 * each entry in it.
 */
#include "html/node.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace html {

AttributeList AttributeList::Allocate(Arena& arena, size_t size, Entry** entries) {
  static_assert(sizeof(Header) % alignof(Entry) == 0);
  AttributeList list;
  if (size == 0) {
    *entries = nullptr;
    return list;
  }
  void* block = arena.Allocate(sizeof(Header) + size * sizeof(Entry), alignof(Header));
  list.header_ = new (block) Header{size};
  *entries = reinterpret_cast<Entry*>(const_cast<Header*>(list.header_) + 1);
  return list;
}

AttributeList AttributeList::Make(Arena& arena, std::span<const Attribute> attributes) {
  Entry* entries = nullptr;
  AttributeList list = Allocate(arena, attributes.size(), &entries);
  for (size_t i = 0; i < attributes.size(); ++i) {
    const Attribute& a = attributes[i];
    const size_t prefix =
        static_cast<size_t>(std::find(std::begin(kPrefixes), std::end(kPrefixes), a.prefix) - std::begin(kPrefixes));
    // Longer values are cut to UINT32_MAX bytes. A prefix found in kPrefixes is kept as its index
    // ("xml" gives 2), an unknown one as 0, the empty prefix.
    new (&entries[i]) Entry{a.key, a.value.data(), static_cast<uint32_t>(std::min<size_t>(a.value.size(), UINT32_MAX)),
                            static_cast<uint8_t>(prefix == std::size(kPrefixes) ? 0 : prefix)};
  }
  return list;
}

}  // namespace html
