/*
 * Checks compiled selectors against HTML trees from three sides: tables pairing a selector with
 * markup and the expected result or error, hand-written cases for start nodes, templates and very
 * deep documents, and random trees compared with a plain recursive search. A table row is
 * compiled, its markup parsed, and the nodes found are turned into "tag#id" strings, so a mismatch
 * can be read without knowing node addresses. Search results are pointers into the tree, so a test
 * keeps its document in a local variable for as long as it looks at them.
 */
#include "css/selector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "html/html.h"
#include "html/html_testing.h"

namespace css {
namespace {

using html::Node;
using html::NodeKind;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// "tag#id", or "tag" for an element without an id.
std::string Describe(const Node& node) {
  // The first attribute with this key decides, even when its value is empty: `<p id=''>` gives
  // "p#", not "p".
  for (const html::Attribute& attribute : node.attributes) {
    if (attribute.key == "id") return std::string(node.name) + "#" + std::string(attribute.value);
  }
  return std::string(node.name);
}

// Keeps order and repeats, so comparing the result also catches a node reported twice or out of
// document order.
std::vector<std::string> Describe(const std::vector<const Node*>& nodes) {
  std::vector<std::string> out;
  for (const Node* node : nodes) out.push_back(Describe(*node));
  return out;
}

// A failed compile is recorded but does not end the test, because the ASSERT macros work only in
// functions that return void. The caller then carries on with a default-constructed selector,
// which matches nothing, so further failures may follow from the first one.
Selector CompileOrDie(std::string_view text) {
  Selector selector;
  base::Status status = Selector::Compile(text, &selector);
  EXPECT_TRUE(status.ok()) << status.message();
  return selector;
}

// The first element, in document order, whose id is `id`, also inside a
// template's contents.
const Node* FindById(const Node& root, std::string_view id) {
  // The walk begins with `root` itself, so a root that has the id is its own result.
  for (const Node* node = &root; node != nullptr; node = html_testing::NextInOrder(node, &root)) {
    for (const html::Attribute& attribute : node->attributes) {
      if (attribute.key == "id" && attribute.value == id) return node;
    }
  }
  return nullptr;
}

// One selector run over one whole document. The parser supplies html, head and body even when the
// markup omits them, so "*" on a lone paragraph also lists those three. An empty `expected` means
// that nothing may match.
struct MatchCase {
  const char* selector;
  const char* html;
  std::vector<std::string> expected;  // "tag#id" in document order
};

// Most rows put near misses beside the real matches, each with its own id, so a wrong match shows
// up by name. Backslashes are doubled for C++: "#\\31 23" is the selector text `#\31 23`, where
// hexadecimal 31 is the character "1" and the space merely ends the escape, so the id sought is
// "123".
const MatchCase kMatchCases[] = {
    // Type and universal selectors; only elements match.
    {"p", "<p id=a></p><div id=b><p id=c></p></div>", {"p#a", "p#c"}},
    {"*", "<!-- c --><p id=a>text</p>", {"html", "head", "body", "p#a"}},
    {"DIV", "<div id=a></div><p id=b></p>", {"div#a"}},
    {"* > html", "<p></p>", {}},  // the document node is not an element

    // Classes: words split at ASCII white space, compared case-sensitively.
    {".x",
     "<p id=a class='x y'></p><p id=b class=xy></p><p id=c class=' y  x '></p><p id=d class=X></p>",
     {"p#a", "p#c"}},
    {".x",
     "<p id=tab class='a&#9;x'></p><p id=lf class='a&#10;x'></p><p id=ff class='a&#12;x'></p>"
     "<p id=cr class='a&#13;x'></p><p id=nbsp class='a&#160;x'></p>",
     {"p#tab", "p#lf", "p#ff", "p#cr"}},
    {".Timestream-item",
     "<div id=a class=Timestream-items></div><div id=b class=timestream-item></div>"
     "<div id=c class='big Timestream-item'></div>",
     {"div#c"}},
    {".a.b", "<p id=ab class='b a'></p><p id=a class=a></p><p id=b class=b></p>", {"p#ab"}},
    {".x", "<p id=none></p><p id=empty class=''></p>", {}},

    // Ids, exact bytes.
    {"#main", "<p id=main></p><p id=Main></p><p id='main x'></p>", {"p#main"}},
    {"p#main.x", "<div id=main class=x></div><p id=main class=x></p><p id=main></p>", {"p#main"}},

    // Escapes in names and ids.
    {"#\\31 23", "<p id=123></p><p id=1></p>", {"p#123"}},
    {"#a\\.b", "<p id=a.b></p><p id=ab></p>", {"p#a.b"}},
    {".\\31 0\\%", "<p id=p class='10%'></p>", {"p#p"}},
    {"#\\E9 t\\E9", "<p id='\xC3\xA9t\xC3\xA9'></p>", {"p#\xC3\xA9t\xC3\xA9"}},
    {"#\xC3\xA9t\xC3\xA9", "<p id='\xC3\xA9t\xC3\xA9'></p>", {"p#\xC3\xA9t\xC3\xA9"}},
    {"#a\\\"b", "<p id='a\"b'></p>", {"p#a\"b"}},

    // Attribute presence and the six value tests.
    {"[data-x]", "<p id=bare data-x></p><p id=empty data-x=''></p><p id=no></p>", {"p#bare", "p#empty"}},
    {"[data-x=v]", "<p id=v data-x=v></p><p id=up data-x=V></p><p id=sp data-x='v '></p>", {"p#v"}},
    {"[data-x='']", "<p id=empty data-x=''></p><p id=bare data-x></p><p id=v data-x=v></p>", {"p#empty", "p#bare"}},
    {"[title=\"a b\"]", "<p id=ab title='a b'></p><p id=a title=a></p>", {"p#ab"}},
    {"[title='a\"b']", "<p id=q title='a\"b'></p>", {"p#q"}},
    {"[title=\"a\\\"b\"]", "<p id=q title='a\"b'></p>", {"p#q"}},
    {"[title=\"\\41 b\"]", "<p id=ab title=Ab></p><p id=x title='A b'></p>", {"p#ab"}},
    {"[title=\"a\\\nb\"]", "<p id=ab title=ab></p>", {"p#ab"}},  // escaped line break vanishes
    {"[rel~=next]", "<a id=a rel='prev next'></a><a id=b rel=nextx></a><a id=c rel='next&#9;'></a>", {"a#a", "a#c"}},
    {"[rel~='a b']", "<a id=a rel='a b'></a>", {}},
    {"[rel~='']", "<a id=a rel=''></a><a id=b rel=' '></a>", {}},
    {"[lang|=en]",
     "<p id=en lang=en></p><p id=us lang=en-US></p><p id=english lang=english></p><p id=up lang=EN></p>"
     "<p id=dash lang=en-></p>",
     {"p#en", "p#us", "p#dash"}},
    {"[lang|='']", "<p id=empty lang=''></p><p id=dash lang=-x></p><p id=x lang=x></p>", {"p#empty", "p#dash"}},
    {"[href^=http]", "<a id=a href=http://x></a><a id=b href=HTTP://x></a><a id=c href=/http></a>", {"a#a"}},
    {"[href$='.jpg']", "<a id=a href=x.jpg></a><a id=b href=x.jpg?1></a>", {"a#a"}},
    {"[href*=cdn]", "<a id=a href=//cdn.x></a><a id=b href=//x/cdn></a><a id=c href=//x></a>", {"a#a", "a#b"}},
    {"[href^=''], [href$=''], [href*=\"\"]", "<a id=a href=''></a><a id=b href=x></a>", {}},
    {"meta[name=\"description\"]",
     "<meta id=upper name=Description content=u><meta id=lower name=description content=l>",
     {"meta#lower"}},
    {"meta[property=\"og:image\"]", "<meta id=t property=og:title><meta id=i property=og:image>", {"meta#i"}},

    // Upper-case markup and selectors both meet in lower case.
    {"a.x[href=y]", "<A ID=l CLASS=x HREF=y>t</A><a id=m class=x href=Y></a>", {"a#l"}},
    {"A[HREF][Data-X]", "<a id=l href=y DATA-X=1></a><a id=m href=y></a>", {"a#l"}},

    // An attribute test ignores namespaced attributes such as xlink:href.
    {"[href]", "<svg><a id=s xlink:href=x></a></svg><a id=h href=x></a>", {"a#h"}},

    // Combinators.
    {"div p", "<div id=d><section><p id=deep></p></section><p id=near></p></div><p id=out></p>", {"p#deep", "p#near"}},
    {"div > p", "<div><section><p id=deep></p></section><p id=child></p></div>", {"p#child"}},
    {"h1 + p", "<h1></h1>text<!-- c --><p id=a></p><p id=b></p><h1></h1><span></span><p id=c></p>", {"p#a"}},
    {"h1 ~ p", "<p id=before></p><h1></h1><p id=a></p><span></span><p id=b></p>", {"p#a", "p#b"}},
    {"ul > li + li a",
     "<ul><li><a id=first></a></li><li><span><a id=second></a></span></li><li><a id=third></a></li></ul>",
     {"a#second", "a#third"}},
    {"div>p+p~p", "<div><p id=1></p><p id=2></p><p id=3></p><p id=4></p></div>", {"p#3", "p#4"}},
    {"div /* any */ > /* comment */ p", "<div><p id=a></p></div>", {"p#a"}},
    {"\t div\n>\fp\r", "<div><p id=a></p></div>", {"p#a"}},

    // Lists come out in document order, each node once.
    {"p, div", "<div id=a><p id=b></p></div><p id=c></p>", {"div#a", "p#b", "p#c"}},
    {"p, .x, p.x", "<p id=a class=x></p>", {"p#a"}},
    {"div p", "<div><div><div><p id=a></p></div></div></div>", {"p#a"}},
    {"div ~ p", "<div></div><div></div><p id=a></p>", {"p#a"}},

    // Entries of a listing: the link inside an entry, not the entry itself.
    {".Timestream-item a",
     "<div class=Timestream-items><a id=outside></a></div>"
     "<a id=self class=Timestream-item></a>"
     "<div class=Timestream-item><a id=one></a><span><a id=two></a></span></div>"
     "<div class=timestream-item><a id=lower></a></div>",
     {"a#one", "a#two"}},
    {".Timestream-item a",
     "<div class=Timestream-item><a id=outer></a><div class=Timestream-item><a id=inner></a></div></div>",
     {"a#outer", "a#inner"}},
    {".Timestream-item a",
     "<li class=Timestream-item><h3><a id=title></a></h3><p>by <a id=author></a></p></li>",
     {"a#title", "a#author"}},

    // A template's contents are no part of the document: the template
    // matches as itself, nothing inside it does (querySelectorAll in a
    // browser gives the same).
    {".x a", "<div class=x><template><a id=t href=t></a></template><a id=u href=u></a></div>", {"a#u"}},
    {"template, a, meta, p",
     "<template id=t><a id=in></a><meta id=m><p id=p></p></template><a id=out></a>",
     {"template#t", "a#out"}},
    {"template + p, template ~ p, template > *",
     "<body><template><p id=in></p></template><p id=after></p>",
     {"p#after"}},
    {"div p, div > p", "<div><template><p id=in></p></template></div>", {}},
    {"table a", "<table><template><tr><td><a id=in></a></td></tr></template></table>", {}},
    {"template a", "<template><template><a id=in></a></template></template>", {}},
    // In SVG, template is an ordinary element.
    {"a", "<svg><template><a id=s></a></template></svg>", {"a#s"}},
};

// Sends each row through all three lookups. MatchAll must give the exact list, Matches must agree
// on each node found, and MatchFirst must give the head of that list. That Matches also rejects
// the nodes left out is checked by the random comparison further down.
TEST(SelectorTest, MatchAllFindsExactlyTheMatchesInDocumentOrder) {
  for (const MatchCase& c : kMatchCases) {
    // All rows share one test, so without the trace a failure would not tell which row it came
    // from.
    SCOPED_TRACE(std::string("selector ") + c.selector + " on " + c.html);
    Selector selector = CompileOrDie(c.selector);
    auto doc = html::Parse(c.html);
    std::vector<const Node*> found = selector.MatchAll(doc->root());
    EXPECT_THAT(Describe(found), ElementsAreArray(c.expected));
    for (const Node* node : found) EXPECT_TRUE(selector.Matches(*node));
    const Node* first = selector.MatchFirst(doc->root());
    // An empty list must go with a null pointer; calling front() on it would be undefined.
    EXPECT_EQ(first, found.empty() ? nullptr : found.front());
  }
}

// The start node limits which nodes may be results, not which nodes a combinator may look at.
TEST(SelectorTest, SearchIncludesStartAndSeesAncestorsOutsideIt) {
  // `in` lies below the start `item`, while `sibling` and `after` come later in document order. A
  // search that ran on past the end of the start's subtree would return them.
  auto doc = html::Parse(
      "<ul id=list><li id=item class=x><a id=in></a></li><li id=other><a id=sibling></a></li></ul>"
      "<a id=after></a>");
  const Node* item = FindById(doc->root(), "item");
  ASSERT_NE(item, nullptr);

  // Over the whole document this list would find five elements; from `item` only the start and its
  // link remain.
  EXPECT_THAT(Describe(CompileOrDie("li, a").MatchAll(*item)), ElementsAreArray({"li#item", "a#in"}));
  // `ul` lies above the start, yet counts for the combinator.
  EXPECT_THAT(Describe(CompileOrDie("ul a").MatchAll(*item)), ElementsAreArray({"a#in"}));
  // The start node serves as the middle compound here: `ul` is above it, `a` below it.
  EXPECT_THAT(Describe(CompileOrDie("ul > .x > a").MatchAll(*item)), ElementsAreArray({"a#in"}));
  // The `li` on the left is `item`, a sibling outside the subtree being searched.
  EXPECT_THAT(Describe(CompileOrDie("li + li").MatchAll(*FindById(doc->root(), "other"))),
              ElementsAreArray({"li#other"}));
  // Both ids exist in the document, so the empty result comes from the bounds of the search alone.
  EXPECT_THAT(CompileOrDie("#after, #sibling").MatchAll(*item), IsEmpty());
}

TEST(SelectorTest, TemplateContentsAreAFragmentOfTheirOwn) {
  auto doc = html::Parse("<div class=x><p id=before></p><template id=t><p id=first></p><a id=in></a></template></div>");
  const Node* t = FindById(doc->root(), "t");
  // FindById walks into template contents, unlike the selector lookups, which is how the test gets
  // hold of this node.
  const Node* in = FindById(doc->root(), "in");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(in, nullptr);
  // Searching from the template: the template alone, with what lies above
  // it.
  EXPECT_THAT(Describe(CompileOrDie("*").MatchAll(*t)), ElementsAreArray({"template#t"}));
  // One selector needs the `div` above the template, the other the `p` before it, so both
  // ancestors and siblings of the start are consulted.
  EXPECT_THAT(Describe(CompileOrDie(".x template, p + template").MatchAll(*t)), ElementsAreArray({"template#t"}));
  EXPECT_EQ(CompileOrDie("a").MatchFirst(*t), nullptr);
  // From inside the contents (no lookup hands such a node out): nothing
  // above them exists, their own siblings do.
  EXPECT_FALSE(CompileOrDie(".x a").Matches(*in));
  // Not even the template counts as a parent of its contents, so a child combinator fails at this
  // boundary just as a descendant one does.
  EXPECT_FALSE(CompileOrDie("template > a").Matches(*in));
  // `first` is the neighbour inside the same contents; `before`, outside the template, plays no
  // part.
  EXPECT_TRUE(CompileOrDie("p + a").Matches(*in));
  EXPECT_THAT(CompileOrDie(".x a, template a").MatchAll(*in), IsEmpty());
  EXPECT_THAT(Describe(CompileOrDie("p ~ a").MatchAll(*in)), ElementsAreArray({"a#in"}));
}

TEST(SelectorTest, MatchFirstStopsAtTheFirstInDocumentOrder) {
  auto doc = html::Parse(
      "<head><meta name=Description content=wrong><meta name=description content=right>"
      "<meta name=description content=later></head>"
      "<body><div class=Timestream-item id=outer><a id=first></a></div><a id=second></a></body>");
  // The first meta differs only in the capital letter of its name value. Attribute values are
  // compared byte for byte, so it is passed over and the second one is the answer, not the third.
  const Node* meta = CompileOrDie("meta[name=\"description\"]").MatchFirst(doc->root());
  ASSERT_NE(meta, nullptr);
  // Attributes keep their source order: index 0 is `name`, index 1 is `content`.
  EXPECT_EQ(meta->attributes[1].value, "right");

  // Position in the document decides, not position in the list: `a` is written first, but the div
  // opens before either link.
  EXPECT_EQ(Describe(*CompileOrDie("a, div").MatchFirst(doc->root())), "div#outer");
  EXPECT_EQ(Describe(*CompileOrDie(".Timestream-item a").MatchFirst(doc->root())), "a#first");
  EXPECT_EQ(CompileOrDie("video").MatchFirst(doc->root()), nullptr);
  const Node* second = FindById(doc->root(), "second");
  // The start node is itself a candidate and comes before anything below it.
  EXPECT_EQ(CompileOrDie("a").MatchFirst(*second), second);
}

TEST(SelectorTest, MatchesAcceptsOnlyElements) {
  auto doc = html::Parse("<p>text<!-- c --></p>");
  Selector any = CompileOrDie("*");
  // The document node is the root of the tree but not an element, so even "*" refuses it.
  EXPECT_FALSE(any.Matches(doc->root()));
  const Node* p = CompileOrDie("p").MatchFirst(doc->root());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(any.Matches(*p));
  // The paragraph holds exactly a text node and a comment, so its first and last child cover both
  // kinds.
  EXPECT_FALSE(any.Matches(*p->first_child));  // text
  EXPECT_FALSE(any.Matches(*p->last_child));   // comment
}

TEST(SelectorTest, DefaultSelectorMatchesNothing) {
  auto doc = html::Parse("<p></p>");
  // A Selector exists before Compile fills it, so this state must give an empty list and a null
  // pointer like any search without a hit.
  Selector empty;
  EXPECT_THAT(empty.MatchAll(doc->root()), IsEmpty());
  EXPECT_EQ(empty.MatchFirst(doc->root()), nullptr);
}

TEST(SelectorTest, FailedCompileLeavesTheSelectorUnchanged) {
  Selector selector = CompileOrDie("p");
  // The error comes at the colon, after a valid `p` has been read. The parser may leave part of a
  // list in its output when it fails, so the caller's selector must be untouched by that.
  EXPECT_FALSE(Selector::Compile("p:hover", &selector).ok());
  auto doc = html::Parse("<p id=a></p>");
  EXPECT_THAT(Describe(selector.MatchAll(doc->root())), ElementsAreArray({"p#a"}));
}

struct ErrorCase {
  const char* selector;
  // Positions count from 1, and running out of text is reported one past the end: "a >" has three
  // characters and fails at 4.
  const char* message;  // a part of the error message
};

// An unterminated string or comment is reported where it opens, so `[a="v]` gives 4, the quote; a
// raw line break inside a string is reported at the break itself. Fragments start with ": " so
// that a position has to match in full: ": 4:" cannot be found inside ": 14:".
const ErrorCase kErrorCases[] = {
    {"", "selector \"\": 1: expected a selector"},
    {" \t\n", ": 4: expected a selector"},
    {"/* only a comment */", ": 21: expected a selector"},
    {"a >", "selector \"a >\": 4: expected a selector after \">\""},
    {"a +", ": 4: expected a selector after \"+\""},
    {"a ~ ", ": 5: expected a selector after \"~\""},
    {"a > > b", ": 5: expected a selector after \">\""},
    {"> a", ": 1: expected a selector before \">\""},
    {"a,,b", ": 3: expected a selector after \",\""},
    {"a,", ": 3: expected a selector after \",\""},
    {", a", ": 1: expected a selector before \",\""},
    {"..a", ": 2: expected a class name after \".\""},
    {"a. b", ": 3: expected a class name after \".\""},
    {".1", ": 2: expected a class name after \".\""},
    {"#", ": 2: expected an id name after \"#\""},
    {"a# b", ": 3: expected an id name after \"#\""},
    {"#1a", ": 2: expected an id name after \"#\""},
    {"#-1", ": 2: expected an id name after \"#\""},
    {"[=v]", ": 2: expected an attribute name"},
    {"[]", ": 2: expected an attribute name"},
    {"[a=]", ": 4: expected an attribute value"},
    {"[a=1]", ": 4: expected an attribute value"},
    {"[a", ": 3: expected \"]\""},
    {"a[href", "selector \"a[href\": 7: expected \"]\""},
    {"[a=v", ": 5: expected \"]\""},
    {"[a=v i]", ": 6: expected \"]\""},
    {"[a b]", ": 4: expected \"]\""},
    {"[a~v]", ": 4: expected \"=\" after \"~\""},
    {"[a^ =v]", ": 4: expected \"=\" after \"^\""},
    {"[a=\"v]", ": 4: unterminated string"},
    {"[a='v\\", ": 4: unterminated string"},
    {"[a=\"v\nw\"]", ": 6: line break in a string"},
    {"a\\", ": 2: a backslash at the end escapes nothing"},
    {"a\\\nb", ": 2: a backslash before a line break escapes nothing"},
    {"a!", ": 2: unexpected \"!\""},
    {"a ! b", ": 3: unexpected \"!\""},
    {"a(b)", ": 2: unexpected \"(\""},
    {"a \"b\"", ": 3: unexpected string"},
    {".a*", ": 3: unexpected \"*\""},
    {"[x]div", ": 4: unexpected \"div\""},
    {"a /* open", ": 3: unterminated comment"},
    {"a:hover", "selector \"a:hover\": 2: pseudo-classes are not supported"},
    {":not(a)", ": 1: pseudo-classes are not supported"},
    {"a :first-child", ": 3: pseudo-classes are not supported"},
    {"p::before", ": 2: pseudo-elements are not supported"},
    {"ns|a", ": 3: namespaces are not supported"},
    {"*|a", ": 2: namespaces are not supported"},
    {"|a", ": 1: namespaces are not supported"},
    {"[ns|a]", ": 4: namespaces are not supported"},
    {"[*|a]", ": 2: namespaces are not supported"},
    {"[|a]", ": 2: namespaces are not supported"},
};

TEST(SelectorTest, MalformedAndUnsupportedSelectorsAreErrors) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(std::string("selector ") + c.selector);
    Selector selector;
    base::Status status = Selector::Compile(c.selector, &selector);
    // ASSERT ends the test at the first row that compiles, since there is then no error message to
    // compare.
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.message(), HasSubstr(c.message));
  }
}

