#include "css/selector.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

// How matching stays fast on hostile input (pages may nest 100,000 deep):
//
// - The tree is walked with parent and sibling pointers, never by recursion
//   per tree level.
// - MatchAll and MatchFirst match while walking, in document order, and
//   carry what is already met down and along the walk, so every node costs
//   at most one test per compound of each selector, whatever the depth:
//   - a selector made only of descendant combinators (`.item a`, or a
//     single compound) keeps the nodes, each an ancestor of the current
//     one, that met its leading compounds in turn; taking the
//     nearest-to-the-root ancestor for each compound is exact for such
//     chains;
//   - any other selector keeps, for each node, which of its prefixes end
//     there (one bit per compound), and from those of the parent, of all
//     ancestors, of the previous element sibling and of all earlier
//     siblings it tells the next node's.
//   What lies above the start (its ancestors and their earlier siblings)
//   is walked first, without descending into it.
// - A template's contents are the template's children in our tree, but no
//   part of the document for a search, as in a browser (they are a
//   fragment of their own): the walk never descends into them, and a node
//   inside them sees no parent element above them.
// - Matches, for one node alone, matches right to left with backtracking.
//   The recursion is one level per compound (at most kMaxCompounds). A
//   failure reports how far it rules things out, so a compound that no
//   ancestor (or no earlier sibling) can meet ends the search instead of
//   being retried from every other candidate.

namespace css {
namespace {

using html::Node;
using html::NodeKind;

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The value of the attribute `name` without a namespace prefix, or null.
std::optional<std::string_view> FindAttribute(const Node& element, std::string_view name) {
  for (const html::Attribute& attribute : element.attributes) {
    if (attribute.prefix.empty() && attribute.key == name) return attribute.value;
  }
  return std::nullopt;
}

// Whether `word` is one of the white-space separated words of `list`. A
// word that is empty or holds white space is never one.
bool HasWord(std::string_view list, std::string_view word) {
  if (word.empty() || std::any_of(word.begin(), word.end(), IsWhitespace)) return false;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsWhitespace(list[i])) ++i;
    size_t begin = i;
    while (i < list.size() && !IsWhitespace(list[i])) ++i;
    if (list.substr(begin, i - begin) == word) return true;
  }
  return false;
}

bool MatchesAttribute(const AttributeTest& test, const Node& element) {
  const std::optional<std::string_view> found = FindAttribute(element, test.name);
  if (!found) return false;
  std::string_view value = *found;
  std::string_view wanted = test.value;
  switch (test.match) {
    case AttributeMatch::kExists:
      return true;
    case AttributeMatch::kEquals:
      return value == wanted;
    case AttributeMatch::kIncludes:
      return HasWord(value, wanted);
    case AttributeMatch::kDashMatch:
      return value == wanted ||
             (value.starts_with(wanted) && value.size() > wanted.size() && value[wanted.size()] == '-');
    // An empty string would be a prefix, suffix and part of everything;
    // CSS lets these tests match nothing instead.
    case AttributeMatch::kPrefix:
      return !wanted.empty() && value.starts_with(wanted);
    case AttributeMatch::kSuffix:
      return !wanted.empty() && value.ends_with(wanted);
    case AttributeMatch::kSubstring:
      return !wanted.empty() && value.find(wanted) != std::string_view::npos;
  }
  return false;
}

bool MatchesCompound(const CompoundSelector& compound, const Node& node) {
  if (node.kind != NodeKind::kElement) return false;
  if (!compound.element_name.empty() && node.name != compound.element_name) return false;
  for (const std::string& id : compound.ids) {
    const std::optional<std::string_view> value = FindAttribute(node, "id");
    if (!value || *value != id) return false;
  }
  for (const std::string& name : compound.classes) {
    const std::optional<std::string_view> value = FindAttribute(node, "class");
    if (!value || !HasWord(*value, name)) return false;
  }
  for (const AttributeTest& test : compound.attributes) {
    if (!MatchesAttribute(test, node)) return false;
  }
  return true;
}

bool IsTemplate(const Node& node) { return node.IsHtml(html::Tag::kTemplate); }

// The parent of `node` when it is an element. The children of a template
// are its contents, whose root is no element.
const Node* ParentElement(const Node& node) {
  const Node* parent = node.parent;
  return parent != nullptr && parent->kind == NodeKind::kElement && !IsTemplate(*parent) ? parent : nullptr;
}

const Node* PreviousElementSibling(const Node& node) {
  for (const Node* sibling = node.prev_sibling; sibling != nullptr; sibling = sibling->prev_sibling) {
    if (sibling->kind == NodeKind::kElement) return sibling;
  }
  return nullptr;
}

bool IsDescendantChain(const ComplexSelector& selector) {
  return std::all_of(selector.combinators.begin(), selector.combinators.end(),
                     [](Combinator c) { return c == Combinator::kDescendant; });
}

