#ifndef CLIPCOMB_HTML_OPEN_ELEMENTS_H_
#define CLIPCOMB_HTML_OPEN_ELEMENTS_H_

// OpenElements is the tree builder's stack of open elements, with indexes
// that answer its questions without walking the stack: where the deepest
// element of a name is, where the deepest scope boundary or special element
// is. Each index is a sorted list of stack positions, so pushing and popping
// cost a few appends; changes in the middle of the stack (the adoption agency
// algorithm, a closed form) rewrite only the positions that moved.
//
// Every element's position is kept in the element itself (Node::build_state_),
// so "is it open, and where" is one read. Not thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/node.h"
#include "html/tag.h"

namespace html {

class OpenElements {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  // The standard's scopes of "has an element in scope".
  enum class Scope : uint8_t { kDefault, kListItem, kButton, kTable };

  OpenElements() = default;
  OpenElements(const OpenElements&) = delete;
  OpenElements& operator=(const OpenElements&) = delete;

  size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  // The largest size() so far.
  size_t deepest() const { return deepest_; }
  Node* operator[](size_t i) const { return nodes_[i]; }
  Node* back() const { return nodes_.back(); }

  void Push(Node* element);
  // Pops the current node and returns it.
  Node* Pop();
  // Takes out the element at `index`, or those at `sorted_indexes`; those
  // below move up.
  void Remove(size_t index);
  void RemoveSome(std::span<const size_t> sorted_indexes);
  // Puts `element`, of the same namespace and tag, where `index` is.
  void Replace(size_t index, Node* element);
  // The adoption agency's move: takes out the element at `from` and puts
  // `element` (of the same namespace and tag) at `to` > `from`, after those
  // that were between them.
  void MoveDown(size_t from, size_t to, Node* element);

  // Where `element` is on the stack, or kNone.
  static size_t IndexOf(const Node* element) {
    const uint32_t position = element->build_state_ & kPositionMask;
    return position == 0 ? kNone : position - 1;
  }
  static bool Contains(const Node* element) { return IndexOf(element) != kNone; }

  // HTML elements with this tag on the stack.
  size_t Count(Tag tag) const { return html_[static_cast<size_t>(tag)].size(); }

  // "Has an HTML element with this tag in scope", and the same for a node.
  bool HasInScope(Tag tag, Scope scope) const { return AtOrBelowBoundary(DeepestHtml(tag), scope); }
  bool HasNodeInScope(const Node* element, Scope scope) const { return AtOrBelowBoundary(IndexOf(element), scope); }

  // The position of the deepest HTML element with this tag (a name that has
  // no tag is given by `name`), or kNone.
  size_t DeepestHtml(Tag tag) const { return Last(html_[static_cast<size_t>(tag)]); }
  size_t DeepestHtml(Tag tag, std::string_view name) const;
  // The same among SVG and MathML elements, by lower-case name.
  size_t DeepestForeign(Tag tag, std::string_view lower_case_name) const;
  // The deepest element of the standard's "special" category, of it but for
  // address, div and p, any HTML element, any element that decides the
  // insertion mode when it is reset (table parts, template, head, body,
  // frameset, html); kNone when there is none.
  size_t DeepestSpecial() const { return Last(special_); }
  size_t DeepestSpecialButAddressDivP() const { return Last(special_but_address_div_p_); }
  size_t DeepestHtmlElement() const { return Last(html_elements_); }
  size_t DeepestModeElement() const { return Last(mode_elements_); }
  // The first special element below `index`, or kNone.
  size_t NextSpecialAfter(size_t index) const;

 private:
  friend class FormattingList;
  static constexpr uint32_t kPositionMask = 0x7FFFFFFF;

  // The categories with an index, as bits.
  enum : uint8_t {
    kBoundary = 1,  // ends the default scope
    kSpecial = 2,
    kSpecialButAddressDivP = 4,
    kHtmlElement = 8,
    kModeElement = 16,
  };
  static uint8_t Categories(const Node* element);

  static size_t Last(const std::vector<uint32_t>& positions) { return positions.empty() ? kNone : positions.back(); }
  static void SetPosition(Node* element, size_t index) {
    element->build_state_ = (element->build_state_ & ~kPositionMask) | static_cast<uint32_t>(index + 1);
  }
  static void ClearPosition(Node* element) { element->build_state_ &= ~kPositionMask; }

  bool AtOrBelowBoundary(size_t index, Scope scope) const;
  std::vector<uint32_t>& NamedIndex(const Node* element);
  // Calls `f` on every index list `element` is in.
  template <class F>
  void ForEachIndex(const Node* element, F f);
  // Drops the map entry of a name no element on the stack has any more.
  void ForgetIfUnused(const Node* element);

  std::vector<Node*> nodes_;
  size_t deepest_ = 0;
  std::array<std::vector<uint32_t>, static_cast<size_t>(Tag::kCount)> html_;
  std::array<std::vector<uint32_t>, static_cast<size_t>(Tag::kCount)> foreign_;
  // Elements whose name has no tag, by name.
  std::unordered_map<std::string_view, std::vector<uint32_t>> other_html_;
  std::unordered_map<std::string_view, std::vector<uint32_t>> other_foreign_;
  std::vector<uint32_t> boundaries_;
  std::vector<uint32_t> special_;
  std::vector<uint32_t> special_but_address_div_p_;
  std::vector<uint32_t> html_elements_;
  std::vector<uint32_t> mode_elements_;
};

}  // namespace html

#endif  // CLIPCOMB_HTML_OPEN_ELEMENTS_H_
