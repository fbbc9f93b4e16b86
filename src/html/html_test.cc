// What the rest of the program relies on in the tree html::Parse builds:
// names as the standard makes them, namespaces, decoded values, source order,
// namespace prefixes, bytes kept as they are, the document's fixed shape and
// consistent links.

#include "html/html.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "html/html_testing.h"

namespace {

using html::NodeKind;
using html_testing::Children;
using html_testing::FindElement;
using html_testing::LinksAreConsistent;
using testing::ElementsAre;

// The subtree's shape in one line: elements by name with their children in
// parentheses, other nodes as #text, #comment, !doctype and ?target.
std::string Shape(const html::Node& n) {
  std::string out;
  switch (n.kind) {
    case NodeKind::kDocument:
      out = "#document";
      break;
    case NodeKind::kElement:
      out = n.name;
      break;
    case NodeKind::kText:
      return "#text";
    case NodeKind::kComment:
      return "#comment";
    case NodeKind::kDoctype:
      return "!doctype";
    case NodeKind::kProcessingInstruction:
      return "?" + std::string(n.name);
  }
  if (n.first_child == nullptr) return out;
  out += "(";
  for (const html::Node* c = n.first_child; c != nullptr; c = c->next_sibling) {
    if (c != n.first_child) out += ",";
    out += Shape(*c);
  }
  return out + ")";
}

using AttributeTuple = std::tuple<std::string, std::string, std::string>;  // prefix, key, value

std::vector<AttributeTuple> AttributesOf(const html::Node* n) {
  std::vector<AttributeTuple> out;
  if (n == nullptr) return out;
  for (const html::Attribute& a : n->attributes) out.emplace_back(a.prefix, a.key, a.value);
  return out;
}

// The text of the first child of the first `tag` element, or "(none)".
std::string FirstText(const std::string& source, const char* tag) {
  auto doc = html::Parse(source);
  const html::Node* element = FindElement(doc->root(), tag);
  if (element == nullptr || element->first_child == nullptr) return "(none)";
  return std::string(element->first_child->data);
}

// HTML names are lower-cased in ASCII only; SVG and MathML names get back the
// camel case the standard lists for them.
TEST(HtmlTreeTest, NamesAndNamespaces) {
  struct Case {
    std::string source;
    const char* tag;  // the name we expect, used to find the element
    html::Namespace ns;
    std::vector<std::string> keys;
  };
  using html::Namespace;
  const Case cases[] = {
      {"<DIV ID=a CLASS=b>", "div", Namespace::kHtml, {"id", "class"}},
      {"<Foo-Bar Data-X=1>", "foo-bar", Namespace::kHtml, {"data-x"}},  // unknown: named from the source tag
      {"<X-\xC3\x84Q \xC3\x84TTR=1>", "x-\xC3\x84q", Namespace::kHtml, {"\xC3\x84ttr"}},  // Ä stays as it is
      {"<svg viewBox='0 0 1 1' ViewTarget=x>", "svg", Namespace::kSvg, {"viewBox", "viewTarget"}},
      {"<svg><clipPath/>", "clipPath", Namespace::kSvg, {}},
      {"<svg><FOREIGNOBJECT>", "foreignObject", Namespace::kSvg, {}},
      {"<svg><Unknown-Thing>", "unknown-thing", Namespace::kSvg, {}},
      {"<math definitionURL=x>", "math", Namespace::kMathml, {"definitionURL"}},
      {"<math><mi><b>", "b", Namespace::kHtml, {}},  // an integration point leads back to HTML
      {"<svg><desc><clippath>", "clippath", Namespace::kHtml, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = html::Parse(c.source);
    const html::Node* element = FindElement(doc->root(), c.tag);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->ns, c.ns);
    std::vector<std::string> keys;
    for (const html::Attribute& a : element->attributes) keys.emplace_back(a.key);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(HtmlTreeTest, AttributesKeepSourceOrderDecodedValuesAndForeignPrefixes) {
  struct Case {
    std::string source;
    const char* tag;
    std::vector<AttributeTuple> attributes;
  };
  const Case cases[] = {
      {"<a b=1 a=2 c>", "a", {{"", "b", "1"}, {"", "a", "2"}, {"", "c", ""}}},
      {"<a title=\"Fish &amp; Chips &lt;3 &#39;q&#39; &eacute; &notanentity;\">",
       "a",
       {{"", "title", "Fish & Chips <3 'q' \xC3\xA9 &notanentity;"}}},
      {"<a title=\"a\r\nb\rc\">", "a", {{"", "title", "a\nb\nc"}}},
      // A later duplicate is dropped: the first one wins.
      {"<a x=1 X=2 x=3>", "a", {{"", "x", "1"}}},
      {"<svg><a xlink:href=\"/x\" xml:lang=\"en\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" class=\"c\">",
       "a",
       {{"xlink", "href", "/x"},
        {"xml", "lang", "en"},
        {"xmlns", "xlink", "http://www.w3.org/1999/xlink"},
        {"", "class", "c"}}},
      // A bare xmlns has no prefix to carry; an upper-case one is still xlink.
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" XLINK:HREF=\"/y\">",
       "svg",
       {{"", "xmlns", "http://www.w3.org/2000/svg"}, {"xlink", "href", "/y"}}},
      {"<math><mi xlink:href=\"/m\">", "mi", {{"xlink", "href", "/m"}}},
      // Outside foreign content the colon is just part of the name.
      {"<a xlink:href=\"/x\" xml:lang=\"en\">", "a", {{"", "xlink:href", "/x"}, {"", "xml:lang", "en"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = html::Parse(c.source);
    EXPECT_EQ(AttributesOf(FindElement(doc->root(), c.tag)), c.attributes);
  }
}

TEST(HtmlTreeTest, TextIsDecodedWithLineBreaksMadeLf) {
  EXPECT_EQ(FirstText("<p>a\r\nb\rc\n</p>", "p"), "a\nb\nc\n");
  EXPECT_EQ(FirstText("<p>Fish &amp; Chips &lt;3&gt; &quot;</p>", "p"), "Fish & Chips <3> \"");
  EXPECT_EQ(FirstText("<script>a &amp; b\r\n</script>", "script"), "a &amp; b\n");  // raw text
  EXPECT_EQ(FirstText("<textarea>\r\nx</textarea>", "textarea"), "x");              // first newline dropped
  // A comment's text is kept as written, references and all.
  auto doc = html::Parse("<p><!--a &amp; b\r\n--></p>");
  EXPECT_EQ(FindElement(doc->root(), "p")->first_child->kind, NodeKind::kComment);
  EXPECT_EQ(FindElement(doc->root(), "p")->first_child->data, "a &amp; b\n");
}

TEST(HtmlTreeTest, DocumentShapes) {
  struct Case {
    std::string source;
    std::string shape;
  };
  const Case cases[] = {
      {"", "#document(html(head,body))"},
      {"just words, no markup", "#document(html(head,body(#text)))"},
      {"<p>a</p> <p>b</p>", "#document(html(head,body(p(#text),#text,p(#text))))"},
      {"<template><p>x</p></template>", "#document(html(head(template(p(#text))),body))"},
      {"<svg><![CDATA[a<b]]></svg>", "#document(html(head,body(svg(#text))))"},
      {"<p><![CDATA[a]]>", "#document(html(head,body(p(#comment))))"},  // no CDATA in HTML content
      // Foster-parented text joins the text before the table, as in the DOM.
      {"x<table>y</table>", "#document(html(head,body(#text,table)))"},
      {"<!--a--><!DOCTYPE html><!--b--><p>", "#document(#comment,!doctype,#comment,html(head,body(p)))"},
      {"\xEF\xBB\xBF<!DOCTYPE html>", "#document(!doctype,html(head,body))"},  // byte order mark
      {" \n<!DOCTYPE html>", "#document(!doctype,html(head,body))"},
      {"<p><!DOCTYPE html>", "#document(html(head,body(p)))"},  // too late: ignored
      // The frameset takes the body's place; white space after it goes
      // through the in-body rules, which reopen the a left in the list of
      // formatting elements, now inside html itself.
      {"<a><frameset></frameset></html> ", "#document(html(head,frameset,a(#text)))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = html::Parse(c.source);
    EXPECT_EQ(Shape(doc->root()), c.shape);
    EXPECT_TRUE(LinksAreConsistent(doc->root()));
  }
}

TEST(HtmlTreeTest, TemplateContentAndSpecialTextBecomeChildren) {
  auto doc = html::Parse("<template><b>x</b></template>");
  const html::Node* tmpl = FindElement(doc->root(), "template");
  ASSERT_NE(tmpl, nullptr);
  ASSERT_THAT(Children(*tmpl), ElementsAre(FindElement(doc->root(), "b")));
  EXPECT_EQ(tmpl->first_child->parent, tmpl);

  EXPECT_EQ(FirstText("<svg><![CDATA[a<b]]></svg>", "svg"), "a<b");
  EXPECT_EQ(FirstText("<body>x<table>y</table>", "body"), "xy");
  EXPECT_EQ(FirstText("<p> \t\n</p>", "p"), " \t\n");
}

TEST(HtmlTreeTest, DoctypeKeepsNameAndIdentifiers) {
  struct Case {
    std::string source;
    std::string name, public_id, system_id;
  };
  const Case cases[] = {
      {"<!DOCTYPE html>", "html", "", ""},
      {"<!doctype HTML>", "html", "", ""},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">", "html",
       "-//W3C//DTD HTML 4.01//EN", "http://www.w3.org/TR/html4/strict.dtd"},
      {"<!DOCTYPE html SYSTEM 'about:legacy-compat'>", "html", "", "about:legacy-compat"},
      {"<!DOCTYPE html PUBLIC 'a\"b'>", "html", "a\"b", ""},
      {"<!DOCTYPE>", "", "", ""},
      {"<!DOCTYPE html PUBLIC \"unterminated", "html", "unterminated", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = html::Parse(c.source);
    const html::Node* doctype = doc->root().first_child;
    ASSERT_NE(doctype, nullptr);
    ASSERT_EQ(doctype->kind, NodeKind::kDoctype);
    EXPECT_EQ(doctype->name, c.name);
    EXPECT_EQ(doctype->public_id(), c.public_id);
    EXPECT_EQ(doctype->system_id(), c.system_id);
  }
}

// NUL bytes are handled as the standard says for each place (dropped in body
// text, U+FFFD in raw text, foreign content and attribute values); every
// other byte, invalid UTF-8 included, is kept as it is.
TEST(HtmlTreeTest, NulBytesAndInvalidUtf8) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  using namespace std::string_literals;
  EXPECT_EQ(FirstText("<p>a\0b</p>"s, "p"), "ab");  // dropped in body text
  EXPECT_EQ(FirstText("<script>a\0b</script>"s, "script"), "a" + kReplacement + "b");
  EXPECT_EQ(FirstText("<svg>a\0b</svg>"s, "svg"), "a" + kReplacement + "b");
  EXPECT_EQ(FirstText("<p>a\xFF"
                      "b</p>",
                      "p"),
            "a\xFF"
            "b");
  EXPECT_EQ(FirstText("<p>a\xC3</p>", "p"), "a\xC3");
  EXPECT_EQ(FirstText("<p>\xE2\x82</p>", "p"), "\xE2\x82");

  auto doc = html::Parse("<a title=\"x\0y\xFEz\">"s);
  EXPECT_THAT(AttributesOf(FindElement(doc->root(), "a")),
              ElementsAre(AttributeTuple{"", "title", "x" + kReplacement + "y\xFEz"}));
  // A NUL right after the tag's start keeps the parse going.
  doc = html::Parse("\0<\0p>\0"s);
  EXPECT_TRUE(LinksAreConsistent(doc->root()));
}

TEST(HtmlTreeTest, LinksAreConsistentAfterTreeRepairs) {
  const char* const sources[] = {
      "<b><i>x</b>y</i>z",                    // adoption agency
      "<table><tr><td>a</td>b<td>c</table>",  // foster parenting
      "<a><p><a>x</a></p>",                   // nested links
      "<ul><li>a<li>b</ul><p><div>c</p>",     // implied end tags
      "<frameset><frame></frameset>trailing",
      "<html><body></body></html><p>after the end",
      "<select><option>a<optgroup><option>b</select>",
      "</b></i></p></br><!-- stray end tags -->",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    EXPECT_TRUE(LinksAreConsistent(html::Parse(source)->root()));
  }
}

// Parse(shared_ptr) keeps the text alive for the tree that points into it.
TEST(HtmlTreeTest, SharedTextOutlivesItsOtherOwners) {
  auto text = std::make_shared<const std::string>("<p class=c>some words</p>");
  auto doc = html::Parse(text);
  text.reset();
  const html::Node* p = FindElement(doc->root(), "p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->first_child->data, "some words");
  EXPECT_EQ(p->attributes[0].value, "c");
  EXPECT_EQ(Shape(html::Parse(std::shared_ptr<const std::string>())->root()), "#document(html(head,body))");
}

TEST(HtmlTreeTest, ScriptingFlagDecidesHowNoscriptParses) {
  const std::string source = "<body><noscript><p>x</p></noscript>";
  EXPECT_EQ(Shape(*FindElement(html::Parse(source)->root(), "noscript")), "noscript(#text)");
  EXPECT_EQ(Shape(*FindElement(html::Parse(source, html::Scripting::kOff)->root(), "noscript")), "noscript(p(#text))");
}

TEST(HtmlTreeTest, FragmentsParseInTheirContext) {
  struct Case {
    std::string source;
    std::string context;
    html::Namespace ns;
    std::string shape;
  };
  using html::Namespace;
  const Case cases[] = {
      {"<td>a<td>b", "tr", Namespace::kHtml, "#document(td(#text),td(#text))"},
      {"<td>a", "div", Namespace::kHtml, "#document(#text)"},         // table parts are dropped outside tables
      {"a</title>b", "title", Namespace::kHtml, "#document(#text)"},  // RCDATA: all text
      {"<p>x", "p", Namespace::kHtml, "#document(p(#text))"},
      {"<path/><div>", "svg", Namespace::kSvg, "#document(path,div)"},
      {"", "body", Namespace::kHtml, "#document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " in " + c.context);
    auto doc = html::ParseFragment(c.source, c.context, c.ns);
    EXPECT_EQ(Shape(doc->root()), c.shape);
    EXPECT_TRUE(LinksAreConsistent(doc->root()));
  }
  auto doc = html::ParseFragment("<path/>", "svg", Namespace::kSvg);
  EXPECT_EQ(doc->root().first_child->ns, Namespace::kSvg);
}

// The standard would reopen every one of n unclosed formatting elements in
// each of m later paragraphs; the parser stops reopening once it has made as
// many elements that way as the input has bytes.
TEST(HtmlTreeTest, ReopeningFormattingElementsIsBoundedByTheInput) {
  constexpr int kN = 5000;  // 25 million elements by the letter of the standard
  std::string source = "<div>";
  for (int i = 0; i < kN; ++i) source += "<font size=" + std::to_string(i) + ">";
  source += "</div>";
  for (int i = 0; i < kN; ++i) source += "<p>x</p>";
  auto doc = html::Parse(source);
  size_t elements = 0;
  for (const html::Node* n = &doc->root(); n != nullptr; n = html_testing::NextInOrder(n, &doc->root())) {
    if (n->kind == NodeKind::kElement) ++elements;
  }
  const size_t written = 4 + 2 * kN;  // html, head, body, div, the fonts and the paragraphs
  EXPECT_LE(elements, written + source.size());
  EXPECT_GT(elements, written + 2 * kN);  // the first paragraphs still reopen them all
  EXPECT_TRUE(LinksAreConsistent(doc->root()));
}

}  // namespace

// A fourth formatting element equal to three before it (same name and
// attributes, in any order, after the same marker) drops the earliest of
// them from the list: only three come back when text reopens them.
TEST(HtmlTreeTest, FormattingElementsReopenAtMostThreeOfAKind) {
  struct Case {
    std::string source;
    std::string body;
  };
  const Case cases[] = {
      {"<p><b><b><b><b></p>x", "body(p(b(b(b(b)))),b(b(b(#text))))"},
      {"<p><b a=1 c=2><b c=2 a=1><b a=1 c=2><b c=2 a=1></p>x", "body(p(b(b(b(b)))),b(b(b(#text))))"},
      // Not equal: another value, or one attribute more.
      {"<p><b a=1><b a=2><b a=1><b a=1></p>x", "body(p(b(b(b(b)))),b(b(b(b(#text)))))"},
      {"<p><b a=1><b a=1 c=2><b a=1><b a=1></p>x", "body(p(b(b(b(b)))),b(b(b(b(#text)))))"},
      // A b after a marker is not equal to those before it.
      {"<p><b><b><b><object><b></object></p>x", "body(p(b(b(b(object(b))))),b(b(b(#text))))"},
      // Five of them: the first two go.
      {"<p><i><i><i><i><i></p>x", "body(p(i(i(i(i(i))))),i(i(i(#text))))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = html::Parse(c.source);
    const html::Node* body = FindElement(doc->root(), "body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(Shape(*body), c.body);
    EXPECT_TRUE(LinksAreConsistent(doc->root()));
  }
}