TEST(SelectorTest, OverlongSelectorIsAnError) {
  std::string text = "a";
  // Counting starts at 1 because the text already holds one compound. The loop adds 63 more, which
  // makes exactly 64, the largest count that still compiles.
  for (size_t i = 1; i < kMaxCompounds; ++i) text += " a";
  Selector selector;
  EXPECT_TRUE(Selector::Compile(text, &selector).ok());
  // The 65th compound is joined by a child combinator, so the limit has to count compounds
  // whatever joins them.
  text += " > a";
  base::Status status = Selector::Compile(text, &selector);
  ASSERT_FALSE(status.ok());
  // The number is spelled out in the expected message, so a change to kMaxCompounds needs a change
  // here too.
  EXPECT_THAT(status.message(), HasSubstr("more than 64 compound selectors"));
}

// Every text of up to three bytes from an alphabet of selector syntax either
// compiles or fails cleanly, and what compiles can match.
TEST(SelectorTest, ShortTextsNeverCrash) {
  // The NUL is appended as a char because inside the literal it would end the string. The last
  // byte begins a two-byte UTF-8 sequence, and no continuation byte is in the alphabet, so
  // wherever it appears the text is malformed UTF-8. That makes 22 bytes and 22 * 22 * 22 = 10,648
  // triples.
  const std::string alphabet = std::string("a.#[]='\"\\ >+~,:|*-1/") + '\0' + "\xC3";
  // The markup has `a` as a tag, a class, an id and an attribute, so short selectors such as "a",
  // ".a", "#a" and "[a]" really find something.
  auto doc = html::Parse("<div class=a id=a><a a=a href=1></a><p></p></div>");
  std::string text;
  for (char c1 : alphabet) {
    for (char c2 : alphabet) {
      for (char c3 : alphabet) {
        // Shorter texts are prefixes of the triple, so they come up again for every choice of the
        // bytes cut off.
        for (size_t length = 1; length <= 3; ++length) {
          // Building the string from a list of chars keeps an embedded NUL, which a C string would
          // stop at.
          text = std::string{c1, c2, c3}.substr(0, length);
          Selector selector;
          base::Status status = Selector::Compile(text, &selector);
          if (status.ok()) {
            // The result does not matter; the call is there to run the matcher on whatever
            // compiled.
            selector.MatchAll(doc->root());
          } else {
            EXPECT_THAT(status.message(), HasSubstr("selector \"")) << text;
          }
        }
      }
    }
  }
}

