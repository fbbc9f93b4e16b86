#ifndef CLIPCOMB_CSS_SELECTOR_H_
#define CLIPCOMB_CSS_SELECTOR_H_

#include <string_view>
#include <vector>

#include "base/status.h"
#include "css/selector_parser.h"
#include "html/html.h"

namespace css {

// Selector is a compiled CSS selector list, used to find elements in an
// html::Document the way a stylesheet or querySelectorAll would.
//
// Supported: type selectors and `*`, `.class`, `#id`, the attribute tests
// `[a]` `[a=v]` `[a~=v]` `[a|=v]` `[a^=v]` `[a$=v]` `[a*=v]` (values as
// identifiers or quoted strings), compounds such as `a.b#c[d]`, the
// combinators white space, `>`, `+`, `~`, lists joined by `,`, comments, and
// CSS escapes. Namespaces, pseudo-classes and pseudo-elements are compile
// errors.
//
// Comparison: element and attribute names ignore ASCII case (the tree holds
// them lower case); class words, ids and attribute values compare byte for
// byte. Class words and `~=` words split at space, tab, LF, FF, CR. An
// attribute test sees only attributes without a namespace prefix. Only
// element nodes ever match.
//
// Scope: a combinator may look at ancestors and siblings outside the
// subtree being searched, as querySelectorAll does: searching a `li` for
// `ul a` finds its links even though the `ul` lies above it.
//
// Templates: the contents of an HTML template element (its children in
// html::Node's tree) are no part of the document, as in a browser, where
// they are a fragment of their own: no search descends into them (a
// template matches as itself, its contents never), and for a node inside
// them (should one be passed in) nothing above them exists.
//
// A default-constructed Selector is an empty list and matches nothing.
// Compiled selectors are immutable and safe to share between threads.
class Selector {
 public:
  Selector() = default;

  // Compiles `text` into `out`. On failure `out` is left unchanged and the
  // error reads `selector "TEXT": POSITION: REASON`, POSITION counting bytes
  // from 1.
  static base::Status Compile(std::string_view text, Selector* out);

  // Whether `node` is an element that some selector of the list matches.
  bool Matches(const html::Node& node) const;

  // Every matching node of the subtree rooted at `start`, `start` included,
  // each once, in document order (a node before its children, children
  // first to last). Takes time linear in the subtree (and in what lies
  // above the start) times the selector's length, whatever the depth.
  std::vector<const html::Node*> MatchAll(const html::Node& start) const;

  // The first node MatchAll would return, or nullptr; stops at that node.
  const html::Node* MatchFirst(const html::Node& start) const;

 private:
  // Appends matches of the subtree of `start` to `out` in document order;
  // stops after the first when `first_only`.
  void Walk(const html::Node& start, bool first_only, std::vector<const html::Node*>* out) const;

  std::vector<ComplexSelector> selectors_;
};

}  // namespace css

#endif  // CLIPCOMB_CSS_SELECTOR_H_
