// Fuzz target: the selector engine, css::Selector, on any selector text and
// any page.
//
// Property:
//  - Compile of any text either succeeds or fails with the documented
//    message `selector "TEXT": POSITION: REASON` (TEXT the text verbatim,
//    POSITION a byte count from 1 to the text's length + 1, REASON not
//    empty), and a failure leaves the output selector as it was.
//  - A compiled selector run on the tree parsed from the rest of the input
//    never crashes. For the root and for one other start node, MatchAll
//    gives each node of the start's subtree (a template's contents are no
//    part of it, as no part of the document) that Matches accepts, and no
//    other, each once, in document order; MatchFirst gives the first of
//    them, or null when there is none. (On trees of more than
//    kExactCheckLimit nodes only order, repeats and MatchFirst are
//    checked, to keep the brute-force reference fast.)
//  - Compile, MatchAll and MatchFirst take at most 100 ms of CPU time
//    together for an input of up to 64 KB.
//
// Input: the selector text (FuzzedDataProvider's random-length string:
// ends at a backslash followed by another byte; two backslashes are one),
// then the page.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "css/selector.h"
#include "fuzz_support.h"
#include "html/html.h"

namespace {

using fuzz::Expect;
using html::Node;

constexpr size_t kExactCheckLimit = 5000;

void CheckErrorForm(const std::string& text, const std::string& message) {
  const std::string head = "selector \"" + text + "\": ";
  Expect(message.starts_with(head), "a compile error begins with selector \"TEXT\": ", message);
  std::string_view rest = std::string_view(message).substr(head.size());
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  Expect(digits > 0 && digits < 10, "a compile error gives a position", message);
  const size_t position = std::stoul(std::string(rest.substr(0, digits)));
  Expect(position >= 1 && position <= text.size() + 1, "the error position lies within the text + 1", message);
  rest.remove_prefix(digits);
  Expect(rest.starts_with(": ") && rest.size() > 2, "a compile error ends with \": REASON\"", message);
}

// The node after `n` in document order within the subtree of `root`, not
// entering a template's contents, or null.
const Node* NextInDocument(const Node* n, const Node* root) {
  if (n->first_child != nullptr && !n->IsHtml(html::Tag::kTemplate)) return n->first_child;
  while (n != root) {
    if (n->next_sibling != nullptr) return n->next_sibling;
    n = n->parent;
  }
  return nullptr;
}

// The nodes of the subtree of `start` in document order.
std::vector<const Node*> Subtree(const Node& start) {
  std::vector<const Node*> nodes;
  for (const Node* n = &start; n != nullptr; n = NextInDocument(n, &start)) nodes.push_back(n);
  return nodes;
}

void CheckMatches(const css::Selector& selector, const Node& start, fuzz::TimeLimit* limit) {
  const std::vector<const Node*> found = limit->Run([&] { return selector.MatchAll(start); });
  const Node* first = limit->Run([&] { return selector.MatchFirst(start); });
  Expect(first == (found.empty() ? nullptr : found.front()), "MatchFirst is the first of MatchAll");

  const std::vector<const Node*> subtree = Subtree(start);
  std::unordered_map<const Node*, size_t> order;
  for (size_t i = 0; i < subtree.size(); ++i) order.emplace(subtree[i], i);
  size_t previous = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    auto at = order.find(found[i]);
    Expect(at != order.end(), "MatchAll gives only nodes of the start's subtree");
    Expect(i == 0 || at->second > previous, "MatchAll is in document order, without repeats");
    previous = at->second;
    Expect(fuzz::IsElement(*found[i]), "only elements match");
  }
  if (subtree.size() > kExactCheckLimit) return;
  std::vector<const Node*> expected;
  for (const Node* n : subtree) {
    if (selector.Matches(*n)) expected.push_back(n);
  }
  Expect(found == expected, "MatchAll gives exactly the nodes that Matches accepts");
}

size_t CountElements(const Node& root) {
  size_t count = 0;
  for (const Node* n = &root; n != nullptr; n = NextInDocument(n, &root)) count += fuzz::IsElement(*n);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string text = provider.ConsumeRandomLengthString();
  const std::string page = provider.ConsumeRemainingBytesAsString();
  fuzz::TimeLimit limit(data, size);

  css::Selector selector;
  Expect(css::Selector::Compile("*", &selector).ok(), "the universal selector compiles");
  const base::Status status = limit.Run([&] { return css::Selector::Compile(text, &selector); });
  const std::unique_ptr<html::Document> doc = html::Parse(page);
  const Node& root = doc->root();
  if (!status.ok()) {
    CheckErrorForm(text, status.message());
    Expect(limit.Run([&] { return selector.MatchAll(root); }).size() == CountElements(root),
           "a failed compile leaves the selector as it was");
    limit.Check();
    return 0;
  }

  CheckMatches(selector, root, &limit);
  // Another start: combinators may look above it, matches may not.
  const std::vector<const Node*> nodes = Subtree(root);
  CheckMatches(selector, *nodes[(text.size() * 7919 + page.size()) % nodes.size()], &limit);
  limit.Check();
  return 0;
}