// 100,000 nested divs, each holding an `a` before the next div; only the
// outermost div has the class.
TEST(SelectorTest, DeepDocumentFinishes) {
  constexpr int kDepth = 100000;
  std::string text;
  // No div is ever closed, so each new one becomes a child of the one before, right after that
  // div's link.
  for (int i = 0; i < kDepth; ++i)
    text += i == 0 ? "<div class=\"Timestream-item\"><a href=\"#\"></a>" : "<div><a href=\"#\"></a>";
  auto doc = html::Parse(text);
  // The innermost div is the last element in document order; its link is
  // its only child.
  const Node* last = &doc->root();
  while (last->last_child != nullptr) last = last->last_child;
  const Node* innermost_link = last->IsElement("a") ? last : nullptr;
  ASSERT_NE(innermost_link, nullptr);
  ASSERT_TRUE(innermost_link->parent->IsElement("div"));

  EXPECT_EQ(CompileOrDie(".Timestream-item a").MatchAll(doc->root()).size(), size_t{kDepth});
  // The outermost div's link has just one div above it, so it alone drops out.
  EXPECT_EQ(CompileOrDie("div div a").MatchAll(doc->root()).size(), size_t{kDepth - 1});
  // The class occurs nowhere, so no search can stop early at a hit. Climbing afresh from each of
  // the 100,000 links would take about 100,000 * 100,000 / 2, or five billion, steps.
  EXPECT_THAT(CompileOrDie(".missing a").MatchAll(doc->root()), IsEmpty());
  EXPECT_EQ(CompileOrDie("div > a").MatchAll(doc->root()).size(), size_t{kDepth});
  // Each div but the outermost directly follows the link of the div around it.
  EXPECT_EQ(CompileOrDie("a + div").MatchAll(doc->root()).size(), size_t{kDepth - 1});
  // A descendant combinator left of another one: a right-to-left search
  // would look all the way up from every candidate (`.x a > b` on nested a
  // and b took seconds in the selector fuzz target).
  EXPECT_THAT(CompileOrDie(".missing div > a").MatchAll(doc->root()), IsEmpty());
  // The outermost link is lost: its parent is the div with the class, which has no such div above
  // it.
  EXPECT_EQ(CompileOrDie(".Timestream-item div > a").MatchAll(doc->root()).size(), size_t{kDepth - 1});
  EXPECT_THAT(CompileOrDie(".missing a + div").MatchAll(doc->root()), IsEmpty());
  EXPECT_THAT(CompileOrDie(".missing div ~ div, .missing * > *").MatchAll(doc->root()), IsEmpty());
  // The start is the deepest node, and the only div with the class is at the far end of its
  // ancestor chain, well outside the subtree searched.
  EXPECT_EQ(CompileOrDie(".Timestream-item a").MatchFirst(*innermost_link), innermost_link);
  EXPECT_TRUE(CompileOrDie(".Timestream-item a").Matches(*innermost_link));
  // With no hit possible, this lookup has to get past the whole chain of ancestors before it can
  // say no.
  EXPECT_FALSE(CompileOrDie(".missing a").Matches(*innermost_link));
}

