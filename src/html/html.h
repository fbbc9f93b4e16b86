#ifndef CLIPCOMB_HTML_HTML_H_
#define CLIPCOMB_HTML_HTML_H_

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace html {

enum class NodeKind { kDocument, kElement, kText, kComment, kDoctype };

// One attribute of an element, in source order. `prefix` is "xlink", "xml" or
// "xmlns" for namespaced attributes of foreign content, else empty.
struct Attribute {
  std::string prefix;
  std::string key;
  std::string value;
};

// Node is one node of a parsed document: a read-only view that does not
// depend on the parser that built it. Nodes are owned by their Document and
// never change after parsing.
struct Node {
  NodeKind kind = NodeKind::kDocument;
  // Element: the tag name, lower case. Doctype: the doctype's name.
  std::string name;
  // Text and comment: the content, decoded.
  std::string data;
  // Element: attributes in source order, names lower case, values decoded.
  std::vector<Attribute> attributes;
  // Doctype: the identifiers, empty when absent.
  std::string public_id;
  std::string system_id;

  Node* parent = nullptr;
  Node* first_child = nullptr;
  Node* last_child = nullptr;
  Node* prev_sibling = nullptr;
  Node* next_sibling = nullptr;

  bool IsElement(std::string_view tag) const { return kind == NodeKind::kElement && name == tag; }
};

// Document owns a parsed tree. The root is always a document node; by the
// HTML tree-building rules it holds an html element with head and body, even
// for an empty or non-HTML text.
class Document {
 public:
  Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const Node& root() const { return nodes_.front(); }

  // Appends a new node of `kind` as the last child of `parent`; the tree
  // builder's only way to grow the tree.
  Node* Append(Node* parent, NodeKind kind);
  Node* mutable_root() { return &nodes_.front(); }

 private:
  std::deque<Node> nodes_;  // a deque keeps node addresses stable
};

// Parses `text` (all of its bytes, NUL bytes included) by the HTML standard's
// tree-building rules. Never fails on any input.
std::unique_ptr<Document> Parse(std::string_view text);

}  // namespace html

#endif  // CLIPCOMB_HTML_HTML_H_
