#ifndef CLIPCOMB_HTML_ATTRIBUTE_NAMES_H_
#define CLIPCOMB_HTML_ATTRIBUTE_NAMES_H_

// AttributeNames drops the repeated attribute names of a finished tag,
// keeping the first of each name and the source order. A tag with a few
// attributes is searched name by name; a bigger one goes through an
// open-addressing table of hashes, in time linear in the number of
// attributes. The work is done once per tag, over the whole list, rather
// than per attribute as it is read: with every hash known up front the table
// lookups need not wait for each other, which keeps a tag with hundreds of
// thousands of attributes (a table far bigger than the cache) at close to
// the speed of a small one. The buffers are kept for the next tag.
// Not thread-safe; one per tokenizer.

#include <cstdint>
#include <vector>

#include "html/tokenizer.h"

namespace html {

class AttributeNames {
 public:
  // Removes every attribute whose name an earlier one in the list has.
  void RemoveRepeats(std::vector<TokenAttribute>& attributes);

 private:
  void RemoveRepeatsByTable(std::vector<TokenAttribute>& attributes);

  struct Slot {
    uint32_t hash;
    uint32_t kept;  // 1 + the index of the attribute in the list; 0: empty
  };
  std::vector<uint32_t> hashes_;  // of each attribute's name
  std::vector<Slot> slots_;
};

}  // namespace html

#endif  // CLIPCOMB_HTML_ATTRIBUTE_NAMES_H_