// The outcome of matching the compounds up to some index against a
// candidate element, and which other candidates it rules out.
enum class Outcome {
  kMatch,
  kNoMatch,              // another candidate may still match
  kNoMatchForSiblings,   // nor can an earlier sibling of the candidate
  kNoMatchForAncestors,  // nor can a candidate further up: an ancestor, or
                         // an earlier sibling (it has the same ancestors)
};

// Whether compounds[0..index] match with compounds[index] at `node`.
Outcome MatchUpTo(const ComplexSelector& selector, size_t index, const Node& node) {
  if (!MatchesCompound(selector.compounds[index], node)) return Outcome::kNoMatch;
  if (index == 0) return Outcome::kMatch;
  switch (selector.combinators[index - 1]) {
    case Combinator::kChild: {
      const Node* parent = ParentElement(node);
      if (parent == nullptr) return Outcome::kNoMatchForAncestors;
      return MatchUpTo(selector, index - 1, *parent);
    }
    case Combinator::kDescendant:
      for (const Node* ancestor = ParentElement(node); ancestor != nullptr; ancestor = ParentElement(*ancestor)) {
        Outcome outcome = MatchUpTo(selector, index - 1, *ancestor);
        if (outcome == Outcome::kMatch || outcome == Outcome::kNoMatchForAncestors) return outcome;
      }
      return Outcome::kNoMatchForAncestors;
    case Combinator::kNextSibling: {
      const Node* sibling = PreviousElementSibling(node);
      if (sibling == nullptr) return Outcome::kNoMatchForSiblings;
      return MatchUpTo(selector, index - 1, *sibling);
    }
    case Combinator::kSubsequentSibling:
      for (const Node* sibling = PreviousElementSibling(node); sibling != nullptr;
           sibling = PreviousElementSibling(*sibling)) {
        Outcome outcome = MatchUpTo(selector, index - 1, *sibling);
        if (outcome != Outcome::kNoMatch) return outcome;
      }
      return Outcome::kNoMatchForSiblings;
  }
  return Outcome::kNoMatch;
}

bool MatchesComplex(const ComplexSelector& selector, const Node& node) {
  return MatchUpTo(selector, selector.compounds.size() - 1, node) == Outcome::kMatch;
}

// Follows a descendant-only selector along a document-order walk. Its state
// is the list of nodes, each an ancestor of (or equal to) the current node,
// that met the leading compounds in turn; it never grows beyond the
// selector's length, whatever the depth.
class DescendantChainTracker {
 public:
  explicit DescendantChainTracker(const ComplexSelector& selector) : selector_(&selector) {}

  // Called once per node as the walk reaches it (ancestors of the walk's
  // start included, top down); returns whether `node` matches.
  bool Enter(const Node& node) {
    const std::vector<CompoundSelector>& compounds = selector_->compounds;
    size_t last = compounds.size() - 1;
    size_t met = met_by_.size();  // leading compounds met by strict ancestors
    bool matches = met == last && MatchesCompound(compounds[last], node);
    if (met < last && MatchesCompound(compounds[met], node)) met_by_.push_back(&node);
    return matches;
  }

  // Called as the walk leaves `node` for good.
  void Leave(const Node& node) {
    if (!met_by_.empty() && met_by_.back() == &node) met_by_.pop_back();
  }

 private:
  const ComplexSelector* selector_;
  std::vector<const Node*> met_by_;
};

// Follows any other selector along a document-order walk. Bit i of a
// node's `met` says that compounds 0..i match with compound i at that node
// (kMaxCompounds keeps this within 64 bits). Each combinator relates two
// different nodes, so a node's bits follow from the bits of its parent, of
// its ancestors together, of its previous element sibling and of its
// earlier siblings together: the state holds these for every open level.
class CombinatorTracker {
 public:
  explicit CombinatorTracker(const ComplexSelector& selector) : selector_(&selector) {
    for (size_t i = 1; i < selector.compounds.size(); ++i) {
      uint64_t bit = uint64_t{1} << i;
      switch (selector.combinators[i - 1]) {
        case Combinator::kChild:
          after_parent_ |= bit;
          break;
        case Combinator::kDescendant:
          after_ancestor_ |= bit;
          break;
        case Combinator::kNextSibling:
          after_previous_ |= bit;
          break;
        case Combinator::kSubsequentSibling:
          after_earlier_ |= bit;
          break;
      }
    }
    levels_.emplace_back();  // the level of the document node
  }

