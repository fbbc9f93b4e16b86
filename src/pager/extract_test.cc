// GetAttr, ParseHref and StupidJson on the shapes of input pages give them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "html/html_testing.h"
#include "pager/extract.h"

namespace {

using html_testing::FindElement;
using namespace std::string_literals;

TEST(GetAttrTest, FindsTheFirstExactKey) {
  struct Case {
    std::string source;
    const char* tag;
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"<meta property=\"og:video\" content=\"/media/a.mp4\">", "meta", "content", "/media/a.mp4"},
      {"<meta property=\"og:video\" content=\"\">", "meta", "content", ""},  // present but empty
      {"<meta property=\"og:video\" content>", "meta", "content", ""},
      {"<meta property=\"og:video\">", "meta", "content", std::nullopt},
      {"<meta Content=\"a\">", "meta", "content", "a"},                              // the parser lower-cases names
      {"<meta content=\"a\">", "meta", "Content", std::nullopt},                     // but lookups are exact
      {"<meta content=\"a\" CONTENT=\"b\" content=\"c\">", "meta", "content", "a"},  // parser keeps the first
      {"<a href=\"/v?a=1&amp;b=2\">", "a", "href", "/v?a=1&b=2"},
      {"<svg><a xlink:href=\"/x\">", "a", "href", "/x"},  // prefix ignored
      {"<svg><a xlink:href=\"/x\">", "a", "xlink:href", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = html::Parse(c.source);
    const html::Node* element = FindElement(doc->root(), c.tag);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(pager::GetAttr(element, c.key), c.value);
  }
}

TEST(GetAttrTest, NullNodesDuplicatesAndNodesWithoutAttributes) {
  EXPECT_EQ(pager::GetAttr(nullptr, "href"), std::nullopt);

  // The parser drops repeated names, so build a node that has them.
  const html::Attribute attributes[] = {{"", "href", "/first"}, {"xlink", "href", "/second"}, {"", "href", "/third"}};
  // Declared before the node so that it is destroyed after it; the node's attribute list is made
  // in this arena.
  html::Arena arena;
  html::Node element;
  element.kind = html::NodeKind::kElement;
  element.name = "a";
  element.attributes = html::AttributeList::Make(arena, attributes);
  // The search stops at the first equal key and does not look at prefixes, so neither "/second"
  // nor "/third" is reached.
  EXPECT_EQ(pager::GetAttr(&element, "href"), "/first");
  // An empty key is no wildcard: it is compared with the names, and the empty prefixes do not
  // count as a match.
  EXPECT_EQ(pager::GetAttr(&element, ""), std::nullopt);

  html::Node text;
  text.kind = html::NodeKind::kText;
  // The text equals the key and the parent has an href, so the nullopt below shows that neither a
  // node's data nor its ancestors are searched.
  text.data = "href";
  text.parent = &element;
  element.first_child = element.last_child = &text;
  EXPECT_EQ(pager::GetAttr(&text, "href"), std::nullopt);
}

TEST(ParseHrefTest, TakesTheTextUpToTheNextQuote) {
  struct Case {
    std::string str;
    bool ok;
    std::string href;
  };
  const Case cases[] = {
      {"<a href=\"/video/clip-1\">Clip</a>", true, "/video/clip-1"},
      {"<a href=\"/v?a=1&amp;b=2\">", true, "/v?a=1&amp;b=2"},  // not unescaped
      {"<a data-href=\"/one\" href=\"/two\">", true, "/one"},   // the first match, whatever precedes it
      {"<a href=\"\">x</a>", true, ""},
      {"href=\"x\"", true, "x"},
      {"<a href=\"/a b\nc\">", true, "/a b\nc"},
      {"<a href='/single'>", false, ""},
      {"<a HREF=\"/upper\">", false, ""},
      {"<a name=\"top\">x</a>", false, ""},
      {"<a href=\"", false, ""},
      {"<a href=\"/no/closing/quote>x</a>", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.str);
    std::string href = "stale";
    const base::Status status = pager::ParseHref(c.str, &href);
    EXPECT_EQ(status.ok(), c.ok);
    EXPECT_EQ(status.message(), c.ok ? "" : "Not found");
    EXPECT_EQ(href, c.href);
  }
}

TEST(StupidJsonTest, ReadsTheFirstStringValueOfTheKey) {
  struct Case {
    std::string str;
    std::string value;
  };
  const std::string kReplacement = "\xEF\xBF\xBD";
  const Case cases[] = {
      {R"({"videoUri": "/media/a.mp4", "w": 2})", "/media/a.mp4"},
      {R"("videoUri":   "/media/a.mp4")", "/media/a.mp4"},
      {R"("videoUri":"/media/a.mp4","w":"x")", "/media/a.mp4"},
      {"\"videoUri\":\t\r\n \"/media/a.mp4\"", "/media/a.mp4"},
      {R"("videoUri": "")", ""},
      {R"("videoUri": "\/media\/a.mp4")", "/media/a.mp4"},
      {R"("videoUri": "say \"hi\" \\ back")", "say \"hi\" \\ back"},
      {R"("videoUri": "\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("videoUri": "caf\u00e9 \u00E9")", "caf\xC3\xA9 \xC3\xA9"},
      {R"("videoUri": "\u20ac\u0041")",
       "\xE2\x82\xAC"
       "A"},
      {R"("videoUri": "\ud83d\ude00!")", "\xF0\x9F\x98\x80!"},  // a surrogate pair
      {R"("videoUri": "\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("videoUri": "\u0000x")", "\0x"s},
      {"\"videoUri\": \"raw \xFF\x01\n bytes\"", "raw \xFF\x01\n bytes"},
      // Unpaired surrogates become U+FFFD; the rest of the value is kept.
      {R"("videoUri": "a\ud83db")", "a" + kReplacement + "b"},
      {R"("videoUri": "a\ude00b")", "a" + kReplacement + "b"},
      {R"("videoUri": "\ud83d\ud83d\ude00")", kReplacement + "\xF0\x9F\x98\x80"},
      {R"("videoUri": "\ud83d\u0041")", kReplacement + "A"},
      // Not a string, or not a whole one.
      {R"("videoUri": 12, "w": "x")", ""},
      {R"("videoUri": null})", ""},
      {R"("videoUri": {"a": "b"}})", ""},
      {R"({"w": "x", "videoUri":)", ""},
      {R"("videoUri":   )", ""},
      {R"("videoUri": "/media/a.mp4)", ""},
      {R"("videoUri": "/media/a.mp4\)", ""},
      {R"("videoUri": "bad \x escape")", ""},
      {R"("videoUri": "bad \u12G4 escape")", ""},
      {R"("videoUri": "short \u12)", ""},
      {R"("videoUri": "\ud83d\uZZZZ")", ""},
      {"\"videoUri\":\v\"/a\"", ""},  // not JSON white space
      // The key is matched as bytes: exactly, once, no space before the colon.
      {R"("videoUri": "/first", "videoUri": "/second")", "/first"},
      {R"("videoUri": null, "videoUri": "/second")", ""},
      {R"("videoUri" : "/spaced")", ""},
      {R"("VideoUri": "/case")", ""},
      {R"("videoUriX": "/longer", "xvideoUri": "/x")", ""},
      {R"({"desc": "see \"videoUri\": \"/no\"", "videoUri": "/yes"})", "/yes"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.str);
    EXPECT_EQ(pager::StupidJson("videoUri", c.str), c.value);
  }
}

// The key goes between the quotes of the search text without escaping. An empty key thus looks for
// `"":`, the dot is an ordinary character rather than a path, and a quote in the key matches only
// a bare quote in the input.
TEST(StupidJsonTest, KeysAreSearchedAsTheyAre) {
  EXPECT_EQ(pager::StupidJson("", R"({"": "empty key"})"), "empty key");
  EXPECT_EQ(pager::StupidJson("a.b", R"({"a.b": "dotted"})"), "dotted");
  EXPECT_EQ(pager::StupidJson("a\"b", R"({"a"b": "raw quote"})"), "raw quote");
}

}  // namespace
