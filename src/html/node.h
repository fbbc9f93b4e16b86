#ifndef CLIPCOMB_HTML_NODE_H_
#define CLIPCOMB_HTML_NODE_H_

// Node is one node of a parsed document: a read-only view whose strings and
// links all live in the Document that owns it (see document.h). Nodes never
// change after parsing; they are freed with their Document, all at once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "html/arena.h"
#include "html/tag.h"

namespace html {

enum class NodeKind : uint8_t { kDocument, kElement, kText, kComment, kDoctype, kProcessingInstruction };

// The namespace of an element.
enum class Namespace : uint8_t { kHtml, kSvg, kMathml };

// One attribute of an element, in source order. `prefix` is "xlink", "xml" or
// "xmlns" for the namespaced attributes of SVG and MathML elements (then `key`
// is the local name: "href" of xlink:href), else empty.
struct Attribute {
  std::string_view prefix;
  std::string_view key;
  std::string_view value;
};

// AttributeList is an element's attributes: a count and an array in the
// Document's arena, read as Attribute values. Eight bytes in a Node.
class AttributeList {
 public:
  // How one attribute is kept (32 bytes; a value is at most 4 GiB - 1).
  struct Entry {
    std::string_view key;
    const char* value_data;
    uint32_t value_size;
    uint8_t prefix;  // an index into kPrefixes

    Attribute Get() const { return {kPrefixes[prefix], key, {value_data, value_size}}; }
  };
  static constexpr std::string_view kPrefixes[] = {"", "xlink", "xml", "xmlns"};

  class Iterator {
   public:
    using value_type = Attribute;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    explicit Iterator(const Entry* entry) : entry_(entry) {}
    Attribute operator*() const { return entry_->Get(); }
    Iterator& operator++() {
      ++entry_;
      return *this;
    }
    Iterator operator++(int) { return Iterator(entry_++); }
    bool operator==(const Iterator&) const = default;

   private:
    const Entry* entry_ = nullptr;
  };

  AttributeList() = default;

  Iterator begin() const { return Iterator(entries()); }
  Iterator end() const { return Iterator(entries() + size()); }
  size_t size() const { return header_ == nullptr ? 0 : header_->size; }
  bool empty() const { return size() == 0; }
  Attribute operator[](size_t i) const { return entries()[i].Get(); }

  // A list of `size` entries in `arena`, to be filled in through `*entries`
  // (each one constructed before the list is read).
  static AttributeList Allocate(Arena& arena, size_t size, Entry** entries);
  // A list holding `attributes` (their strings are not copied); for trees
  // made by hand.
  static AttributeList Make(Arena& arena, std::span<const Attribute> attributes);

 private:
  struct alignas(8) Header {
    size_t size;
  };
  const Entry* entries() const { return header_ == nullptr ? nullptr : reinterpret_cast<const Entry*>(header_ + 1); }

  const Header* header_ = nullptr;
};

struct Node {
  NodeKind kind = NodeKind::kDocument;
  // Element: its namespace.
  Namespace ns = Namespace::kHtml;
  // Element: its interned lower-case name, kUnknown for names not interned.
  Tag tag = Tag::kUnknown;

 private:
  friend class OpenElements;
  friend class FormattingList;
  // The tree builder's bookkeeping while the document is parsed (the
  // element's place on the stack of open elements, whether it is in the
  // list of active formatting elements); kept here, where it fills what
  // would be padding.
  uint32_t build_state_ = 0;

 public:
  // Element: the local name as the HTML standard makes it: lower case, but
  // for the SVG names it restores to camel case (foreignObject, clipPath).
  // Doctype: the doctype's name. Processing instruction (<?target data>):
  // the target, case kept.
  std::string_view name;
  // Text and comment: the content, character references decoded.
  // Processing instruction: the data, as written (never holding '>').
  std::string_view data;
  // Element: attributes in source order, without duplicates. Names are lower
  // case except the SVG and MathML names the standard restores (viewBox,
  // definitionURL).
  AttributeList attributes;

  Node* parent = nullptr;
  // The children of an HTML template element are its template contents.
  Node* first_child = nullptr;
  Node* last_child = nullptr;
  Node* prev_sibling = nullptr;
  Node* next_sibling = nullptr;

  // An element named `tag_name`, in any namespace.
  bool IsElement(std::string_view tag_name) const { return kind == NodeKind::kElement && name == tag_name; }
  // An HTML element with this tag.
  bool IsHtml(Tag t) const { return kind == NodeKind::kElement && ns == Namespace::kHtml && tag == t; }

  // Doctype: the identifiers, empty when absent; empty for other kinds.
  std::string_view public_id() const;
  std::string_view system_id() const;
};

// A doctype node: a Node with its two identifiers.
struct DoctypeNode : Node {
  std::string_view public_id_value;
  std::string_view system_id_value;
};

inline std::string_view Node::public_id() const {
  return kind == NodeKind::kDoctype ? static_cast<const DoctypeNode*>(this)->public_id_value : std::string_view();
}
inline std::string_view Node::system_id() const {
  return kind == NodeKind::kDoctype ? static_cast<const DoctypeNode*>(this)->system_id_value : std::string_view();
}

}  // namespace html

#endif  // CLIPCOMB_HTML_NODE_H_
