#ifndef CLIPCOMB_HTML_TOKEN_QUERIES_H_
#define CLIPCOMB_HTML_TOKEN_QUERIES_H_

// Small questions several insertion modes ask of a token: white space in
// character data, NUL runs, an attribute of a tag.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "html/tokenizer.h"

namespace html::token_queries {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

inline size_t LeadingSpaces(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

inline bool AllSpaces(std::string_view s) { return LeadingSpaces(s) == s.size(); }

inline bool IsNul(std::string_view chars) { return !chars.empty() && chars[0] == '\0'; }

// The white space of `s` alone: in the frameset modes only white space
// counts, and other characters are dropped one by one.
inline std::string SpacesOnly(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (IsSpace(c)) out += c;
  }
  return out;
}

inline const TokenAttribute* FindAttribute(std::span<const TokenAttribute> attributes, std::string_view name) {
  for (const TokenAttribute& a : attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

}  // namespace html::token_queries

#endif  // CLIPCOMB_HTML_TOKEN_QUERIES_H_
