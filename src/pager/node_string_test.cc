// NodeString's exact output, and the six-byte escaping it shares with the
// gallery.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "html/html_testing.h"
#include "pager/node_string.h"

namespace {

using html::NodeKind;
using html_testing::FindElement;

// One row of the table: `source` is parsed, one node is picked by `tag`, and its written form must
// equal `expected` byte for byte. `tag` must not be null, as the test reads its first character.
struct SerializeCase {
  std::string source;
  const char* tag;  // the element to write; "" for the whole document, "!" for its first child
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SerializeCase. A failing row then shows its source as a quoted string instead of a dump of the
// struct's bytes.
void PrintTo(const SerializeCase& c, std::ostream* os) { *os << testing::PrintToString(c.source); }

class NodeStringTest : public testing::TestWithParam<SerializeCase> {};

TEST_P(NodeStringTest, WritesExactly) {
  const SerializeCase& c = GetParam();
  // `doc` owns the nodes that `node` points into, so it has to outlive the comparison below.
  auto doc = html::Parse(c.source);
  const html::Node* node = &doc->root();
  // A doctype is no element and can't be found by tag name, so "!" reaches it as the document's
  // first child. That works only while nothing, such as a comment, comes before it in the source.
  if (std::string(c.tag) == "!") {
    node = doc->root().first_child;
  } else if (*c.tag != '\0') {
    node = FindElement(doc->root(), c.tag);
  }
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(pager::NodeString(*node), c.expected);
}

// Many rows differ from their source on purpose, since equal trees may be spelled in several ways:
// &quot; comes back as &#34;, &nbsp; as its two UTF-8 bytes, and the doctype's 's' as "s", because
// single quotes are used only around a value that holds a double quote. For <pre>, "\n\nx" parses
// to "\nx" and gets one newline back, while "\nx" parses to "x" and gets none.
const SerializeCase kSerializeCases[] = {
    // Attribute values and text are held decoded and written escaped.
    {"<a href=\"/v?a=1&amp;b=2\">Fish &amp; Chips</a>", "a", "<a href=\"/v?a=1&amp;b=2\">Fish &amp; Chips</a>"},
    {"<a class=\"thumb\" href=\"/v/1\"><img src=\"/t/1.jpg\"></a>", "a",
     "<a class=\"thumb\" href=\"/v/1\"><img src=\"/t/1.jpg\"/></a>"},
    {"<p title='say \"hi\"'>", "p", "<p title=\"say &#34;hi&#34;\"></p>"},
    {"<p>&amp;&#39;&lt;&gt;&quot;&#13;&nbsp;\t\n</p>", "p", "<p>&amp;&#39;&lt;&gt;&#34;&#13;\xC2\xA0\t\n</p>"},
    {"<input disabled value=''>", "input", "<input disabled=\"\" value=\"\"/>"},
    {"<p>a<br>b<wbr></p>", "p", "<p>a<br/>b<wbr/></p>"},
    {"<ul><li>a</ul><p>next", "ul", "<ul><li>a</li></ul>"},  // the chosen subtree only
    // Raw text is written as it is, also nested in another raw-text element.
    {"<script>if (a < b && c > \"d\") {}</script>", "script", "<script>if (a < b && c > \"d\") {}</script>"},
    {"<style>a > b { content: \"&amp;\" }</style>", "style", "<style>a > b { content: \"&amp;\" }</style>"},
    {"<body><noscript><script>x<y</script>a & b</noscript>", "noscript",
     "<noscript><script>x<y</script>a & b</noscript>"},
    {"<body><noscript><p>a&amp;b</p></noscript>", "noscript", "<noscript><p>a&amp;b</p></noscript>"},
    {"<iframe>a<b>&amp;</iframe>", "iframe", "<iframe>a<b>&amp;</iframe>"},
    {"<xmp>1 < 2</xmp><noembed>&</noembed>", "body", "<body><xmp>1 < 2</xmp><noembed>&</noembed></body>"},
    {"<title>a < b</title>", "title", "<title>a &lt; b</title>"},  // RCDATA is escaped
    // Foreign content: the standard's camel case, prefixed attributes, no void elements.
    {"<svg viewBox=\"0 0 1 1\"><a xlink:href=\"/x?a&amp;b\"><clipPath/></a></svg>", "svg",
     "<svg viewBox=\"0 0 1 1\"><a xlink:href=\"/x?a&amp;b\"><clipPath></clipPath></a></svg>"},
    {"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">", "svg",
     "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"></svg>"},
    // Doctypes.
    {"<!doctype html>", "!", "<!DOCTYPE html>"},
    {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
     "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
     "!",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
     "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"},
    {"<!DOCTYPE html PUBLIC 'a\"b' 's'>", "!", "<!DOCTYPE html PUBLIC 'a\"b' \"s\">"},
    {"<!DOCTYPE html PUBLIC \"p\" 's\"'>", "!", "<!DOCTYPE html PUBLIC \"p\" 's\"'>"},
    {"<!DOCTYPE html SYSTEM \"about:legacy-compat\">", "!", "<!DOCTYPE html SYSTEM \"about:legacy-compat\">"},
    // The parser drops a first newline here, so one goes back in.
    {"<pre>\n\nx</pre>", "pre", "<pre>\n\nx</pre>"},
    {"<pre>\nx</pre>", "pre", "<pre>x</pre>"},
    {"<listing>\n\n</listing>", "listing", "<listing>\n\n</listing>"},
    {"<textarea>\n\na&lt;</textarea>", "textarea", "<textarea>\n\na&lt;</textarea>"},
    {"<pre><b>\nx</b></pre>", "pre", "<pre><b>\nx</b></pre>"},
    // Comments are written as they are.
    {"<p><!-- a & <b> --></p>", "p", "<p><!-- a & <b> --></p>"},
    {"<!--first--><!DOCTYPE html><title>T</title><p>x<!--last-->", "",
     "<!--first--><!DOCTYPE html><html><head><title>T</title></head><body><p>x<!--last--></p></body></html>"},
    {"", "", "<html><head></head><body></body></html>"},
    // Nothing follows a plaintext element's content, not even end tags.
    {"<div><p>a<plaintext>b & <c></div>", "", "<html><head></head><body><div><p>a</p><plaintext>b & <c></div>"},
    {"<plaintext>", "plaintext", "<plaintext>"},
    // Processing instructions end in "?>", so that data ending in '?' keeps it.
    {"<p><?php echo 1 ?></p>", "p", "<p><?php echo 1 ?></p>"},
    {"<p><?x a?\?><?y><?hey?there></p>", "p", "<p><?x a?\?><?y?><?hey ?there?></p>"},
};

// Each row becomes a test of its own, named by its index, so a row put in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Cases, NodeStringTest, testing::ValuesIn(kSerializeCases));

TEST(NodeStringTreeTest, StopsAtPlaintextAndSkipsVoidContent) {
  // Trees no parse can give: content after a plaintext, a void element with
  // children. Only the parser's rules keep these out, so check the writer too.
  html_testing::HandTree tree;
  html::Node* body = tree.Element(tree.root(), "body");
  // A void element gets no descent and no end tag, so the text placed in it must not show up in
  // the output.
  html::Node* img = tree.Element(body, "img");
  tree.Leaf(img, NodeKind::kText, "hidden");
  html::Node* plaintext = tree.Element(body, "plaintext");
  tree.Leaf(plaintext, NodeKind::kText, "<raw>");
  // This is the plaintext's next sibling: it would be written if the walk went on after the
  // plaintext's content, and so would </body>.
  tree.Leaf(body, NodeKind::kComment, "after");
  EXPECT_EQ(pager::NodeString(*tree.root()), "<body><img/><plaintext><raw>");
}

// Every processing instruction the parser can make (its data never holds
// '>' nor starts with white space) reads back as the same node.
TEST(NodeStringTreeTest, ProcessingInstructionsReadBackTheSame) {
  for (const char* source : {"<?t>", "<?t?>", "<?t ?>", "<?t?\?>", "<?t ?\?>", "<?t?x?>", "<?t  a ?\t? >",
                             "<?t a\r\nb? c?\?>", "<?_-9 &amp; <b> \"'--!>"}) {
    auto doc = html::Parse(std::string("<body>") + source);
    const html::Node* pi = FindElement(doc->root(), "body")->first_child;
    ASSERT_NE(pi, nullptr) << source;
    ASSERT_EQ(pi->kind, NodeKind::kProcessingInstruction) << source;
    const std::string written = pager::NodeString(*pi);
    // Nodes are compared rather than texts, since the first writing may change the spelling:
    // "<?t>" comes out as "<?t?>".
    auto again = html::Parse("<body>" + written);
    const html::Node* read = FindElement(again->root(), "body")->first_child;
    ASSERT_NE(read, nullptr) << written;
    EXPECT_EQ(read->kind, NodeKind::kProcessingInstruction) << written;
    EXPECT_EQ(read->name, pi->name) << written;
    EXPECT_EQ(read->data, pi->data) << source << " written as " << written;
    // A sibling here would mean that the instruction ended too early and its remainder was parsed
    // as text.
    EXPECT_EQ(read->next_sibling, nullptr) << written;
  }
}

TEST(NodeStringTreeTest, OutsideTemplatesLeavesTheirContentsOut) {
  auto doc = html::Parse(
      "<div><template><a href=t>x</a></template><svg><template><a href=s></a></template></svg>"
      "<b>y</b></div>");
  const html::Node* div = FindElement(doc->root(), "div");
  // Writing the same tree in full first shows that the template's contents do hang beneath it as
  // children, so their absence below is the writer's doing and not the parser's.
  EXPECT_EQ(pager::NodeString(*div),
            "<div><template><a href=\"t\">x</a></template><svg><template><a href=\"s\"></a></template></svg>"
            "<b>y</b></div>");
  // An SVG template is an ordinary element.
  EXPECT_EQ(pager::NodeStringOutsideTemplates(*div),
            "<div><template></template><svg><template><a href=\"s\"></a></template></svg><b>y</b></div>");
}

// Whether text is raw depends on its parent, but the parent isn't consulted when the text node is
// itself the root of the walk. Written through its script element, the same node would give a<b.
TEST(NodeStringTreeTest, TextAloneIsEscapedEvenInsideRawText) {
  auto doc = html::Parse("<script>a<b</script>");
  const html::Node* text = FindElement(doc->root(), "script")->first_child;
  ASSERT_EQ(text->kind, NodeKind::kText);
  EXPECT_EQ(pager::NodeString(*text), "a&lt;b");
}

// The writer escapes values itself, so one held still escaped would come out doubly so, as
// &amp;amp;.
TEST(NodeStringTreeTest, AttributeValuesAreHeldUnescaped) {
  auto doc = html::Parse("<a href=\"/v?a=1&amp;b=2\">");
  EXPECT_EQ(FindElement(doc->root(), "a")->attributes[0].value, "/v?a=1&b=2");
}

TEST(EscapeHtmlTest, EscapesExactlySixBytes) {
  struct Case {
    std::string in, out;
  };
  // Escaping is not idempotent: the & of an existing &amp; is escaped again. The last row passes
  // its length of 7 because a string built from the bare literal would end at the NUL, after two
  // bytes.
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"&'<>\"\r", "&amp;&#39;&lt;&gt;&#34;&#13;"},
      {"&amp;", "&amp;amp;"},
      {std::string("\n\t\0\x7F\xC3\xA9\xFF", 7), std::string("\n\t\0\x7F\xC3\xA9\xFF", 7)},
  };
  for (const Case& c : cases) EXPECT_EQ(pager::EscapeHtml(c.in), c.out) << c.in;
}

TEST(UnescapeHtmlTest, UndoesExactlySixEscapesInOnePass) {
  struct Case {
    std::string in, out;
  };
  // In "&amp;#39;" the match on &amp; gives & and skips five bytes, so the "#39;" left over is
  // copied as it is; a second pass would wrongly make an apostrophe of it. Matching is by exact
  // spelling, semicolon and case included, which is why &AMP; and an unfinished &lt stay.
  const Case cases[] = {
      {"", ""},
      {"&amp;&#39;&lt;&gt;&#34;&#13;", "&'<>\"\r"},
      {"&amp;amp;", "&amp;"},
      {"&amp;#39;", "&#39;"},
      {"&&amp;", "&&"},
      {"a &quot;b&quot; &nbsp; &#x27; &#039; &AMP; &lt", "a &quot;b&quot; &nbsp; &#x27; &#039; &AMP; &lt"},
      {"&", "&"},
      {"&am", "&am"},
      {"x&#13", "x&#13"},
  };
  for (const Case& c : cases) EXPECT_EQ(pager::UnescapeHtml(c.in), c.out) << c.in;
}

TEST(UnescapeHtmlTest, UndoesEscapeHtmlForEveryByte) {
  std::string all;
  // The counter is an int because a char can't reach 256, and the loop would never end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The later samples already hold escapes or stray ampersands, where a second round of unescaping
  // would show. Only this direction is an identity: unescaping a lone & and then escaping it gives
  // &amp;.
  const std::string samples[] = {all, "&amp;&lt;", "&&&;;;", "&#13;\r&#13;"};
  for (const std::string& s : samples) EXPECT_EQ(pager::UnescapeHtml(pager::EscapeHtml(s)), s);
}

}  // namespace
