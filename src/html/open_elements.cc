/*
 * Keeps the stack of open elements together with lists of stack positions, by name and by
 * category, so that finding the deepest match means reading the end of a list instead of walking
 * the stack. The lists stay in ascending order, and whatever changes nodes_ must leave them in
 * step with it. Pushing, popping, removing and moving reach an element's lists through
 * ForEachIndex, while the queries at the end read the lists alone.
 */
#include "html/open_elements.h"

#include <algorithm>

#include "html/element_kinds.h"

namespace html {

using namespace kinds;

namespace {

// Foreign elements never get kModeElement, because this is asked only while the HTML table is
// filled.
bool IsModeElement(Tag tag) {
  switch (tag) {
    case T::kTd:
    case T::kTh:
    case T::kTr:
    case T::kTbody:
    case T::kThead:
    case T::kTfoot:
    case T::kCaption:
    case T::kColgroup:
    case T::kTable:
    case T::kTemplate:
    case T::kHead:
    case T::kBody:
    case T::kFrameset:
    case T::kHtml:
      return true;
    default:
      return false;
  }
}

}  // namespace

uint8_t OpenElements::Categories(const Node* element) {
  // HTML elements by table; the few special foreign ones by hand.
  static const std::array<uint8_t, static_cast<size_t>(Tag::kCount)> kHtmlCategories = [] {
    std::array<uint8_t, static_cast<size_t>(Tag::kCount)> table{};
    for (size_t i = 0; i < table.size(); ++i) {
      const Tag tag = static_cast<Tag>(i);
      uint8_t c = kHtmlElement;
      if (Has(tag, kScopeBoundary)) c |= kBoundary;
      if (Has(tag, kinds::kSpecial)) {
        c |= kSpecial;
        if (tag != T::kAddress && tag != T::kDiv && tag != T::kP) c |= kSpecialButAddressDivP;
      }
      if (IsModeElement(tag)) c |= kModeElement;
      table[i] = c;
    }
    return table;
  }();
  if (element->ns == Namespace::kHtml) return kHtmlCategories[static_cast<size_t>(element->tag)];
  // Special foreign elements are exactly the scope boundaries among them.
  return IsSpecial(element) ? kBoundary | kSpecial | kSpecialButAddressDivP : 0;
}

// Interned tags have a fixed list in an array; other names get a map entry, created here on first
// use.
std::vector<uint32_t>& OpenElements::NamedIndex(const Node* element) {
  const bool html = element->ns == Namespace::kHtml;
  if (element->tag != Tag::kUnknown) {
    return (html ? html_ : foreign_)[static_cast<size_t>(element->tag)];
  }
  return (html ? other_html_ : other_foreign_)[element->name];
}

// An element's tag, namespace and name must stay the same while it is on the stack, or its
// position would be taken out of other lists than it was put in.
template <class F>
void OpenElements::ForEachIndex(const Node* element, F f) {
  f(NamedIndex(element));
  const uint8_t categories = Categories(element);
  if (categories & kBoundary) f(boundaries_);
  if (categories & kSpecial) f(special_);
  if (categories & kSpecialButAddressDivP) f(special_but_address_div_p_);
  if (categories & kHtmlElement) f(html_elements_);
  if (categories & kModeElement) f(mode_elements_);
}

void OpenElements::Push(Node* element) {
  const auto position = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back(element);
  if (nodes_.size() > deepest_) deepest_ = nodes_.size();
  SetPosition(element, position);
  ForEachIndex(element, [position](std::vector<uint32_t>& index) { index.push_back(position); });
}

// The stack must not be empty. The top element holds the highest position, so it is the last entry
// in each of its lists.
Node* OpenElements::Pop() {
  Node* element = nodes_.back();
  nodes_.pop_back();
  ClearPosition(element);
  ForEachIndex(element, [](std::vector<uint32_t>& index) { index.pop_back(); });
  ForgetIfUnused(element);  // the maps keep only names that are open
  return element;
}

void OpenElements::Remove(size_t index) {
  const size_t one[] = {index};
  RemoveSome(one);
}

// The indexes must ascend without duplicates. Removing {1} from A B C D drops positions 1 to 3
// from the lists, moves C to 1 and D to 2, then lists those two again.
void OpenElements::RemoveSome(std::span<const size_t> sorted_indexes) {
  if (sorted_indexes.empty()) return;
  const size_t from = sorted_indexes.front();
  // Drop every position from `from` down from the indexes, compact the
  // stack, and index its moved part again.
  for (size_t i = from; i < nodes_.size(); ++i) {
    // The first visit to a list cuts all its positions from `from` on; later visits find nothing
    // left to erase.
    ForEachIndex(nodes_[i], [from](std::vector<uint32_t>& index) {
      index.erase(std::lower_bound(index.begin(), index.end(), static_cast<uint32_t>(from)), index.end());
    });
  }
  size_t out = from;
  size_t next = 0;
  for (size_t i = from; i < nodes_.size(); ++i) {
    if (next < sorted_indexes.size() && sorted_indexes[next] == i) {
      ClearPosition(nodes_[i]);
      // This may drop a name that a kept element further down still uses; indexing that element
      // again below recreates the entry.
      ForgetIfUnused(nodes_[i]);
      ++next;
      continue;
    }
    nodes_[out++] = nodes_[i];
  }
  nodes_.resize(out);
  for (size_t i = from; i < nodes_.size(); ++i) {
    const auto position = static_cast<uint32_t>(i);
    SetPosition(nodes_[i], i);
    ForEachIndex(nodes_[i], [position](std::vector<uint32_t>& index) { index.push_back(position); });
  }
}

void OpenElements::ForgetIfUnused(const Node* element) {
  if (element->tag != Tag::kUnknown) return;
  auto& map = element->ns == Namespace::kHtml ? other_html_ : other_foreign_;
  auto it = map.find(element->name);
  if (it != map.end() && it->second.empty()) map.erase(it);
}

// The position lists are left alone, so the new element must belong to the same ones as the old.
void OpenElements::Replace(size_t index, Node* element) {
  ClearPosition(nodes_[index]);
  nodes_[index] = element;
  SetPosition(element, index);
}

// Moves the elements after `from` up to `to` one place towards the root and puts `element` at
// `to`: with 1 and 3, A B C D becomes A C D B. The element must be of the same kind as the one at
// `from`, which it may replace.
void OpenElements::MoveDown(size_t from, size_t to, Node* element) {
  ClearPosition(nodes_[from]);
  for (size_t i = from; i < to; ++i) {
    nodes_[i] = nodes_[i + 1];
    SetPosition(nodes_[i], i);
  }
  nodes_[to] = element;
  SetPosition(element, to);
  // The range holds elements of the same kinds as before, in another order:
  // each index keeps as many positions in it, which are rewritten in place.
  std::vector<std::vector<uint32_t>*> touched;
  for (size_t i = from; i <= to; ++i) {
    ForEachIndex(nodes_[i], [&touched](std::vector<uint32_t>& index) {
      if (std::find(touched.begin(), touched.end(), &index) == touched.end()) touched.push_back(&index);
    });
  }
  for (std::vector<uint32_t>* index : touched) {
    // Walking the range in order keeps the list ascending. If a b at 1 moves below two i elements
    // at 2 and 3, the list of b goes from {1} to {3} and that of i from {2, 3} to {1, 2}.
    auto out = std::lower_bound(index->begin(), index->end(), static_cast<uint32_t>(from));
    for (size_t i = from; i <= to; ++i) {
      bool member = false;
      ForEachIndex(nodes_[i], [&](std::vector<uint32_t>& other) { member = member || &other == index; });
      if (member) *out++ = static_cast<uint32_t>(i);
    }
  }
}

size_t OpenElements::DeepestHtml(Tag tag, std::string_view name) const {
  if (tag != Tag::kUnknown) return DeepestHtml(tag);
  auto it = other_html_.find(name);
  return it == other_html_.end() ? kNone : Last(it->second);
}

size_t OpenElements::DeepestForeign(Tag tag, std::string_view lower_case_name) const {
  if (tag != Tag::kUnknown) return Last(foreign_[static_cast<size_t>(tag)]);
  auto it = other_foreign_.find(lower_case_name);
  return it == other_foreign_.end() ? kNone : Last(it->second);
}

// The search is strict: with special elements at 0, 2 and 5, index 2 gives 5 and index 5 gives
// kNone.
size_t OpenElements::NextSpecialAfter(size_t index) const {
  auto it = std::upper_bound(special_.begin(), special_.end(), static_cast<uint32_t>(index));
  return it == special_.end() ? kNone : *it;
}

bool OpenElements::AtOrBelowBoundary(size_t index, Scope scope) const {
  if (index == kNone) return false;
  // kNone as -1: no boundary at all.
  auto deeper = [](size_t a, size_t b) { return a == kNone ? b : b == kNone ? a : std::max(a, b); };
  size_t boundary = kNone;
  switch (scope) {
    case Scope::kDefault:
      boundary = Last(boundaries_);
      break;
    case Scope::kListItem:
      boundary = deeper(Last(boundaries_), deeper(DeepestHtml(T::kOl), DeepestHtml(T::kUl)));
      break;
    case Scope::kButton:
      boundary = deeper(Last(boundaries_), DeepestHtml(T::kButton));
      break;
    case Scope::kTable:
      boundary = deeper(DeepestHtml(T::kHtml), deeper(DeepestHtml(T::kTable), DeepestHtml(T::kTemplate)));
      break;
  }
  // An element that is itself the boundary counts as in scope: with the deepest boundary at 4,
  // index 4 passes and 3 does not.
  return boundary == kNone || index >= boundary;
}

}  // namespace html
