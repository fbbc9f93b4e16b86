// The parser works on bytes: every byte that is not markup reaches the tree
// as it is (invalid UTF-8 included), and only what the HTML standard changes
// is changed (NUL dropped or replaced by U+FFFD where it says so, CR LF and
// CR to LF, character references decoded, A-Z in names to a-z).

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "html/html.h"
#include "html/html_testing.h"

namespace {

using html::NodeKind;
using html_testing::FindElement;
using html_testing::NextInOrder;
using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The nodes under `root`, one a line, indented by depth: <name key="value">
// with attributes in source order (a namespace prefix before the key), "text",
// <!-- comment -->, <!DOCTYPE name>, <?target data?>. Every byte is shown as
// it is.
std::string Dump(const html::Node& root) {
  std::string out;
  for (const html::Node* n = root.first_child; n != nullptr; n = NextInOrder(n, &root)) {
    for (const html::Node* p = n->parent; p != &root; p = p->parent) out += "  ";
    switch (n->kind) {
      case NodeKind::kElement:
        out += "<";
        out += n->name;
        for (const html::Attribute& a : n->attributes) {
          out += " ";
          if (!a.prefix.empty()) {
            out += a.prefix;
            out += " ";
          }
          out += a.key;
          out += "=\"";
          out += a.value;
          out += "\"";
        }
        out += ">";
        break;
      case NodeKind::kText:
        out += "\"";
        out += n->data;
        out += "\"";
        break;
      case NodeKind::kComment:
        out += "<!-- ";
        out += n->data;
        out += " -->";
        break;
      case NodeKind::kDoctype:
        out += "<!DOCTYPE ";
        out += n->name;
        out += ">";
        break;
      case NodeKind::kProcessingInstruction:
        out += "<?";
        out += n->name;
        out += " ";
        out += n->data;
        out += "?>";
        break;
      case NodeKind::kDocument:
        break;
    }
    out += "\n";
  }
  return out;
}

// Shows a string with every byte outside printable ASCII as \xHH, so that a
// failure can be read.
std::string Visible(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 0x20 && c < 0x7F) || c == '\n') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

struct Case {
  const char* name;
  std::string input;
  const char* where;  // dump the children of the first element so named; "" for the document
  std::string want;
};

void Check(const Case& c) {
  auto doc = html::Parse(c.input);
  const html::Node* root = *c.where == '\0' ? &doc->root() : FindElement(doc->root(), c.where);
  ASSERT_NE(root, nullptr) << c.name;
  EXPECT_EQ(Visible(Dump(*root)), Visible(c.want)) << c.name;
}

