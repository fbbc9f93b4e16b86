#ifndef CLIPCOMB_CSS_SELECTOR_PARSER_H_
#define CLIPCOMB_CSS_SELECTOR_PARSER_H_

// Turns selector text into a list of complex selectors for the matcher
// (selector.h). Supports type and universal selectors, classes, ids,
// attribute tests and the four combinators; rejects everything else with a
// positioned error.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace css {

// How an attribute test compares the attribute's value with `value`.
enum class AttributeMatch {
  kExists,     // [a]
  kEquals,     // [a=v]
  kIncludes,   // [a~=v]: one of the white-space separated words is v
  kDashMatch,  // [a|=v]: v, or v followed by "-"
  kPrefix,     // [a^=v]
  kSuffix,     // [a$=v]
  kSubstring,  // [a*=v]
};

struct AttributeTest {
  std::string name;  // lower case
  AttributeMatch match = AttributeMatch::kExists;
  std::string value;  // decoded, compared byte for byte
};

// Conditions that one element must meet all at once: `a.b#c[d]`.
struct CompoundSelector {
  std::string element_name;  // lower case; empty for any element
  std::vector<std::string> ids;
  std::vector<std::string> classes;
  std::vector<AttributeTest> attributes;
};

enum class Combinator {
  kDescendant,         // white space
  kChild,              // >
  kNextSibling,        // +
  kSubsequentSibling,  // ~
};

// Compounds joined by combinators, left to right: `combinators[i]` relates
// `compounds[i]` to `compounds[i + 1]`. The last compound is the one the
// matched element itself meets.
struct ComplexSelector {
  std::vector<CompoundSelector> compounds;
  std::vector<Combinator> combinators;
};

// Matching recurses once per compound, so one complex selector holds at most
// this many.
inline constexpr size_t kMaxCompounds = 64;

// Parses a comma-separated selector list. On failure `out` may hold part of
// the list, and the error names the position and the reason (see
// SelectorError).
base::Status ParseSelectorList(std::string_view text, std::vector<ComplexSelector>* out);

}  // namespace css

#endif  // CLIPCOMB_CSS_SELECTOR_PARSER_H_
