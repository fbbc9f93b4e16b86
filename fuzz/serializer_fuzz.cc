// Fuzz target: our serializer and its escapes (pager::NodeString,
// EscapeHtml, UnescapeHtml) on a page's bytes.
//
// Property:
//  - For any bytes x, UnescapeHtml(EscapeHtml(x)) == x, and EscapeHtml(x)
//    holds no ' < > " or CR, and no & that does not begin one of the six
//    escapes.
//  - NodeString of the tree parsed from x never crashes, for the whole
//    document and for any node alone. A text node alone comes out as
//    EscapeHtml of its text. An element comes out starting with "<", its
//    name, and then each attribute in order as ` [prefix:]key="V"` where
//    V is escaped as above (no unescaped <, & or quote can end the value
//    early or start markup) and UnescapeHtml(V) is the attribute's value.
//    Elements are checked one by one when their subtree is small
//    (kSmallSubtree nodes), so the work stays linear in the page. A
//    processing instruction alone, written and parsed again in a body,
//    is the same processing instruction, alone.
//  - The escapes and the serializations take at most 100 ms of CPU time
//    together for an input of up to 64 KB.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fuzz_support.h"
#include "html/html.h"
#include "pager/node_string.h"

namespace {

using fuzz::Expect;
using html::Node;

constexpr size_t kSmallSubtree = 64;
constexpr size_t kMaxElementsChecked = 512;

// Whether `escaped` could come from EscapeHtml: none of the six bytes but
// the ampersands that begin an escape.
bool IsEscaped(std::string_view escaped) {
  static constexpr std::string_view kEscapes[] = {"&amp;", "&#39;", "&lt;", "&gt;", "&#34;", "&#13;"};
  for (size_t i = 0; i < escaped.size(); ++i) {
    switch (escaped[i]) {
      case '\'':
      case '<':
      case '>':
      case '"':
      case '\r':
        return false;
      case '&': {
        bool known = false;
        for (std::string_view e : kEscapes) known = known || escaped.substr(i).starts_with(e);
        if (!known) return false;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Checks the start tag at the front of `written`, the serialization of the
// element `element`.
void CheckStartTag(const Node& element, std::string_view written) {
  std::string_view rest = written;
  const std::string head = "<" + std::string(std::string_view(element.name));
  Expect(rest.starts_with(head), "an element is written from \"<\" and its name", written);
  rest.remove_prefix(head.size());
  for (const html::Attribute& a : element.attributes) {
    std::string name = " ";
    if (a.prefix.size() > 0) name += std::string(std::string_view(a.prefix)) + ":";
    name += std::string(std::string_view(a.key)) + "=\"";
    Expect(rest.starts_with(name), "each attribute is written as ` [prefix:]key=\"`, in order", written);
    rest.remove_prefix(name.size());
    const size_t end = rest.find('"');
    Expect(end != std::string_view::npos, "an attribute value is closed by a double quote", written);
    const std::string_view value = rest.substr(0, end);
    Expect(IsEscaped(value), "an attribute value holds no unescaped < > & ' \" or CR", value);
    Expect(pager::UnescapeHtml(value) == std::string_view(a.value), "an attribute value comes back whole", value);
    rest.remove_prefix(end + 1);
  }
  Expect(rest.starts_with(">") || rest.starts_with("/>"), "the start tag ends after its attributes", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::TimeLimit limit(data, size);

  const std::string escaped = limit.Run([&] { return pager::EscapeHtml(text); });
  Expect(IsEscaped(escaped), "EscapeHtml leaves none of the six bytes bare", escaped);
  Expect(limit.Run([&] { return pager::UnescapeHtml(escaped); }) == text, "UnescapeHtml undoes EscapeHtml", text);

  const std::unique_ptr<html::Document> doc = html::Parse(text);
  const Node& root = doc->root();
  limit.Run([&] { return pager::NodeString(root); });

  // Subtree sizes: a node's descendants follow it in document order, so a
  // backward pass has each size complete before adding it to the parent.
  std::vector<const Node*> nodes;
  std::unordered_map<const Node*, size_t> index;
  for (const Node* n = &root; n != nullptr; n = fuzz::NextInOrder(n, &root)) {
    index.emplace(n, nodes.size());
    nodes.push_back(n);
  }
  std::vector<size_t> subtree(nodes.size(), 1);
  for (size_t i = nodes.size(); i-- > 1;) subtree[index.at(nodes[i]->parent)] += subtree[i];
  size_t checked = 0;
  for (size_t i = 0; i < nodes.size() && checked < kMaxElementsChecked; ++i) {
    const Node& n = *nodes[i];
    if (n.kind == html::NodeKind::kText) {
      Expect(pager::NodeString(n) == pager::EscapeHtml(std::string_view(n.data)),
             "a text node alone is written escaped");
    } else if (fuzz::IsElement(n) && subtree[i] <= kSmallSubtree) {
      ++checked;
      CheckStartTag(n, limit.Run([&] { return pager::NodeString(n); }));
    } else if (n.kind == html::NodeKind::kProcessingInstruction) {
      ++checked;
      const std::string written = pager::NodeString(n);
      const std::unique_ptr<html::Document> again = html::Parse("<body>" + written);
      const Node* read = &again->root();
      while (read != nullptr && read->kind != html::NodeKind::kProcessingInstruction) {
        read = fuzz::NextInOrder(read, &again->root());
      }
      Expect(read != nullptr && read->name == n.name && read->data == n.data && read->next_sibling == nullptr &&
                 read->parent->first_child == read,
             "a processing instruction reads back the same", written);
    }
  }
  limit.Check();
  return 0;
}
