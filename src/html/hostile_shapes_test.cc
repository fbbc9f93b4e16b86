// Hostile shapes at full size, parsed once each: deep nesting of every kind,
// huge attribute lists, misnested and unclosed formatting elements, huge
// unclosed comments, scripts and textareas, a 20 MB page. The tree must have
// the shape the HTML standard gives (checked without recursion, as deep as it
// is); under ASan this also shows that building, walking and freeing such a
// tree stays within the stack and leaks nothing. How long they take is the
// benchmark's business (bench/parse_bench.cc), not this test's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "html/html.h"
#include "html/html_testing.h"

namespace {

using html::NodeKind;
using html_testing::Children;
using html_testing::FindElement;
using html_testing::LinksAreConsistent;

constexpr size_t kLevels = 100'000;

std::string Repeat(const std::string& piece, size_t n) {
  std::string text;
  text.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) text += piece;
  return text;
}

const html::Node& Body(const html::Document& doc) {
  const html::Node* body = FindElement(doc.root(), "body");
  EXPECT_NE(body, nullptr);
  return *body;
}

// The subtree's shape in one line, for small trees: elements by name with
// their children in parentheses, texts in quotes.
std::string Shape(const html::Node& n) {
  std::string out;
  for (const html::Node* c = n.first_child; c != nullptr; c = c->next_sibling) {
    if (!out.empty()) out += ",";
    if (c->kind == NodeKind::kText) {
      out += "\"";
      out += c->data;
      out += "\"";
      continue;
    }
    out += c->name;
    if (c->first_child != nullptr) out += "(" + Shape(*c) + ")";
  }
  return out;
}

// Follows first children from `top` while they are elements named by the
// repeating `names`; returns how many it passed and leaves `*bottom` at the
// last of them. Each of them but the last must have no other child.
size_t ChainDepth(const html::Node* top, const std::vector<std::string>& names, const html::Node** bottom) {
  size_t depth = 0;
  *bottom = nullptr;
  for (const html::Node* n = top;
       n != nullptr && n->kind == NodeKind::kElement && n->name == names[depth % names.size()]; n = n->first_child) {
    if (*bottom != nullptr && (*bottom)->first_child != (*bottom)->last_child) {
      ADD_FAILURE() << "level " << depth << " has more than one child";
      return depth;
    }
    *bottom = n;
    ++depth;
  }
  return depth;
}

TEST(HostileShapesTest, DeepForeignContentAndTablesGiveChainsAsDeepAsTheInput) {
  struct Case {
    const char* name;
    std::string open;                // repeated kLevels times, then "x"
    std::vector<std::string> chain;  // the elements each repetition nests
  } cases[] = {
      // Nested div and b: in parse_robustness_test.cc, on a small stack.
      {"svg (foreign)", "<svg>", {"svg"}},
      {"tables", "<table><tr><td>", {"table", "tbody", "tr", "td"}},
  };
  for (const Case& c : cases) {
    auto doc = html::Parse(Repeat(c.open, kLevels) + "x");
    const html::Node* bottom = nullptr;
    EXPECT_EQ(ChainDepth(Body(*doc).first_child, c.chain, &bottom), kLevels * c.chain.size()) << c.name;
    ASSERT_NE(bottom, nullptr) << c.name;
    EXPECT_EQ(Shape(*bottom), "\"x\"") << c.name;
    EXPECT_TRUE(LinksAreConsistent(doc->root())) << c.name;
  }
}

TEST(HostileShapesTest, UnclosedDistinctFormattingElementsNestAndKeepTheirAttributes) {
  std::string text;
  for (size_t i = 0; i < kLevels; ++i) text += "<b id=" + std::to_string(i) + ">x";
  auto doc = html::Parse(text);
  size_t depth = 0;
  for (const html::Node* b = Body(*doc).first_child; b != nullptr; b = b->last_child, ++depth) {
    ASSERT_TRUE(b->IsElement("b")) << depth;
    ASSERT_EQ(b->attributes.size(), 1u) << depth;
    ASSERT_EQ(b->attributes[0].value, std::to_string(depth));
    ASSERT_NE(b->first_child, nullptr) << depth;
    ASSERT_EQ(b->first_child->data, "x") << depth;
    if (b->first_child == b->last_child) {
      ++depth;
      break;
    }
  }
  EXPECT_EQ(depth, kLevels);
}

TEST(HostileShapesTest, AttributesAllKeptInOrderAndDuplicatesDropped) {
  constexpr size_t kAttributes = 200'000;
  std::string text = "<div";
  for (size_t i = 0; i < kAttributes; ++i) text += " a" + std::to_string(i) + "=" + std::to_string(i);
  // Every name again, in reverse order and with other values: all dropped.
  for (size_t i = kAttributes; i-- > 0;) text += " A" + std::to_string(i) + "=dup";
  auto doc = html::Parse(text + ">x</div>");
  const html::Node* div = FindElement(doc->root(), "div");
  ASSERT_NE(div, nullptr);
  ASSERT_EQ(div->attributes.size(), kAttributes);
  size_t i = 0;
  for (const html::Attribute& a : div->attributes) {
    ASSERT_EQ(a.key, "a" + std::to_string(i)) << i;
    ASSERT_EQ(a.value, std::to_string(i)) << i;
    ++i;
  }
}