TEST(BytesKeptTest, InvalidUtf8StaysAsItIsEverywhere) {
  // Overlong forms, a 5-byte lead, lone continuation bytes, an encoded
  // surrogate, bytes that never occur in UTF-8.
  const std::string bad = "\xC0\xAF \xE0\x80\xAF \xF8\x88\x80\x80\x80 \x80\xBF \xED\xA0\x80 \xFF\xFE";
  const Case cases[] = {
      {"text", "<p>caf\xE9 " + bad + "</p>", "body", "<p>\n  \"caf\xE9 " + bad + "\"\n"},
      {"text before any tag", "caf\xE9", "body", "\"caf\xE9\"\n"},
      {"attribute values, quoted and not", "<p a=\"\xE9\xC0\xAF\" b='\xED\xA0\x80' c=\xF8\x88\x80\x80\x80>x</p>",
       "body", "<p a=\"\xE9\xC0\xAF\" b=\"\xED\xA0\x80\" c=\"\xF8\x88\x80\x80\x80\">\n  \"x\"\n"},
      {"attribute names", "<p \xE9=1 x\xC0\xAFY=2 \x80\xBF>x</p>", "body",
       "<p \xE9=\"1\" x\xC0\xAFy=\"2\" \x80\xBF=\"\">\n  \"x\"\n"},
      {"tag names, closed by the same bytes", "<p\xE9 a=1>x</p\xE9>y", "body", "<p\xE9 a=\"1\">\n  \"x\"\n\"y\"\n"},
      {"only A-Z are lowered", "<DIV\xC3\x89 CLASS\xC3\x89=A\xC3\x89>x</DIV\xC3\x89>", "body",
       "<div\xC3\x89 class\xC3\x89=\"A\xC3\x89\">\n  \"x\"\n"},
      {"comment", "<p>x<!--\xE9\xC0\xAF\x80--></p>", "body", "<p>\n  \"x\"\n  <!-- \xE9\xC0\xAF\x80 -->\n"},
      {"bogus comments", "<p></\xE9x><!\xE9><?\xE9></p>", "body",
       "<p>\n  <!-- \xE9x -->\n  <!-- \xE9 -->\n  <!-- ?\xE9 -->\n"},
      {"a less-than sign before a byte that starts no tag", "<p><\xE9></p>", "body", "<p>\n  \"<\xE9>\"\n"},
      {"next to character references", "<p>\xE9&amp;\xE9&#233;\xE9&eacute\xE9</p>", "body",
       "<p>\n  \"\xE9&\xE9\xC3\xA9\xE9\xC3\xA9\xE9\"\n"},
      {"title and script in the head", "<title>caf\xE9</title><script>\"\xE9\xC0\xAF\"</script>", "head",
       "<title>\n  \"caf\xE9\"\n<script>\n  \"\"\xE9\xC0\xAF\"\"\n"},
      {"textarea", "<textarea>caf\xE9\x80</textarea>", "body", "<textarea>\n  \"caf\xE9\x80\"\n"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(BytesKeptTest, NulGoesWhereTheStandardPutsIt) {
  const std::string& r = kReplacement;
  const Case cases[] = {
      // Dropped: in body text, before any tag, between tags, in table text.
      {"in body text", "<p>a\0b\0</p>\0"s, "body", "<p>\n  \"ab\"\n"},
      {"before and between tags", "\0<p>\0x\0</p>"s, "body", "<p>\n  \"x\"\n"},
      {"in table text", "<table>\0x</table>"s, "body", "\"x\"\n<table>\n"},
      // Replaced: in attributes, tag names, comments, RCDATA, raw text,
      // script, PLAINTEXT, foreign content, CDATA, doctype names.
      {"in attribute values", "<p a=\"\0\" b='x\0y' c=\0z>x</p>"s, "body",
       "<p a=\"" + r + "\" b=\"x" + r + "y\" c=\"" + r + "z\">\n  \"x\"\n"},
      {"in attribute names", "<p a\0b=1 \0=2>x</p>"s, "body", "<p a" + r + "b=\"1\" " + r + "=\"2\">\n  \"x\"\n"},
      {"in a tag name", "<p\0>x"s, "body", "<p" + r + ">\n  \"x\"\n"},
      {"in a comment", "<p><!--a\0b--></p>"s, "body", "<p>\n  <!-- a" + r + "b -->\n"},
      {"in title", "<title>a\0b</title>"s, "head", "<title>\n  \"a" + r + "b\"\n"},
      {"in textarea", "<textarea>a\0b</textarea>"s, "body", "<textarea>\n  \"a" + r + "b\"\n"},
      {"in style and script", "<style>a\0b</style><script>c\0d</script>"s, "head",
       "<style>\n  \"a" + r + "b\"\n<script>\n  \"c" + r + "d\"\n"},
      {"in plaintext", "<plaintext>a\0b"s, "body", "<plaintext>\n  \"a" + r + "b\"\n"},
      {"in SVG text", "<svg>a\0b</svg>"s, "body", "<svg>\n  \"a" + r + "b\"\n"},
      {"in a CDATA section", "<svg><![CDATA[a\0b]]></svg>"s, "body", "<svg>\n  \"a" + r + "b\"\n"},
      {"in a doctype name", "<!DOCTYPE h\0tml><p>x"s, "",
       "<!DOCTYPE h" + r + "tml>\n<html>\n  <head>\n  <body>\n    <p>\n      \"x\"\n"},
      {"as a character reference", "<p>&#0;</p>", "body", "<p>\n  \"" + r + "\"\n"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(BytesKeptTest, OnlyTheStandardsChangesAreMade) {
  const Case cases[] = {
      {"CR and CR LF become LF", "<p a=\"1\r\n2\r3\">x\r\ny\rz<!--c\r\nd--></p>", "body",
       "<p a=\"1\n2\n3\">\n  \"x\ny\nz\"\n  <!-- c\nd -->\n"},
      // 0x80-0x9F by the windows-1252 table; surrogates and beyond U+10FFFF
      // replaced; other controls and noncharacters kept.
      {"numeric references", "<p>&#x80;&#x9F;&#xD800;&#x110000;&#x1;&#xFFFE;&#65;</p>", "body",
       "<p>\n  \"\xE2\x82\xAC\xC5\xB8\xEF\xBF\xBD\xEF\xBF\xBD\x01\xEF\xBF\xBE"
       "A\"\n"},
      // A name without its semicolon counts in text, but not in an attribute
      // value when a letter, digit or '=' follows.
      {"named references", "<p a=\"&notit; &amp= &amp;\">&notit; &amp x</p>", "body",
       "<p a=\"&notit; &amp= &\">\n  \"\xC2\xAC"
       "it; & x\"\n"},
  };
  for (const Case& c : cases) Check(c);
}

// A start tag holding runs of NUL and invalid UTF-8 between its attributes:
// each run is one attribute name (NUL as U+FFFD, the repeated one dropped),
// and the attribute after them is always found, wherever the bytes fall in
// the page. Gumbo with an error limit swallowed the space after such a run.
TEST(BytesKeptTest, AttributeAfterInvalidBytesIsAlwaysFound) {
  const std::pair<const char*, std::string> runs[] = {
      {"NUL bytes", "\0\0\0"s},
      {"overlong", "\xC0\xAF\xE0\x80\xAF"},
      {"5-byte lead", "\xF8\x88\x80\x80\x80"},
      {"lone 5-byte lead", "\xF8"},
      {"lone continuation bytes", "\x80\xBF"},
      {"encoded surrogate", "\xED\xA0\x80"},
      {"truncated sequences", "\xE2\x82\xF0\x9F"},
      {"all of them", "\0\xC0\xAF\xF8\x88\x80\x80\x80\x80\xBF\xED\xA0\x80\0"s},
  };
  const std::string image = "https://img.example/og/1234.jpg?w=1280&h=720";
  for (const auto& [run_name, run] : runs) {
    std::string key;
    for (char c : run) key += c == '\0' ? kReplacement : std::string(1, c);
    for (size_t padding : {0, 1, 2, 3, 5, 8, 13, 100, 4093, 4096, 65521, 70000}) {
      const std::string page = "<!DOCTYPE html><html><head><title>" + std::string(padding, 't') +
                               "</title><meta property=\"og:image\" " + run + " " + run + " content=\"" + image +
                               "\"></head><body>" + std::string(padding % 1000, 'b') + "</body></html>";
      auto doc = html::Parse(page);
      const html::Node* meta = FindElement(doc->root(), "meta");
      ASSERT_NE(meta, nullptr) << run_name << ", padding " << padding;
      std::vector<std::pair<std::string, std::string>> attributes;
      for (const html::Attribute& a : meta->attributes) attributes.emplace_back(a.key, a.value);
      const std::vector<std::pair<std::string, std::string>> want = {
          {"property", "og:image"}, {key, ""}, {"content", image}};
      EXPECT_EQ(attributes, want) << run_name << ", padding " << padding;
    }
  }
}

}  // namespace
