#ifndef CLIPCOMB_HTML_ATTRIBUTE_NAMES_H_
#define CLIPCOMB_HTML_ATTRIBUTE_NAMES_H_

// AttributeNames drops the repeated attribute names of a finished tag,
// keeping the first of each name and the source order. A tag with a few
// attributes is searched name by name; a bigger one is done in time linear
// in the number of attributes, with a small count of names per hash bucket
// first, so that only names that share a bucket go through a table: a tag
// with hundreds of thousands of attributes then parses at close to the
// speed of a small one. The buffers are kept for the next tag.
// Not thread-safe; one per tokenizer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "html/tokenizer.h"

namespace html {

class AttributeNames {
 public:
  // Called after each attribute is added to a tag's list: the names of a
  // list too long to search are hashed while they are still in the cache.
  // Inline, as the short lists of nearly every tag need nothing here.
  void Added(const std::vector<TokenAttribute>& attributes) {
    if (attributes.size() > kMostSearched) HashNames(attributes);
  }
  // Removes every attribute whose name an earlier one in the list has, and
  // forgets the list.
  void RemoveRepeats(std::vector<TokenAttribute>& attributes) {
    if (attributes.size() > 1) RemoveRepeatsOfList(attributes);
  }
  // Forgets a list that is dropped unfinished.
  void Forget() { hashes_.clear(); }

 private:
  // Up to this many attributes the list is searched; a table costs more.
  static constexpr size_t kMostSearched = 16;

  void HashNames(const std::vector<TokenAttribute>& attributes);
  void RemoveRepeatsOfList(std::vector<TokenAttribute>& attributes);
  void RemoveRepeatsByTable(std::vector<TokenAttribute>& attributes);

  struct Slot {
    uint32_t hash;
    uint32_t kept;  // 1 + the index of the attribute in the list; 0: empty
  };
  std::vector<uint32_t> hashes_;   // of the list's names, once it is long
  std::vector<uint8_t> counters_;  // names per bucket, 2 bits a bucket
  std::vector<Slot> slots_;
};

}  // namespace html

#endif  // CLIPCOMB_HTML_ATTRIBUTE_NAMES_H_