// Compares the matcher with a plain backtracking search over random small
// trees and selectors, so the shortcuts (match state carried down the walk,
// failures that end a search early) are checked against the definition.
class RandomTreeTest : public ::testing::Test {
 protected:
  // Random element tree below `parent`, with text between some elements.
  void Grow(Node* parent, int depth) {
    // Calls at depth 5 add nothing, so elements go at most five levels deep. With up to four
    // children each that is at most 4 + 16 + 64 + 256 + 1024 = 1364 elements, small enough for the
    // plain search. The root may also stay without children.
    int children = depth >= 5 ? 0 : std::uniform_int_distribution<int>(0, 4)(random_);
    for (int i = 0; i < children; ++i) {
      // Text in front of an element makes `+` and `~` step over a node that is not an element.
      if (Chance(4)) tree_.Leaf(parent, NodeKind::kText, "t");
      static const char* const kNames[] = {"a", "b", "c", "template"};
      static const char* const kClasses[] = {"", "x", "y", "x y"};
      std::vector<html::Attribute> attributes;
      const char* class_list = kClasses[Pick(4)];
      // An empty class list means no class attribute at all, rather than one with an empty value.
      if (*class_list != '\0') attributes.push_back({"", "class", class_list});
      Grow(tree_.Element(parent, kNames[Pick(4)], std::move(attributes)), depth + 1);
    }
  }

