#ifndef CLIPCOMB_HTML_CHAR_REF_H_
#define CLIPCOMB_HTML_CHAR_REF_H_

// Character references ("&amp;", "&#233;", "&#x1F600;") as the HTML
// tokenizer reads them: the named table and the numeric rules, on bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace html {

// One entry of the named table: the name as written after '&' (with its ';'
// when it has one) and the characters it stands for, in UTF-8.
struct NamedReference {
  std::string_view name;
  std::string_view value;
};

// The longest name in the table that `text` starts with, or nullptr. Runs in
// time proportional to the length of the match, not to the table's size.
const NamedReference* LongestNamedReference(std::string_view text);

// A decoded reference: how many bytes after the '&' it takes (0 when the '&'
// starts no reference and stays text) and its characters in UTF-8.
struct CharRef {
  size_t length = 0;
  char bytes[8] = {};
  size_t size = 0;
  std::string_view value() const { return {bytes, size}; }
};

// Decodes the reference that `after_amp` (the input right after an '&')
// starts. In an attribute value, a named reference without its ';' followed
// by '=' or an ASCII letter or digit is left as text, for historical reasons.
CharRef ConsumeCharRef(std::string_view after_amp, bool in_attribute);

// Appends the UTF-8 of code point `cp` (at most 0x10FFFF) to `out`; returns
// the number of bytes written (1 to 4).
size_t EncodeUtf8(uint32_t cp, char* out);

}  // namespace html

#endif  // CLIPCOMB_HTML_CHAR_REF_H_
