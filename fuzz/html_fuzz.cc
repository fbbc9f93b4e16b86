// Fuzz target: the HTML parser, html::Parse, on a page's bytes.
//
// Property: any bytes (NUL bytes and invalid UTF-8 included) parse, without
// a crash, a sanitizer report or a leak, into a tree that
//  - is linked consistently: every child's parent is the node that lists
//    it, previous/next siblings mirror each other, first and last child
//    are the ends of the list, and only the root is a document node;
//  - has the shape the tree-building rules always give a whole document:
//    the root's only element child is html, whose element children are
//    head and then body, or head, frameset and then noframes and formatting
//    elements in any number (a noframes after the frameset goes into html,
//    and so does a formatting element left open before the frameset took
//    the body's place, reopened by white space after it);
//  - names every element, and holds no element with two attributes of the
//    same prefix and name;
// and parsing plus freeing the tree takes at most 100 ms of CPU time for
// an input of up to 64 KB.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fuzz_support.h"
#include "html/html.h"

namespace {

using fuzz::Expect;
using html::Node;
using html::NodeKind;

void CheckLinks(const Node& root, size_t input_size) {
  Expect(root.kind == NodeKind::kDocument && root.parent == nullptr, "the root is a parentless document node");
  // More nodes than this means a cycle: even the formatting elements that
  // the tree builder recreates cannot add this many per byte.
  const size_t node_limit = 64 * input_size + 64;
  size_t nodes = 0;
  for (const Node* n = &root; n != nullptr; n = fuzz::NextInOrder(n, &root)) {
    Expect(++nodes <= node_limit, "the tree is finite (no cycle through the links)");
    Expect(n == &root || n->kind != NodeKind::kDocument, "only the root is a document node");
    const Node* previous = nullptr;
    for (const Node* child = n->first_child; child != nullptr; child = child->next_sibling) {
      Expect(child->parent == n, "a child's parent is the node that lists it");
      Expect(child->prev_sibling == previous, "previous and next siblings mirror each other");
      previous = child;
    }
    Expect(n->last_child == previous, "last_child ends the list of children");
  }
}

// Whether `names` (each followed by a space) are head, frameset and then
// only noframes and formatting elements.
bool AfterFramesetOnlyNoframesAndFormatting(std::string_view names) {
  constexpr std::string_view kStart = "head frameset ";
  if (!names.starts_with(kStart)) return false;
  names.remove_prefix(kStart.size());
  static const std::unordered_set<std::string_view> kAllowed = {
      "noframes", "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"};
  while (!names.empty()) {
    const size_t space = names.find(' ');
    if (!kAllowed.contains(names.substr(0, space))) return false;
    names.remove_prefix(space + 1);
  }
  return true;
}

void CheckShape(const Node& root) {
  const Node* html_element = nullptr;
  for (const Node* child = root.first_child; child != nullptr; child = child->next_sibling) {
    if (!fuzz::IsElement(*child)) continue;
    Expect(html_element == nullptr, "the document has one element child");
    html_element = child;
  }
  Expect(html_element != nullptr && html_element->name == std::string_view("html"),
         "the document's element child is html");
  std::string names;
  for (const Node* child = html_element->first_child; child != nullptr; child = child->next_sibling) {
    if (!fuzz::IsElement(*child)) continue;
    names += std::string_view(child->name);
    names += ' ';
  }
  Expect(names == "head body " || AfterFramesetOnlyNoframesAndFormatting(names),
         "html holds head and then body, or head, frameset, noframes and formatting elements", names);
}

void CheckElements(const Node& root) {
  std::unordered_set<std::string> seen;
  for (const Node* n = &root; n != nullptr; n = fuzz::NextInOrder(n, &root)) {
    if (!fuzz::IsElement(*n)) continue;
    Expect(n->name.size() > 0, "every element has a name");
    seen.clear();
    for (const html::Attribute& a : n->attributes) {
      std::string id = std::string(std::string_view(a.prefix)) + ':' + std::string(std::string_view(a.key));
      Expect(seen.insert(id).second, "an element holds each attribute name once", id);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::TimeLimit limit(data, size);
  std::unique_ptr<html::Document> doc = limit.Run([&] { return html::Parse(text); });
  Expect(doc != nullptr, "Parse gives a document");
  CheckLinks(doc->root(), size);
  CheckShape(doc->root());
  CheckElements(doc->root());
  limit.Run([&] { doc.reset(); });
  limit.Check();
  return 0;
}