  // One complex selector as compound texts and the combinators between.
  struct Chain {
    // Holds at least one entry, and one more than `combinators`; Text() reads the first without a
    // check.
    std::vector<std::string> compounds;
    // Entry i stands between compounds i and i + 1; a space means the descendant combinator.
    std::vector<char> combinators;
    std::string Text() const {
      std::string text = compounds[0];
      for (size_t i = 1; i < compounds.size(); ++i) {
        // For example, compounds a, .x, b with combinators '>' and ' ' become "a > .x b".
        text += combinators[i - 1] == ' ' ? std::string(" ") : std::string(" ") + combinators[i - 1] + " ";
        text += compounds[i];
      }
      return text;
    }
  };

  Chain RandomChain() {
    // Uses the names and classes that Grow hands out, so that random selectors have a fair chance
    // to match.
    static const char* const kCompounds[] = {"a", "b", "c", "*", ".x", ".y", "a.x", "c.y", "template"};
    static const char kCombinators[] = {' ', '>', '+', '~'};
    Chain chain;
    // One to four compounds, so up to three combinators follow each other.
    int length = 1 + Pick(4);
    for (int i = 0; i < length; ++i) {
      if (i > 0) chain.combinators.push_back(kCombinators[Pick(4)]);
      // The counts given to Pick are the array sizes written by hand. A new entry is never chosen
      // until the count grows with it, and a count too large would read past the end.
      chain.compounds.push_back(kCompounds[Pick(9)]);
    }
    return chain;
  }