// By hand, with the adoption agency algorithm: "</b>" finds no special
// element below b, so it pops i and b; "</i>" then finds i off the stack and
// only drops it from the list of active formatting elements. With text
// between, the i is reconstructed for "y" and closed by "</i>".
TEST(HostileShapesTest, MisnestedFormattingGivesTheStandardsShape) {
  EXPECT_EQ(Shape(Body(*html::Parse("<b><i></b></i><b><i></b></i>"))), "b(i),b(i)");
  EXPECT_EQ(Shape(Body(*html::Parse("<b><i>x</b>y</i>z"))), "b(i(\"x\")),i(\"y\"),\"z\"");

  for (const std::string& piece : {std::string("<b><i></b></i>"), std::string("<b><i>x</b>y</i>")}) {
    const bool with_text = piece.find('x') != std::string::npos;
    auto doc = html::Parse(Repeat(piece, kLevels));
    std::vector<const html::Node*> children = Children(Body(*doc));
    ASSERT_EQ(children.size(), with_text ? 2 * kLevels : kLevels) << piece;
    for (size_t i = 0; i < children.size(); ++i) {
      const std::string want = !with_text ? "i" : i % 2 == 0 ? "i(\"x\")" : "\"y\"";
      ASSERT_TRUE(children[i]->IsElement(with_text && i % 2 ? "i" : "b")) << piece << " #" << i;
      ASSERT_EQ(Shape(*children[i]), want) << piece << " #" << i;
    }
  }
}

// A select's DOM steps walk its options, or an option's ancestors, again for
// each option inserted; past a budget they stop, so these stay linear (a
// parse that never ends is this test's failure). Every option is kept, and
// the selectedcontent shows an option's text or, if the steps stopped just
// after it was emptied for the next option, nothing.
TEST(HostileShapesTest, SelectsWithManyOptionsKeepThemAll) {
  const std::string shapes[] = {
      "<select><button><selectedcontent></selectedcontent></button>" + Repeat("<option selected>x", kLevels),
      "<select><selectedcontent></selectedcontent>" + Repeat("<div>", kLevels) + Repeat("<option>x", kLevels),
  };
  for (const std::string& text : shapes) {
    auto doc = html::Parse(text);
    size_t options = 0;
    const html::Node* shown = nullptr;
    std::vector<const html::Node*> todo = {&doc->root()};
    while (!todo.empty()) {
      const html::Node* n = todo.back();
      todo.pop_back();
      options += n->IsElement("option");
      if (n->IsElement("selectedcontent")) shown = n;
      for (const html::Node* c = n->first_child; c != nullptr; c = c->next_sibling) todo.push_back(c);
    }
    EXPECT_EQ(options, kLevels) << text.substr(0, 60);
    ASSERT_NE(shown, nullptr);
    EXPECT_THAT(Shape(*shown), testing::AnyOf("\"x\"", "")) << text.substr(0, 60);
    EXPECT_TRUE(LinksAreConsistent(doc->root()));
  }
}

TEST(HostileShapesTest, UnclosedCommentScriptAndTextareaKeepAllTheirText) {
  constexpr size_t kCopies = 200'000;  // about 10 MB each
  struct Case {
    const char* name;
    std::string open;
    std::string piece;
    const char* parent;  // the element holding the comment or text
    NodeKind kind;
    std::string piece_in_tree;  // after character references
  } cases[] = {
      {"comment", "<p>before<!--", "a comment - with -- dashes <and> <!-- tags -!> ", "p", NodeKind::kComment,
       "a comment - with -- dashes <and> <!-- tags -!> "},
      {"script", "<script>", "if (a < b && c-- > d) { s = '<!--' + '</scr' + 'ipt>'; } // <script>\n", "script",
       NodeKind::kText, "if (a < b && c-- > d) { s = '<!--' + '</scr' + 'ipt>'; } // <script>\n"},
      {"textarea", "<form><textarea name=t>", "a <b>bold</b> &amp; &lt;text&gt; </textare\n", "textarea",
       NodeKind::kText, "a <b>bold</b> & <text> </textare\n"},
  };
  for (const Case& c : cases) {
    auto doc = html::Parse(c.open + Repeat(c.piece, kCopies));
    const html::Node* parent = FindElement(doc->root(), c.parent);
    ASSERT_NE(parent, nullptr) << c.name;
    const html::Node* node = parent->last_child;
    ASSERT_NE(node, nullptr) << c.name;
    EXPECT_EQ(node->kind, c.kind) << c.name;
    if (c.kind == NodeKind::kText) {
      EXPECT_EQ(parent->first_child, node) << c.name << ": one text node";
    }
    ASSERT_EQ(node->data.size(), c.piece_in_tree.size() * kCopies) << c.name;
    EXPECT_TRUE(node->data == Repeat(c.piece_in_tree, kCopies)) << c.name;
  }
}

TEST(HostileShapesTest, TwentyMegabytePage) {
  const std::string entry = "<div class=\"c\"><p>A paragraph &amp; <a href=\"/v?id=1&amp;p=2\">a link</a>.</p></div>\n";
  const size_t entries = (20u << 20) / entry.size();
  auto doc = html::Parse("<!DOCTYPE html><html><head><title>t</title></head><body>" + Repeat(entry, entries) +
                         "</body></html>");
  std::vector<const html::Node*> children = Children(Body(*doc));
  ASSERT_EQ(children.size(), 2 * entries);
  for (size_t i = 0; i < children.size(); i += 2) {
    ASSERT_EQ(Shape(*children[i]), "p(\"A paragraph & \",a(\"a link\"),\".\")") << i;
    ASSERT_EQ(children[i]->first_child->first_child->next_sibling->attributes[0].value, "/v?id=1&p=2") << i;
    ASSERT_EQ(children[i + 1]->data, "\n") << i;
  }
}

}  // namespace
