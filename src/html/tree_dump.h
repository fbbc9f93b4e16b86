#ifndef CLIPCOMB_HTML_TREE_DUMP_H_
#define CLIPCOMB_HTML_TREE_DUMP_H_

// The tree in html5lib's tree-construction dump format ("| " and two spaces
// per level; elements as <name>, <svg name> or <math name>; attributes
// sorted by name, one a line under their element; a template's content
// under "content"; a processing instruction as <?target data?>, or
// <?target?> without data). Used by the html5lib cases, our own tree cases and the
// differential check against a browser, which dumps its DOM the same way.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "html/html.h"

namespace html {

inline std::string DumpTree(const Node& root) {
  auto quoted = [](std::string_view s) { return "\"" + std::string(s) + "\""; };
  std::string out;
  auto line = [&](int depth, const std::string& text) {
    if (!out.empty()) out += '\n';
    out += "| " + std::string(2 * depth, ' ') + text;
  };
  // Each entry: a node and its depth; walked without recursion, for deep trees.
  std::vector<std::pair<const Node*, int>> todo;
  for (const Node* c = root.last_child; c != nullptr; c = c->prev_sibling) todo.push_back({c, 0});
  while (!todo.empty()) {
    auto [n, depth] = todo.back();
    todo.pop_back();
    int child_depth = depth + 1;
    switch (n->kind) {
      case NodeKind::kDocument:
        break;
      case NodeKind::kDoctype: {
        std::string text = "<!DOCTYPE " + std::string(n->name);
        if (!n->public_id().empty() || !n->system_id().empty()) {
          text += " " + quoted(n->public_id()) + " " + quoted(n->system_id());
        }
        line(depth, text + ">");
        break;
      }
      case NodeKind::kComment:
        line(depth, "<!-- " + std::string(n->data) + " -->");
        break;
      case NodeKind::kProcessingInstruction:
        line(depth, "<?" + std::string(n->name) + (n->data.empty() ? "" : " " + std::string(n->data)) + "?>");
        break;
      case NodeKind::kText:
        line(depth, quoted(n->data));
        break;
      case NodeKind::kElement: {
        const char* ns = n->ns == Namespace::kSvg ? "svg " : n->ns == Namespace::kMathml ? "math " : "";
        line(depth, "<" + std::string(ns) + std::string(n->name) + ">");
        std::vector<std::pair<std::string, std::string>> attributes;
        for (const Attribute& a : n->attributes) {
          std::string name = a.prefix.empty() ? std::string(a.key) : std::string(a.prefix) + " " + std::string(a.key);
          attributes.push_back({name, std::string(a.value)});
        }
        std::sort(attributes.begin(), attributes.end());
        for (const auto& [name, value] : attributes) line(depth + 1, name + "=" + quoted(value));
        if (n->IsHtml(Tag::kTemplate)) {
          line(depth + 1, "content");
          child_depth = depth + 2;
        }
        break;
      }
    }
    for (const Node* c = n->last_child; c != nullptr; c = c->prev_sibling) todo.push_back({c, child_depth});
  }
  return out;
}

}  // namespace html

#endif  // CLIPCOMB_HTML_TREE_DUMP_H_