  // Whether compounds[0..index] match with compounds[index] at `node`, by
  // trying every candidate.
  static bool NaiveMatch(const std::vector<Selector>& compounds, const std::vector<char>& combinators, size_t index,
                         const Node& node) {
    // Each entry is a selector of a single compound. It also refuses anything but elements, so the
    // document node and text nodes fail here without a check of their own.
    if (!compounds[index].Matches(node)) return false;
    if (index == 0) return true;
    // Works from right to left: once a compound fits, everything to its left must fit from some
    // candidate node.
    auto left = [&](const Node* n) { return NaiveMatch(compounds, combinators, index - 1, *n); };
    switch (combinators[index - 1]) {
      case ' ':
        // A failure at the nearest ancestor does not end the search. For `a > b c`, the closest
        // `b` may have the wrong parent while a `b` further up has the right one.
        for (const Node* p = node.parent; p != nullptr; p = p->parent) {
          if (left(p)) return true;
        }
        return false;
      case '>':
        return node.parent != nullptr && left(node.parent);
      case '+':
        for (const Node* s = node.prev_sibling; s != nullptr; s = s->prev_sibling) {
          // Only the nearest element before the node counts, so its answer is final; going on to
          // earlier siblings would turn `+` into `~`.
          if (s->kind == NodeKind::kElement) return left(s);
        }
        return false;
      // The remaining combinator is '~': any earlier sibling will do, and text nodes simply fail
      // inside `left`.
      default:
        for (const Node* s = node.prev_sibling; s != nullptr; s = s->prev_sibling) {
          if (left(s)) return true;
        }
        return false;
    }
  }

