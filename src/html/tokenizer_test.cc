/*
 * Checks the tokenizer by turning tokens into lines of text and comparing lists of lines. For the
 * html5lib cases, ExpectedLines builds the wanted lines from JSON and Tokenize the actual ones;
 * both go through the same DoctypeLine, TagLine and Show, so equal tokens give equal text and a
 * mismatch prints readably. The TokenizerBytes tests write their wanted lines by hand, or look at
 * the tokens themselves where a line cannot show the point, as with attribute order or views into
 * the input. A token's views die at the next call of Next(), so what is needed longer is copied
 * into strings first.
 */
#include "html/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/json_testing.h"

namespace html {
namespace {

using namespace std::string_literals;
using testing::DecodeUnicodeEscapes;
using testing::JsonReader;
using testing::JsonValue;

// Bytes as a readable C-like string: controls, '"', '\' and non-ASCII bytes
// escaped.
std::string Show(std::string_view bytes) {
  std::string out = "\"";
  // The byte must be unsigned: 0xE9 held in a signed char would be negative, and `c >> 4` would
  // then index before the start of kHex.
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      // Two upper-case digits per byte: 0xE9 gives kHex[14] and kHex[9], so \xE9, and a line feed
      // gives \x0A. Expected lines written by hand must use the same form.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Keeps a missing string apart from an empty one: the first prints as a bare null, the second as a
// pair of quotes, so the two never compare equal.
std::string ShowOrNull(bool present, std::string_view bytes) { return present ? Show(bytes) : "null"; }

// One line per token, the same for ours and for the expected ones.
std::string DoctypeLine(bool has_name, std::string_view name, bool has_public, std::string_view public_id,
                        bool has_system, std::string_view system_id, bool force_quirks) {
  return "DOCTYPE " + ShowOrNull(has_name, name) + " " + ShowOrNull(has_public, public_id) + " " +
         ShowOrNull(has_system, system_id) + (force_quirks ? " force-quirks" : "");
}

// An end tag prints its name alone, since an html5lib end tag lists nothing else; attributes or a
// slash on it do not show in any comparison. The attributes come by value because they are sorted
// here.
std::string TagLine(bool start, std::string_view name, std::vector<std::pair<std::string, std::string>> attributes,
                    bool self_closing) {
  if (!start) return "EndTag " + Show(name);
  std::string line = "StartTag " + Show(name);
  // Sorting makes the line independent of the order in which a JSON object gives its keys. The
  // comparison is by unsigned byte, so names written as c, \xFE, e print as c, e, \xFE. Source
  // order is therefore checked only by the tests that index `attributes` directly.
  std::sort(attributes.begin(), attributes.end());
  for (const auto& [key, value] : attributes) line += " " + Show(key) + "=" + Show(value);
  return self_closing ? line + " /" : line;
}

// The result owns its bytes, so it can be stored in a list while Next() goes on to invalidate the
// token it came from.
std::string Describe(const Token& t) {
  switch (t.type) {
    case TokenType::kDoctype:
      return DoctypeLine(t.has_name, t.name, t.has_public_id, t.public_id, t.has_system_id, t.system_id,
                         t.force_quirks);
    case TokenType::kStartTag:
    case TokenType::kEndTag: {
      std::vector<std::pair<std::string, std::string>> attributes;
      // emplace_back, because a std::string is built from a std::string_view only by explicit
      // conversion, which the pair's constructor can do in place.
      for (const TokenAttribute& a : t.attributes) attributes.emplace_back(a.name, a.value);
      return TagLine(t.type == TokenType::kStartTag, t.name, attributes, t.self_closing);
    }
    case TokenType::kComment:
      // A processing instruction has the type kComment too, so the flag must be tested before the
      // plain comment line is built.
      if (t.processing_instruction) return "ProcessingInstruction " + Show(t.name) + " " + Show(t.data);
      return "Comment " + Show(t.data);
    case TokenType::kCharacter:
      return "Character " + Show(t.data);
    case TokenType::kEndOfFile:
      return "EOF";
  }
  // Each enumerator returns from the switch; this is reached only for a value outside the enum.
  return "?";
}

// How the tokenizer is set up before its first token. The defaults are a plain parse: data state,
// no last start tag, no CDATA sections. Being an aggregate, it can be written in the case tables
// as {state, name, cdata}, in this field order.
struct StartAs {
  Tokenizer::State state = Tokenizer::State::kData;
  std::string last_start_tag;
  bool cdata_allowed = false;
};

// Every token up to the end of file (not included), adjacent character
// tokens merged when `merge` is set.
std::vector<std::string> Tokenize(std::string_view input, const StartAs& setup, bool merge) {
  Tokenizer tokenizer(input);
  tokenizer.SetState(setup.state);
  // An empty name stands for "none given", so the setter is left alone.
  if (!setup.last_start_tag.empty()) tokenizer.SetLastStartTag(setup.last_start_tag);
  tokenizer.SetCdataAllowed(setup.cdata_allowed);
  std::vector<std::string> lines;
  std::string characters;
  bool in_characters = false;
  // Bounds the loop, so that a tokenizer which stops advancing fails the test instead of hanging
  // it. With at least one byte per token, 3 bytes need at most 3 tokens and the end of file, 4
  // calls; the loop allows 5.
  for (size_t guard = 0; guard <= input.size() + 1; ++guard) {
    const Token& token = tokenizer.Next();
    if (token.type == TokenType::kCharacter && merge) {
      // The bytes are copied now, as `token.data` is gone after the next call of Next().
      characters += token.data;
      // A flag rather than a test for an empty string: a character token without characters would
      // still print as Character "" and so be noticed.
      in_characters = true;
      continue;
    }
    // Flushing comes before the end-of-file check, otherwise text at the very end of the input
    // would be lost.
    if (in_characters) lines.push_back("Character " + Show(characters));
    characters.clear();
    in_characters = false;
    if (token.type == TokenType::kEndOfFile) return lines;
    lines.push_back(Describe(token));
  }
  // Matches no line that Describe writes, so a comparison with real expected tokens fails and
  // shows why.
  lines.push_back("(no end of file after one token per input byte)");
  return lines;
}

// ---- The html5lib tokenizer suite ------------------------------------------
//
// Each case runs once per initial state it names; inputs are fed as UTF-8,
// parse errors are not compared, adjacent character tokens are merged. A
// case that differs fails unless kKnownDifferences lists it (with why); a
// listed case that passes fails too, so that the list stays true. The
// environment variable HTML5LIB_TESTS_DIR overrides where the suite is.

std::filesystem::path TestsDir() {
  // The variable is read at run time and wins; the macro of the same name, which the build must
  // define, is the fallback. Inside the quotes the preprocessor leaves the name alone.
  if (const char* dir = std::getenv("HTML5LIB_TESTS_DIR")) return dir;
  return HTML5LIB_TESTS_DIR;
}

// The expected tokens of a case, in Describe's form, characters merged.
std::vector<std::string> ExpectedLines(const JsonValue& output, bool double_escaped) {
  auto text = [&](const JsonValue& v) {
    bool lone = false;
    return double_escaped ? DecodeUnicodeEscapes(v.string, &lone) : v.string;
  };
  std::vector<std::string> lines;
  std::string characters;
  bool in_characters = false;
  for (const JsonValue& t : output.array) {
    // Each expected token is an array whose first element names its kind; what the others mean
    // depends on that kind.
    const std::string& kind = t.array.at(0).string;
    if (kind == "Character") {
      characters += text(t.array.at(1));
      in_characters = true;
      continue;
    }
    if (in_characters) lines.push_back("Character " + Show(characters));
    characters.clear();
    in_characters = false;
    if (kind == "DOCTYPE") {
      // A JSON null means the name or identifier is missing; ShowOrNull then ignores the text
      // passed beside it.
      auto field = [&](size_t i) { return t.array.at(i).kind == JsonValue::Kind::kString; };
      // The fifth element says whether the doctype is correct, the opposite of force-quirks, hence
      // the negation: `true` there gives a line without " force-quirks".
      lines.push_back(DoctypeLine(field(1), text(t.array[1]), field(2), text(t.array[2]), field(3), text(t.array[3]),
                                  !t.array.at(4).boolean));
    } else if (kind == "StartTag") {
      std::vector<std::pair<std::string, std::string>> attributes;
      if (t.array.size() > 2) {
        for (const auto& [key, value] : t.array[2].object) {
          bool lone = false;
          // Names are escaped like values, so both are decoded.
          attributes.emplace_back(double_escaped ? DecodeUnicodeEscapes(key, &lone) : key, text(value));
        }
      }
      // The fourth element is optional: ["StartTag", "br", {}] reads as not self-closing, and a
      // further `true` makes the line end in " /".
      const bool self_closing = t.array.size() > 3 && t.array[3].boolean;
      lines.push_back(TagLine(true, text(t.array.at(1)), attributes, self_closing));
    } else if (kind == "EndTag") {
      lines.push_back(TagLine(false, text(t.array.at(1)), {}, false));
    } else if (kind == "Comment") {
      lines.push_back("Comment " + Show(text(t.array.at(1))));
    } else {
      // Gives a line that no actual token produces, so a kind unknown to this reader fails the
      // case instead of being passed over.
      lines.push_back("unknown token kind " + kind);
    }
  }
  // Text at the end has no later token to flush it, because the expected list holds no end-of-file
  // entry.
  if (in_characters) lines.push_back("Character " + Show(characters));
  return lines;
}

// Maps the suite's state names to the tokenizer's. An unknown name gives nullopt, on which the
// caller stops, rather than running the case in a wrong state.
std::optional<Tokenizer::State> StateNamed(std::string_view name) {
  if (name == "Data state") return Tokenizer::State::kData;
  if (name == "PLAINTEXT state") return Tokenizer::State::kPlaintext;
  if (name == "RCDATA state") return Tokenizer::State::kRcdata;
  if (name == "RAWTEXT state") return Tokenizer::State::kRawtext;
  if (name == "Script data state") return Tokenizer::State::kScriptData;
  if (name == "CDATA section state") return Tokenizer::State::kCdataSection;
  return std::nullopt;
}

// Cases whose expected tokens this tokenizer does not produce, with why.
struct KnownDifference {
  // The file and the description together pick out a case, and both must equal the suite's text
  // exactly.
  const char* file;
  const char* description;
  const char* reason;
};
constexpr char kProcessingInstruction[] =
    "a processing instruction now: <? and a target make one, where the case expects a bogus comment";
constexpr char kUnclosedProcessingInstruction[] =
    "a processing instruction cut off by the end of the input gives no token now, where the case expects a bogus "
    "comment";
// An entry covers its case in every initial state the case is run in, so it fits only a case that
// differs in all of them: a state that passes is reported as a stale entry.
constexpr KnownDifference kKnownDifferences[] = {
    {"xmlViolation.test", "Non-XML character",
     "expects the coercion of an HTML DOM into an XML infoset, which is not the tokenizer's output"},
    {"xmlViolation.test", "Non-XML space",
     "expects the coercion of an HTML DOM into an XML infoset, which is not the tokenizer's output"},
    {"xmlViolation.test", "Double hyphen in comment",
     "expects the coercion of an HTML DOM into an XML infoset, which is not the tokenizer's output"},
    // These cases are older than the standard's processing instructions,
    // which web-platform-tests' current tree cases and Chromium 156 have.
    {"test2.test", "Simili processing instruction", kProcessingInstruction},
    {"test2.test", "A bogus comment stops at >, even if preceded by two dashes", kProcessingInstruction},
    {"test3.test", "<?", kUnclosedProcessingInstruction},
    {"test3.test", "<?A", kUnclosedProcessingInstruction},
    {"test3.test", "<?B", kUnclosedProcessingInstruction},
    {"test3.test", "<?Y", kUnclosedProcessingInstruction},
    {"test3.test", "<?Z", kUnclosedProcessingInstruction},
    {"test3.test", "<?a", kUnclosedProcessingInstruction},
    {"test3.test", "<?b", kUnclosedProcessingInstruction},
    {"test3.test", "<?y", kUnclosedProcessingInstruction},
    {"test3.test", "<?z", kUnclosedProcessingInstruction},
};

// Returns a pointer into the static table, valid for the whole run, or null for a case that is not
// listed. Comparing through string_view compares the characters, not the pointers.
const KnownDifference* FindKnownDifference(std::string_view file, std::string_view description) {
  for (const KnownDifference& k : kKnownDifferences) {
    if (file == k.file && description == k.description) return &k;
  }
  return nullptr;
}

class Html5libTokenizerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(Html5libTokenizerTest, ProducesTheExpectedTokens) {
  const std::string file = GetParam();
  const std::filesystem::path path = TestsDir() / "tokenizer" / file;
  // Without the suite the test shows as skipped, not as passed, so a missing directory can be seen
  // in the results.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "html5lib tokenizer tests not found at " << path;
  // Binary mode keeps the platform from translating line ends while the file is read.
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  std::string error;
  // The temporary string from contents.str() lives until the end of this statement, so it outlasts
  // the Read() call.
  const std::optional<JsonValue> root = JsonReader(contents.str()).Read(&error);
  // ASSERT rather than EXPECT: it leaves the test, and the code below dereferences `root`.
  ASSERT_TRUE(root.has_value()) << path << ": " << error;
  const JsonValue* tests = root->Find("tests");
  // The list of cases may stand under either of two keys.
  if (tests == nullptr) tests = root->Find("xmlViolationTests");
  ASSERT_NE(tests, nullptr) << path << " holds no tests";

  int passed = 0, skipped = 0, known = 0;
  std::set<std::string> known_seen;
  for (const JsonValue& test : tests->array) {
    // Every case must have a description, an input and an output, which are dereferenced without a
    // test; the other members are optional and looked up with a null check.
    const std::string description = test.Find("description")->string;
    const JsonValue& input_value = *test.Find("input");
    const JsonValue* double_escaped_value = test.Find("doubleEscaped");
    const bool double_escaped = double_escaped_value != nullptr && double_escaped_value->boolean;
    // A lone surrogate can show up at either step: when the JSON string is read, or only in the
    // second decoding of a double-escaped input. The flag takes in both.
    bool lone_surrogate = input_value.has_lone_surrogate;
    const std::string input =
        double_escaped ? DecodeUnicodeEscapes(input_value.string, &lone_surrogate) : input_value.string;
    StartAs setup;
    if (const JsonValue* last = test.Find("lastStartTag")) setup.last_start_tag = last->string;
    std::vector<std::string> states = {"Data state"};
    if (const JsonValue* initial = test.Find("initialStates")) {
      // Named states replace the default, so the data state is run only if the case lists it.
      states.clear();
      for (const JsonValue& s : initial->array) states.push_back(s.string);
    }
    const std::vector<std::string> expected = ExpectedLines(*test.Find("output"), double_escaped);
    for (const std::string& state_name : states) {
      if (lone_surrogate) {
        // A lone surrogate has no UTF-8 form: such input never reaches a
        // tokenizer of bytes.
        ++skipped;
        continue;
      }
      const std::optional<Tokenizer::State> state = StateNamed(state_name);
      ASSERT_TRUE(state.has_value()) << file << ": unknown state " << state_name;
      setup.state = *state;
      const std::vector<std::string> actual = Tokenize(input, setup, /*merge=*/true);
      const KnownDifference* difference = FindKnownDifference(file, description);
      // Equality is tested before the table is consulted; the other way round, a listed case that
      // has begun to pass would go on being counted as a known difference.
      if (actual == expected) {
        ++passed;
        EXPECT_EQ(difference, nullptr) << file << ": \"" << description
                                       << "\" now passes; remove it from kKnownDifferences";
        continue;
      }
      if (difference != nullptr) {
        ++known;
        known_seen.insert(description);
        continue;
      }
      std::string detail;
      for (const std::string& line : expected) detail += "\n  expected: " + line;
      for (const std::string& line : actual) detail += "\n  actual:   " + line;
      // Adds a failure without leaving the loop, so one run reports all the differing cases of a
      // file.
      ADD_FAILURE() << file << ": \"" << description << "\" in the " << state_name << ", input " << Show(input)
                    << detail;
    }
  }
  std::cout << "[ html5lib ] " << file << ": " << passed << " passed, " << skipped << " skipped (lone surrogates), "
            << known << " known differences\n";
  // Puts the counts into GoogleTest's XML or JSON report as properties of this test.
  RecordProperty("passed", passed);
  RecordProperty("skipped", skipped);
  RecordProperty("known_differences", known);
}

INSTANTIATE_TEST_SUITE_P(Files, Html5libTokenizerTest,
                         ::testing::Values("contentModelFlags.test", "domjs.test", "entities.test", "escapeFlag.test",
                                           "namedEntities.test", "numericEntities.test", "pendingSpecChanges.test",
                                           "test1.test", "test2.test", "test3.test", "test4.test", "unicodeChars.test",
                                           "unicodeCharsProblematic.test", "xmlViolation.test"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the text from the first dot on is cut: "test1.test" becomes
                           // "test1". Two files that differ only after that dot would clash.
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           return name;
                         });

// ---- Bytes -----------------------------------------------------------------

struct ByteCase {
  const char* what;
  // A std::string so that it can hold NUL bytes. A literal with \0 in it needs the `s` suffix;
  // without it the string would end at the first NUL.
  std::string input;
  std::vector<std::string> tokens;  // as Describe writes them, not merged
  // Last and with a default, so that a case starting in the data state can leave it out.
  StartAs setup = {};
};

// What the html5lib cases, written as Unicode text, cannot say: bytes that
// are not UTF-8 pass through untouched, NUL is replaced or kept exactly where
// the standard says, CR and CR LF become LF, and NUL never shares a token.
TEST(TokenizerBytes, KeepsWhatIsNotMarkupAndChangesOnlyWhatTheStandardChanges) {
  // The 12 characters Show writes for U+FFFD, not its three bytes, because it goes into expected
  // lines.
  const std::string kFffd = "\\xEF\\xBF\\xBD";
  // A \x escape takes in every hex digit after it, so in a new case the character behind such a
  // byte must not be 0-9, a-f or A-F, or the literal must be split. Worked case: in
  // "c\r\r\nd\n\re" the first CR is a line end of its own and the CR LF after it another, giving
  // two LFs; the LF and CR after d give two more. In "&amp\xFF&not\xE9" both references lack a
  // semicolon and still become & and U+00AC, which is \xC2\xAC.
  const ByteCase cases[] = {
      {"invalid UTF-8 in text", "a\xFF\xC3(b\x80", {"Character \"a\\xFF\\xC3(b\\x80\""}},
      {"invalid UTF-8 in names and values",
       "<d\xFFv c\xC3=\"\xE9t\xE9\" \xFE='\x80' e=\xC0\xAF>",
       {"StartTag \"d\\xFFv\" \"c\\xC3\"=\"\\xE9t\\xE9\" \"e\"=\"\\xC0\\xAF\" \"\\xFE\"=\"\\x80\""}},
      {"Latin-1 in a value, with a reference",
       "<a title=\"caf\xE9 &amp; cr\xE8me\">",
       {"StartTag \"a\" \"title\"=\"caf\\xE9 & cr\\xE8me\""}},
      {"non-ASCII bytes keep their case, and do not open a tag",
       "<a\xC3\x89T \xC3\x89X=1><\xC3\x89>",
       {"StartTag \"a\\xC3\\x89t\" \"\\xC3\\x89x\"=\"1\"", "Character \"<\\xC3\\x89>\""}},
      {"invalid UTF-8 after a reference name", "&amp\xFF&not\xE9", {"Character \"&\\xFF\\xC2\\xAC\\xE9\""}},
      {"invalid UTF-8 in a comment and a doctype",
       "<!--\xFF-\x80--><!DOCTYPE \xFE PUBLIC '\xE9'>",
       {"Comment \"\\xFF-\\x80\"", "DOCTYPE \"\\xFE\" \"\\xE9\" null"}},
      {"NUL in text is kept, alone",
       "a\0\0b<p>\0"s,
       {"Character \"a\"", "Character \"\\x00\\x00\"", "Character \"b\"", "StartTag \"p\"", "Character \"\\x00\""}},
      {"NUL in a tag name, attribute name and values",
       "<a\0b c\0d=\"\0\" e='\0' f=\0>"s,
       {"StartTag \"a" + kFffd + "b\" \"c" + kFffd + "d\"=\"" + kFffd + "\" \"e\"=\"" + kFffd + "\" \"f\"=\"" + kFffd +
        "\""}},
      {"NUL in comments and doctypes",
       "<!--\0--><?\0><!DOCTYPE a\0 SYSTEM '\0'>"s,
       {"Comment \"" + kFffd + "\"", "Comment \"?" + kFffd + "\"",
        "DOCTYPE \"a" + kFffd + "\" null \"" + kFffd + "\""}},
      {"NUL in RCDATA",
       "x\0&lt;</title>"s,
       {"Character \"x" + kFffd + "<\"", "EndTag \"title\""},
       {Tokenizer::State::kRcdata, "title"}},
      {"NUL in script data",
       "a\0<!--\0--></script>"s,
       {"Character \"a" + kFffd + "<!--" + kFffd + "-->\"", "EndTag \"script\""},
       {Tokenizer::State::kScriptData, "script"}},
      {"NUL in a CDATA section is kept, alone",
       "<![CDATA[a\0b]]>c"s,
       {"Character \"a\"", "Character \"\\x00\"", "Character \"b\"", "Character \"c\""},
       {Tokenizer::State::kData, "", true}},
      {"CR and CR LF in text", "a\r\nb\rc\r\r\nd\n\re\r", {"Character \"a\\x0Ab\\x0Ac\\x0A\\x0Ad\\x0A\\x0Ae\\x0A\""}},
      {"CR and CR LF in values, comments and identifiers",
       "<a b='1\r\n2\r3' c=\"\r\"><!--\r\n--><!DOCTYPE x SYSTEM \"\r\n\r\">",
       {"StartTag \"a\" \"b\"=\"1\\x0A2\\x0A3\" \"c\"=\"\\x0A\"", "Comment \"\\x0A\"",
        "DOCTYPE \"x\" null \"\\x0A\\x0A\""}},
      {"CR as whitespace in markup", "<a\rb=1\r\nc\r=\r2\r/>", {"StartTag \"a\" \"b\"=\"1\" \"c\"=\"2\" /"}},
      {"CR before an end tag's '>'",
       "x</style\r>",
       {"Character \"x\"", "EndTag \"style\""},
       {Tokenizer::State::kRawtext, "style"}},
      {"a reference to CR is not a line break", "&#13;&#x0D;", {"Character \"\\x0D\\x0D\""}},
  };
  for (const ByteCase& c : cases) {
    // Merging is off, since the lists also fix where text is split: "a\0\0b" must give three
    // tokens, which merging would join into one.
    EXPECT_EQ(Tokenize(c.input, c.setup, /*merge=*/false), c.tokens) << c.what;
  }
}

// Compares addresses, not content: a copy with the same bytes lies elsewhere and does not count.
// The end of `part` may coincide with the end of `whole`.
bool PointsInto(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

TEST(TokenizerBytes, HandsOutViewsOfTheInputWhereNothingChanged) {
  // Holds no upper-case name, character reference, CR or NUL, so the tokenizer has nothing to
  // rewrite and needs no copy.
  const std::string input = "<div class=\"a b\" id=x>Some text<!-- note -->";
  Tokenizer tokenizer(input);
  const Token& tag = tokenizer.Next();
  ASSERT_EQ(tag.type, TokenType::kStartTag);
  EXPECT_TRUE(PointsInto(tag.name, input));
  ASSERT_EQ(tag.attributes.size(), 2u);
  for (const TokenAttribute& a : tag.attributes) {
    EXPECT_TRUE(PointsInto(a.name, input)) << a.name;
    EXPECT_TRUE(PointsInto(a.value, input)) << a.value;
  }
  // `tag` must not be read from here on, as this call ends the life of its views; the same goes
  // for `text` after the next one.
  const Token& text = tokenizer.Next();
  EXPECT_EQ(text.data, "Some text");
  EXPECT_TRUE(PointsInto(text.data, input));
  const Token& comment = tokenizer.Next();
  EXPECT_EQ(comment.data, " note ");
  EXPECT_TRUE(PointsInto(comment.data, input));
}

// Every value needs a copy of its own; together they fill several of the
// tokenizer's buffers, and each view must survive the copies after it.
TEST(TokenizerBytes, CopiedStringsOfOneTokenStayValid) {
  std::string input = "<p";
  std::vector<std::string> values;
  for (int i = 0; i < 300; ++i) {
    const std::string raw = "v" + std::to_string(i) + std::string(40, 'x');
    // The capital A makes the name need rewriting and "&amp;" the value, so neither can be a view
    // of the input. The first value decodes to 43 bytes and the last to 45, over 13,000 bytes in
    // all.
    input += " A" + std::to_string(i) + "=\"" + raw + "&amp;\"";
    values.push_back(raw + "&");
  }
  input += ">";
  Tokenizer tokenizer(input);
  const Token& tag = tokenizer.Next();
  ASSERT_EQ(tag.attributes.size(), values.size());
  // Runs after the whole tag has been built, so the first value has had 299 later ones copied
  // after it.
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(tag.attributes[i].name, "a" + std::to_string(i));
    EXPECT_EQ(tag.attributes[i].value, values[i]);
  }
}

// Beyond a few attributes the tokenizer looks names up in a set instead of
// the list: both ways keep the first of each name, in source order.
TEST(TokenizerBytes, DropsDuplicateAttributesKeepingTheFirst) {
  // The counts have to lie on both sides of the point where the tokenizer changes its way of
  // looking up; if that point moves, they must follow.
  for (int count : {3, 15, 16, 17, 100, 20000}) {
    std::string input = "<p";
    for (int i = 0; i < count; ++i) input += " a" + std::to_string(i) + "=" + std::to_string(i);
    // The same names in upper case: they are duplicates only once lower-cased. The value differs,
    // so keeping the wrong one of a pair would show.
    for (int i = 0; i < count; ++i) input += " A" + std::to_string(i) + "=dup";
    // Adds one new name and two more duplicates, one of them without a value. For a count of 3 the
    // tag has 9 attributes written and 4 kept: a0, a1, a2 and late.
    input += " late=1 a0 LATE=2>";
    Tokenizer tokenizer(input);
    const Token& tag = tokenizer.Next();
    ASSERT_EQ(tag.attributes.size(), static_cast<size_t>(count) + 1) << count;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(tag.attributes[i].name, "a" + std::to_string(i));
      EXPECT_EQ(tag.attributes[i].value, std::to_string(i));
    }
    EXPECT_EQ(tag.attributes.back().name, "late");
    EXPECT_EQ(tag.attributes.back().value, "1");
  }
}

// The set of names is kept from tag to tag: a name seen in an earlier tag is
// no duplicate in the next, and a table grown by a big tag still serves the
// tags after it, big or small.
TEST(TokenizerBytes, ForgetsAttributeNamesBetweenTags) {
  struct TagCase {
    int first, count;  // names a<first> .. a<first + count - 1>, each twice
  };
  // Neighbouring ranges overlap on purpose: a20 to a39 are in both the first and the second tag,
  // a990 to a1009 in both the fourth and the fifth. Names left over from the tag before would make
  // these vanish as duplicates.
  const std::vector<TagCase> tags = {{0, 40}, {20, 40}, {0, 3}, {10, 1000}, {990, 20}, {0, 17}};
  std::string input;
  for (const TagCase& t : tags) {
    input += "<p";
    for (int i = t.first; i < t.first + t.count; ++i) input += " a" + std::to_string(i) + "=" + std::to_string(i);
    // The repeats run backwards, so the last name meets its duplicate at once and the first one
    // only at the end of the tag.
    for (int i = t.first + t.count - 1; i >= t.first; --i) input += " a" + std::to_string(i) + "=dup";
    input += "></p>";
  }
  Tokenizer tokenizer(input);
  for (const TagCase& t : tags) {
    const Token& tag = tokenizer.Next();
    ASSERT_EQ(tag.attributes.size(), static_cast<size_t>(t.count)) << t.first;
    for (int i = 0; i < t.count; ++i) {
      EXPECT_EQ(tag.attributes[i].name, "a" + std::to_string(t.first + i));
      EXPECT_EQ(tag.attributes[i].value, std::to_string(t.first + i));
    }
    // Takes the "</p>" between two tags. It has to come after the checks above, because it
    // invalidates `tag`.
    EXPECT_EQ(tokenizer.Next().type, TokenType::kEndTag);
  }
}

// The tree builder switches states between tokens, as for <title>, <script>
// and <plaintext>; the start tags it sees also set the name an end tag must
// match.
TEST(TokenizerBytes, FollowsStateSwitchesBetweenTokens) {
  // In the title, "<b>" and "</x>" stay text while "&amp;" is decoded. In the script,
  // "<!--<script>" makes the first "</script>" plain text, and only the one after "-->" closes the
  // element. "</TEXTAREA >" matches in spite of its case and the space. After <plaintext> nothing
  // is markup any more, and "&amp;" is left undecoded.
  const std::string input =
      "<title>a<b>&amp;</x></title><script>if (a</b) x = '<!--<script>'</script>--></script>"
      "<textarea></TEXTAREA ><plaintext></plaintext>&amp;";
  Tokenizer tokenizer(input);
  std::vector<std::string> lines;
  for (;;) {
    const Token& token = tokenizer.Next();
    if (token.type == TokenType::kEndOfFile) break;
    lines.push_back(Describe(token));
    if (token.type != TokenType::kStartTag) continue;
    // The switch must come before the next call of Next(), which already reads the element's
    // content. Nothing here switches back: the tokenizer returns to the data state by itself after
    // the matching end tag, otherwise "<script>" after "</title>" would come out as text.
    if (token.name == "title" || token.name == "textarea") tokenizer.SetState(Tokenizer::State::kRcdata);
    if (token.name == "script") tokenizer.SetState(Tokenizer::State::kScriptData);
    if (token.name == "plaintext") tokenizer.SetState(Tokenizer::State::kPlaintext);
  }
  const std::vector<std::string> expected = {
      "StartTag \"title\"",
      "Character \"a<b>&</x>\"",
      "EndTag \"title\"",
      "StartTag \"script\"",
      "Character \"if (a</b) x = '<!--<script>'</script>-->\"",
      "EndTag \"script\"",
      "StartTag \"textarea\"",
      "EndTag \"textarea\"",
      "StartTag \"plaintext\"",
      "Character \"</plaintext>&amp;\"",
  };
  EXPECT_EQ(lines, expected);
}

TEST(TokenizerBytes, KeepsGivingEndOfFile) {
  // A tag cut off by the end of the input gives no token at all, so the very first call already
  // returns the end of file.
  Tokenizer tokenizer("<p");
  EXPECT_EQ(tokenizer.Next().type, TokenType::kEndOfFile);
  EXPECT_EQ(tokenizer.Next().type, TokenType::kEndOfFile);
  Tokenizer empty("");
  EXPECT_EQ(empty.Next().type, TokenType::kEndOfFile);
}

}  // namespace
}  // namespace html
