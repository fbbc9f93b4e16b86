#ifndef CLIPCOMB_HTML_HTML_TESTING_H_
#define CLIPCOMB_HTML_HTML_TESTING_H_

// Small helpers for tests that look into a tree: finding an element, checking
// the links, and building odd trees by hand.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/html.h"

namespace html_testing {

// The node after `n` in document order within the subtree of `root`, or null.
inline const html::Node* NextInOrder(const html::Node* n, const html::Node* root) {
  if (n->first_child != nullptr) return n->first_child;
  while (n != root) {
    if (n->next_sibling != nullptr) return n->next_sibling;
    n = n->parent;
  }
  return nullptr;
}

// The first element named `tag` under `root` (itself included) in document
// order, or null.
inline const html::Node* FindElement(const html::Node& root, std::string_view tag) {
  for (const html::Node* n = &root; n != nullptr; n = NextInOrder(n, &root)) {
    if (n->IsElement(tag)) return n;
  }
  return nullptr;
}

// The children of `n`, first to last.
inline std::vector<const html::Node*> Children(const html::Node& n) {
  std::vector<const html::Node*> out;
  for (const html::Node* c = n.first_child; c != nullptr; c = c->next_sibling) out.push_back(c);
  return out;
}

// Checks that every link in the tree under `root` agrees with the others:
// each child names its parent, siblings point at each other, and a parent's
// first and last child are the ends of its child list. Iterative, for deep
// trees.
inline testing::AssertionResult LinksAreConsistent(const html::Node& root) {
  if (root.parent != nullptr || root.prev_sibling != nullptr || root.next_sibling != nullptr) {
    return testing::AssertionFailure() << "root has a parent or siblings";
  }
  for (const html::Node* n = &root; n != nullptr; n = NextInOrder(n, &root)) {
    if ((n->first_child == nullptr) != (n->last_child == nullptr)) {
      return testing::AssertionFailure() << "first and last child disagree under " << n->name;
    }
    if (n->first_child != nullptr && n->kind != html::NodeKind::kElement && n->kind != html::NodeKind::kDocument) {
      return testing::AssertionFailure() << "a leaf node has children: " << n->data;
    }
    const html::Node* previous = nullptr;
    for (const html::Node* c = n->first_child; c != nullptr; c = c->next_sibling) {
      if (c->parent != n) return testing::AssertionFailure() << "wrong parent under " << n->name;
      if (c->prev_sibling != previous) return testing::AssertionFailure() << "wrong prev_sibling under " << n->name;
      previous = c;
    }
    if (n->last_child != previous) return testing::AssertionFailure() << "wrong last_child of " << n->name;
  }
  return testing::AssertionSuccess();
}

// A tree built node by node, for shapes no parse gives. Owns its nodes and
// attribute arrays; names and text must outlive it (string literals do).
class HandTree {
 public:
  HandTree() : arena_(std::make_unique<html::Arena>()) { nodes_.emplace_back(); }
  HandTree(HandTree&&) = default;
  HandTree& operator=(HandTree&&) = default;

  html::Node* root() { return &nodes_.front(); }

  html::Node* Element(html::Node* parent, std::string_view name, std::vector<html::Attribute> attributes = {}) {
    html::Node* node = Append(parent, html::NodeKind::kElement);
    node->name = name;
    node->tag = html::LookupTag(name);
    node->attributes = html::AttributeList::Make(*arena_, attributes);
    return node;
  }
  html::Node* Leaf(html::Node* parent, html::NodeKind kind, std::string_view data) {
    html::Node* node = Append(parent, kind);
    node->data = data;
    return node;
  }

 private:
  html::Node* Append(html::Node* parent, html::NodeKind kind) {
    html::Node& node = nodes_.emplace_back();
    node.kind = kind;
    node.parent = parent;
    node.prev_sibling = parent->last_child;
    (parent->last_child != nullptr ? parent->last_child->next_sibling : parent->first_child) = &node;
    parent->last_child = &node;
    return &node;
  }

  std::deque<html::Node> nodes_;        // a deque keeps node addresses stable
  std::unique_ptr<html::Arena> arena_;  // the attribute lists
};

}  // namespace html_testing

#endif  // CLIPCOMB_HTML_HTML_TESTING_H_