  // The document's nodes below `node`: a template's contents are none of
  // them.
  static void DocumentOrder(const Node& node, std::vector<const Node*>* out) {
    out->push_back(&node);
    // The template itself has been added by now, so it can match while its contents cannot. Nodes
    // passed to NaiveMatch come from this list, so climbing through their parents never goes
    // through a template's contents.
    if (node.IsHtml(html::Tag::kTemplate)) return;
    for (const Node* child = node.first_child; child != nullptr; child = child->next_sibling) {
      DocumentOrder(*child, out);
    }
  }

  // Uniform over 0 to n - 1, both included; n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int one_in) { return Pick(one_in) == 0; }

  // The fixed seed makes a failing round repeat on the next run. The standard leaves the
  // distribution's algorithm open, so another standard library may build other trees from the same
  // seed.
  std::mt19937 random_{20240611};
  html_testing::HandTree tree_;
};

// Tries 400 trees with 10 selector lists each. Matches is checked on each listed node, MatchAll
// from the root, and then MatchAll and MatchFirst from a random start.
TEST_F(RandomTreeTest, AgreesWithPlainBacktracking) {
  for (int round = 0; round < 400; ++round) {
    tree_ = html_testing::HandTree();
    Grow(tree_.root(), 0);
    // Collected anew for each round, as the pointers belong to the tree just built. The root is
    // always in it, so picking a random start later never draws from an empty list.
    std::vector<const Node*> all;
    DocumentOrder(*tree_.root(), &all);

    for (int trial = 0; trial < 10; ++trial) {
      std::vector<Chain> chains = {RandomChain()};
      if (Chance(3)) chains.push_back(RandomChain());
      std::string text;
      std::vector<std::vector<Selector>> compiled_compounds;
      for (const Chain& chain : chains) {
        text += (text.empty() ? "" : ", ") + chain.Text();
        std::vector<Selector> compounds;
        // Compounds are compiled one by one, so the plain search depends on the matcher only for
        // single compounds. Combinators and lists are worked out independently; names, classes and
        // attributes are left to the table of cases.
        for (const std::string& compound : chain.compounds) compounds.push_back(CompileOrDie(compound));
        compiled_compounds.push_back(std::move(compounds));
      }
      SCOPED_TRACE("selector " + text + ", round " + std::to_string(round));
      Selector selector = CompileOrDie(text);

      std::vector<const Node*> expected;
      for (const Node* node : all) {
        bool matches = false;
        for (size_t i = 0; i < chains.size(); ++i) {
          const std::vector<Selector>& compounds = compiled_compounds[i];
          // The last compound is the one the node itself must meet, so the search starts at that
          // index. A node that fits both selectors of a list still enters `expected` once.
          matches = matches || NaiveMatch(compounds, chains[i].combinators, compounds.size() - 1, *node);
        }
        // The list holds text nodes and the root as well, so this also checks that they are
        // refused.
        EXPECT_EQ(selector.Matches(*node), matches);
        if (matches) expected.push_back(node);
      }
      // Compares node pointers, so order, repeats and identity all have to agree.
      EXPECT_EQ(selector.MatchAll(*tree_.root()), expected);

      // From a random start: the expected matches that lie in its subtree.
      const Node* start = all[static_cast<size_t>(Pick(static_cast<int>(all.size())))];
      std::vector<const Node*> subtree;
      DocumentOrder(*start, &subtree);
      std::vector<const Node*> expected_below;
      for (const Node* node : subtree) {
        // Walking the subtree in document order keeps the filtered list in that order too. Matches
        // were worked out on the whole tree, so ancestors and siblings outside the start still
        // count.
        if (std::find(expected.begin(), expected.end(), node) != expected.end()) expected_below.push_back(node);
      }
      EXPECT_EQ(selector.MatchAll(*start), expected_below);
      EXPECT_EQ(selector.MatchFirst(*start), expected_below.empty() ? nullptr : expected_below.front());
    }
  }
}

}  // namespace
}  // namespace css
