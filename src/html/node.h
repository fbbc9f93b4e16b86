#ifndef CLIPCOMB_HTML_NODE_H_
#define CLIPCOMB_HTML_NODE_H_

// Node is one node of a parsed document: a read-only view whose strings and
// links all live in the Document that owns it (see document.h). Nodes never
// change after parsing; they are freed with their Document, all at once.

#include <cstdint>
#include <span>
#include <string_view>

#include "html/tag.h"

namespace html {

enum class NodeKind : uint8_t { kDocument, kElement, kText, kComment, kDoctype };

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

struct Node {
  NodeKind kind = NodeKind::kDocument;
  // Element: its namespace.
  Namespace ns = Namespace::kHtml;
  // Element: its interned lower-case name, kUnknown for names not interned.
  Tag tag = Tag::kUnknown;

  // Element: the local name as the HTML standard makes it: lower case, but
  // for the SVG names it restores to camel case (foreignObject, clipPath).
  // Doctype: the doctype's name.
  std::string_view name;
  // Text and comment: the content, character references decoded.
  std::string_view data;
  // Element: attributes in source order, without duplicates. Names are lower
  // case except the SVG and MathML names the standard restores (viewBox,
  // definitionURL).
  std::span<const Attribute> attributes;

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

 private:
  friend class TreeBuilder;
  friend class Document;
  // The tree builder's bookkeeping while the document is parsed.
  uint32_t build_state_ = 0;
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
