// Bad, odd and huge input through the whole path a page takes: parse, walk,
// serialize, extract. Nothing may crash, hang or read out of bounds (run
// these under ASan+UBSan), and the tree must stay well formed.

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "html/html_testing.h"
#include "pager/extract.h"
#include "pager/node_string.h"

namespace {

using html_testing::FindElement;
using html_testing::LinksAreConsistent;
using html_testing::NextInOrder;
using namespace std::string_literals;

// Everything a caller may do with a page's text, checked for sanity.
void ParseAndUseEverything(const std::string& text) {
  auto doc = html::Parse(text);
  ASSERT_TRUE(LinksAreConsistent(doc->root()));
  ASSERT_NE(FindElement(doc->root(), "html"), nullptr);
  for (const html::Node* n = &doc->root(); n != nullptr; n = NextInOrder(n, &doc->root())) {
    for (const html::Attribute& a : n->attributes) {
      const std::optional<std::string> value = pager::GetAttr(n, a.key);
      ASSERT_TRUE(value.has_value());
    }
  }
  const std::string written = pager::NodeString(doc->root());
  std::string href;
  (void)pager::ParseHref(text, &href);
  (void)pager::ParseHref(written, &href);
  (void)pager::StupidJson("videoUri", text);
  (void)pager::StupidJson("videoUri", written);
  EXPECT_EQ(pager::UnescapeHtml(pager::EscapeHtml(text)), text);
  // What we write parses again into a sound tree.
  EXPECT_TRUE(LinksAreConsistent(html::Parse(written)->root()));
}

TEST(ParseRobustnessTest, MalformedConstructs) {
  std::string every_byte;
  for (int i = 0; i < 4; ++i) {
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  }
  const std::string cases[] = {
      "",
      "not html at all, just a sentence.",
      "{\"videoUri\": \"/media/a.mp4\", \"list\": [1, 2, 3]}",
      every_byte,
      "\0\0\0"s,
      "\0<\0a\0 href=\"\0\">\0</\0a>"s,
      "\xEF\xBB\xBF",
      "\xFF\xFE<\xC0\x80p>\xED\xA0\x80\xF4\x90\x80\x80",  // overlong, surrogate, beyond U+10FFFF
      // Cut off inside a construct.
      "<",
      "</",
      "<a",
      "<a b",
      "<a b=",
      "<a b=\"",
      "<a b='x",
      "<a href=\"x",
      "<!",
      "<!-",
      "<!--",
      "<!-- x",
      "<!D",
      "<!DOCTYPE",
      "<!DOCTYPE html PUBLIC \"x",
      "<!DOCTYPE html SYSTEM 'y",
      "<?xml",
      "&",
      "&#",
      "&#x",
      "&am",
      "<div><span><a href=\"/x\">unclosed",
      "<script>never closed",
      "<script><!--<script>",
      "<style>a{",
      "<title>t",
      "<textarea>t",
      "<![CDATA[x",
      "<svg><![CDATA[x",
      "<svg><![CDATA[x]",
      "<svg><![CDATA[x]]",
      // Stray and misnested tags.
      "</div></span></html></body></p></br></table>",
      "<b><i><u>x</b>y</i>z</u>",
      "<a><a><a><b><b><b><nobr><nobr>x</a></b></nobr>",
      "<p><p><p><li><li><dd><dt>",
      "<select><select><option>",
      "<frameset><frame><frameset>",
      "<body><frameset>",
      "<html><html><body><body a=1 b=2>",
      "<head><head></head><head>",
      "</html><!-- after --></body>x",
      "<template>",
      "</template><template></template>",
      "<svg><foreignObject><math><mi><svg><desc><div>",
      "<math><annotation-xml encoding=\"text/html\"><div>",
      "<table><caption><table>",
      "<table>x<tr>y<td>z</table>",
      "<table><div><table><td>",
      "<table><form><input type=hidden></form>",
      "<table><tr><td><table><tr><th></table>x",
      "<ruby><rb><rt><rp></ruby>",
      "<isindex prompt=x>",
      "<image src=a>",
      "<plaintext><p>x</p>",
      // Broken comments and doctypes.
      "<!-->",
      "<!--->",
      "<!-- a -- b -->",
      "<!---- ->",
      "<!--!>",
      "<!-- --!>x",
      "<!DOCTYPEhtml>",
      "<!doctype html SYSTEM>",
      "<!DOCTYPE html PUBLIC>",
      "<!DOCTYPE \0>"s,
      "<!DOCTYPE html><!DOCTYPE again>",
      "<head><noscript><!DOCTYPE html></noscript>",
      // Attributes without values and other odd attributes.
      "<input disabled checked= value>",
      "<a href=>",
      "<a =x>",
      "<a \"b\"='c' d<e=f>",
      "<a href=\"x\" href=\"y\">",
      "<a href=\"&amp &#x; &#99999999999; &#0; &#xD800; &notin; &notit;\">",
      "<a/b/c/d>",
      "<a\tb\nc\fd\re>",
      "<svg XLINK:HREF=a xmlns:xlink=b xmlns=c xml:lang=d>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    ParseAndUseEverything(text);
  }
}

TEST(ParseRobustnessTest, ParsesThePastNulBytes) {
  // The parser gets the text's length, so a NUL does not end the page.
  auto doc = html::Parse("a\0b<p id=after>"s);
  const html::Node* p = FindElement(doc->root(), "p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pager::GetAttr(p, "id"), "after");
}

TEST(ParseRobustnessTest, LargePage) {
  std::string page = "<!DOCTYPE html><html><head><title>Clips</title></head><body><ul>";
  constexpr int kItems = 40000;
  for (int i = 0; i < kItems; ++i) {
    const std::string n = std::to_string(i);
    page += "<li class=\"item\"><a class=\"thumb\" href=\"/video/clip-" + n + "?a=1&amp;b=2\"><img src=\"/t/" + n +
            ".jpg\" alt=\"Clip &#" + std::to_string(65 + i % 26) + "; " + n + "\"></a><span>Fish &amp; Chips</span>";
  }
  page += "</ul><script>var data = {\"videoUri\": \"\\/media\\/a.mp4\"};</script></body></html>";
  ASSERT_GT(page.size(), 4u << 20);

  auto doc = html::Parse(page);
  int links = 0;
  const html::Node* first_link = nullptr;
  for (const html::Node* n = &doc->root(); n != nullptr; n = NextInOrder(n, &doc->root())) {
    if (!n->IsElement("a")) continue;
    if (first_link == nullptr) first_link = n;
    ++links;
  }
  EXPECT_EQ(links, kItems);
  ASSERT_NE(first_link, nullptr);
  EXPECT_EQ(pager::GetAttr(first_link, "href"), "/video/clip-0?a=1&b=2");
  std::string href;
  ASSERT_TRUE(pager::ParseHref(pager::NodeString(*first_link), &href).ok());
  EXPECT_EQ(href, "/video/clip-0?a=1&amp;b=2");
  EXPECT_EQ(pager::StupidJson("videoUri", page), "/media/a.mp4");
  // Written back, the page differs from the source only in how references
  // are spelled, so a second round changes nothing.
  const std::string written = pager::NodeString(doc->root());
  EXPECT_EQ(pager::NodeString(html::Parse(written)->root()), written);
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  out.reserve(s.size() * times);
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Runs `body` on a new thread whose stack is only `stack_bytes` long, and
// waits for it: work whose stack use grows with the input's depth fails here.
void RunOnSmallStack(size_t stack_bytes, void (*body)()) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attr,
      [](void* f) -> void* {
        reinterpret_cast<void (*)()>(f)();
        return nullptr;
      },
      reinterpret_cast<void*>(body));
  pthread_attr_destroy(&attr);
  ASSERT_EQ(created, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Building, walking, writing and freeing the tree never recurse per level,
// so a small stack does for any depth.
TEST(ParseRobustnessTest, HundredThousandNestedDivsOnASmallStack) {
  RunOnSmallStack(512 * 1024, [] {
    constexpr int kDepth = 100000;
    auto doc = html::Parse(Repeat("<div>", kDepth) + "x");
    ASSERT_TRUE(LinksAreConsistent(doc->root()));
    int depth = 0;
    for (const html::Node* n = FindElement(doc->root(), "div"); n != nullptr && n->IsElement("div");
         n = n->first_child) {
      ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(pager::NodeString(doc->root()), "<html><head></head><body>" + Repeat("<div>", kDepth) + "x" +
                                                  Repeat("</div>", kDepth) + "</body></html>");
  });
}

TEST(ParseRobustnessTest, MillionDeepTreeIsBuiltWrittenAndFreedWithoutRecursion) {
  constexpr int kDepth = 1000000;
  auto doc = html::Parse(Repeat("<b>", kDepth) + "&lt;deep&gt;");
  ASSERT_TRUE(LinksAreConsistent(doc->root()));
  EXPECT_EQ(pager::NodeString(doc->root()), "<html><head></head><body>" + Repeat("<b>", kDepth) + "&lt;deep&gt;" +
                                                Repeat("</b>", kDepth) + "</body></html>");
}

// Markup that makes the tree builder's rules work hard: each must finish
// (linear work; timed in bench/parse_bench.cc) and leave a sound tree.
TEST(ParseRobustnessTest, HostileMarkupAtScale) {
  constexpr int kN = 20000;
  std::string distinct;
  for (int i = 0; i < kN; ++i) distinct += "<b id=" + std::to_string(i) + ">";
  const std::string cases[] = {
      Repeat("<b><i></b></i>", kN),
      Repeat("<table><tr><td>", kN) + Repeat("</table>", kN),
      "<svg>" + Repeat("<g>", kN) + Repeat("</x>", kN),
      Repeat("<svg><foreignObject>", kN) + "x",
      Repeat("<math><mi>", kN) + "x",
      distinct + Repeat("</i>", kN) + "x",
      Repeat("<b>", kN) + "x" + Repeat("</b>", kN),
      "<p><button>" + Repeat("<div>", kN) + Repeat("<p>", kN),
      Repeat("<span>", kN) + Repeat("</x>", kN),
      Repeat("<div>", kN) + Repeat("<li></li>", kN),
      "<table>" + Repeat("a<caption>b</caption>", kN),
      Repeat("<html a=1 b=2>", kN),
      "<b>" + Repeat("<div>", kN) + Repeat("</b>", kN),
      Repeat("<a>", kN) + Repeat("<nobr>", kN),
      Repeat("<template>", kN) + "x",
      Repeat("a&amp;", kN),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    auto doc = html::Parse(text);
    ASSERT_TRUE(LinksAreConsistent(doc->root()));
  }
}

}  // namespace