  // Called once per node as the walk reaches it, after its earlier
  // siblings and its parent; returns whether `node` matches.
  bool Enter(const Node& node) {
    Level& level = levels_.back();
    uint64_t met = 0;
    if (node.kind == NodeKind::kElement) {
      uint64_t candidates = 1 | ((level.parent << 1) & after_parent_) | ((level.ancestors << 1) & after_ancestor_) |
                            ((level.previous << 1) & after_previous_) | ((level.earlier << 1) & after_earlier_);
      const std::vector<CompoundSelector>& compounds = selector_->compounds;
      for (size_t i = 0; i < compounds.size(); ++i) {
        if ((candidates >> i & 1) != 0 && MatchesCompound(compounds[i], node)) met |= uint64_t{1} << i;
      }
      level.previous = met;
      level.earlier |= met;
    }
    levels_.push_back(Level{met, levels_.back().ancestors | met, 0, 0});
    return (met >> (selector_->compounds.size() - 1) & 1) != 0;
  }

  // Called as the walk leaves `node` for good.
  void Leave(const Node&) { levels_.pop_back(); }

 private:
  // The children of one node, as far as the walk has seen them.
  struct Level {
    uint64_t parent = 0;     // `met` of the node (0 unless an element)
    uint64_t ancestors = 0;  // `met` of the node and its ancestors, together
    uint64_t previous = 0;   // `met` of the last element child seen
    uint64_t earlier = 0;    // `met` of every child seen, together
  };

  const ComplexSelector* selector_;
  // The compounds whose combinator on the left looks at the parent, any
  // ancestor, the previous element sibling, any earlier sibling.
  uint64_t after_parent_ = 0;
  uint64_t after_ancestor_ = 0;
  uint64_t after_previous_ = 0;
  uint64_t after_earlier_ = 0;
  std::vector<Level> levels_;
};

}  // namespace

base::Status Selector::Compile(std::string_view text, Selector* out) {
  std::vector<ComplexSelector> parsed;
  if (base::Status status = ParseSelectorList(text, &parsed); !status.ok()) return status;
  out->selectors_ = std::move(parsed);
  return base::Status::OK();
}

bool Selector::Matches(const Node& node) const {
  if (node.kind != NodeKind::kElement) return false;
  return std::any_of(selectors_.begin(), selectors_.end(),
                     [&node](const ComplexSelector& selector) { return MatchesComplex(selector, node); });
}

std::vector<const Node*> Selector::MatchAll(const Node& start) const {
  std::vector<const Node*> found;
  Walk(start, /*first_only=*/false, &found);
  return found;
}

const Node* Selector::MatchFirst(const Node& start) const {
  std::vector<const Node*> found;
  Walk(start, /*first_only=*/true, &found);
  return found.empty() ? nullptr : found.front();
}

void Selector::Walk(const Node& start, bool first_only, std::vector<const Node*>* out) const {
  std::vector<DescendantChainTracker> chains;
  std::vector<CombinatorTracker> others;
  bool needs_ancestors = false;
  for (const ComplexSelector& selector : selectors_) {
    if (IsDescendantChain(selector)) {
      chains.emplace_back(selector);
      needs_ancestors = needs_ancestors || selector.compounds.size() > 1;
    } else {
      others.emplace_back(selector);
    }
  }
  // Every tracker must see every node.
  auto enter = [&chains, &others](const Node& node) {
    bool matches = false;
    for (DescendantChainTracker& chain : chains) matches = chain.Enter(node) || matches;
    for (CombinatorTracker& other : others) matches = other.Enter(node) || matches;
    return matches;
  };
  auto leave = [&chains, &others](const Node& node) {
    for (DescendantChainTracker& chain : chains) chain.Leave(node);
    for (CombinatorTracker& other : others) other.Leave(node);
  };

  // What lies above `start` counts for combinators too: its ancestors,
  // entered top down and never left, and for sibling combinators the
  // earlier siblings of each of them and of `start` (entered and left at
  // once: what is below them does not count). Inside a template's
  // contents, only what lies above within them.
  if (needs_ancestors || !others.empty()) {
    std::vector<const Node*> path;
    for (const Node* node = &start; node != nullptr; node = node->parent) {
      path.push_back(node);
      if (node->parent != nullptr && IsTemplate(*node->parent)) break;  // the top of a template's contents
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      const Node& node = **it;
      if (!others.empty() && node.parent != nullptr) {
        for (const Node* sibling = node.parent->first_child; sibling != &node; sibling = sibling->next_sibling) {
          enter(*sibling);
          leave(*sibling);
        }
      }
      if (&node != &start) enter(node);
    }
  }

  const Node* node = &start;
  while (true) {
    if (enter(*node)) {
      out->push_back(node);
      if (first_only) return;
    }

    if (node->first_child != nullptr && !IsTemplate(*node)) {
      node = node->first_child;
      continue;
    }
    // Leave finished nodes upward until one has a next sibling.
    while (true) {
      leave(*node);
      if (node == &start) return;
      if (node->next_sibling != nullptr) {
        node = node->next_sibling;
        break;
      }
      node = node->parent;
    }
  }
}

}  // namespace css
