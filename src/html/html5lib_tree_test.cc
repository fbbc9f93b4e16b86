// Runs every html5lib tree-construction case through the parser and compares
// our tree, dumped in their format, with the expected one: whole documents and
// fragments, each in the scripting modes the case is meant for. Cases known to
// differ are listed below with the reason; the test fails on any other
// difference, and when a listed case starts to match.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "html/html.h"
#include "html/json_testing.h"
#include "html/tree_dump.h"

namespace {

namespace fs = std::filesystem;

struct TreeCase {
  int index = 0;  // position in its file, counting every case from 0
  std::string data;
  std::string document;
  bool fragment = false;
  std::string context;  // "td", "svg path", "math mi"
  bool script_on = false;
  bool script_off = false;
};

// Cases where our tree differs from the expected one, and why.
struct KnownDifference {
  const char* file;
  int index;
  const char* mode;  // "on", "off" or "both"
  const char* reason;
};
// A case that stops matching for a reason we accept goes here, e.g.
// {"tests1.dat", 12, "both", "why"}. These four are older than the
// standard's processing instructions: "<?" and a target now make one where
// these cases expect a bogus comment, as web-platform-tests' current cases
// (html5lib-tests-latest/processing-instructions.dat) and Chromium 156 have
// it.
constexpr std::array<KnownDifference, 4> kKnownDifferences{{
    {"html5test-com.dat", 11, "both",
     "<?import namespace=\"foo\" implementation=\"#bar\"> is a processing instruction (target import)"},
    {"tests1.dat", 39, "both", "<? at the end of the input gives nothing, as any unclosed processing instruction"},
    {"tests1.dat", 43, "both", "<?COMMENT?> is a processing instruction (target COMMENT, no data)"},
    {"tests1.dat", 46, "both", "<?COM--MENT?> is a processing instruction (target COM--MENT, no data)"},
}};

// The same for the newer cases (html5lib-tests-latest: web-platform-tests'
// files that html5lib-tests never had). Each was checked against Chromium
// 156's DOMParser, which builds our tree in all four.
constexpr std::array<KnownDifference, 4> kLatestKnownDifferences{{
    {"processing-instructions.dat", 111, "both",
     "<script><?something></script> expects the script in body; the in-head rules put a script start tag "
     "before any body into head, as every other script case has it (Chromium too)"},
    {"processing-instructions.dat", 112, "both",
     "<style><?something></style> expects the style in body; the in-head rules put it into head (Chromium "
     "too)"},
    {"scope-regressions.dat", 3, "both",
     "<svg><aK> expects the name aK; the tokenizer lowers A-Z in every tag name and aK is not among the SVG "
     "names whose case tree construction restores, so the element is ak (Chromium's too)"},
    {"scope-regressions.dat", 4, "both", "as #3: <svg><aK> gives ak"},
}};

// Files whose #data and #document write some characters as escapes (\t,
// \n, \r, \f, \uXXXX with surrogate pairs), to be decoded before use.
const std::set<std::string> kEscapedFiles = {"processing-instructions.dat"};

// `text` with the escapes of kEscapedFiles decoded; others stay as written.
// The simple escapes go first: they neither make a backslash nor take one
// that starts a \uXXXX.
std::string Unescaped(const std::string& text) {
  static const std::map<char, char> kSimple = {{'t', '\t'}, {'n', '\n'}, {'r', '\r'}, {'f', '\f'}};
  std::string simple;
  for (size_t i = 0; i < text.size(); ++i) {
    auto found = i + 1 < text.size() && text[i] == '\\' ? kSimple.find(text[i + 1]) : kSimple.end();
    if (found != kSimple.end()) {
      simple += found->second;
      ++i;
    } else {
      simple += text[i];
    }
  }
  bool lone_surrogate = false;
  return html::testing::DecodeUnicodeEscapes(simple, &lone_surrogate);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, size_t begin, size_t end) {
  std::string out;
  for (size_t i = begin; i < end; ++i) {
    if (i > begin) out += '\n';
    out += lines[i];
  }
  return out;
}

// Reads one .dat file: cases start with "#data"; their sections are headed by
// lines like "#errors" and "#document".
std::vector<TreeCase> ReadCases(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::vector<std::string> lines = SplitLines(buffer.str());
  static const std::set<std::string> kHeaders = {"#data",       "#errors",    "#new-errors", "#document-fragment",
                                                 "#script-off", "#script-on", "#document"};
  std::vector<TreeCase> cases;
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i] != "#data") {
      ++i;
      continue;
    }
    TreeCase c;
    c.index = static_cast<int>(cases.size());
    std::string section = "#data";
    size_t start = ++i;
    auto close_section = [&](size_t end) {
      if (section == "#data") {
        c.data = JoinLines(lines, start, end);
      } else if (section == "#document") {
        while (end > start && lines[end - 1].empty()) --end;  // the blank line between cases
        c.document = JoinLines(lines, start, end);
      } else if (section == "#document-fragment") {
        c.context = JoinLines(lines, start, end);
      }
    };
    for (; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line == "#data" && section == "#document") break;
      if (kHeaders.contains(line) && section != "#document" && !(section == "#data" && line == "#data")) {
        close_section(i);
        section = line;
        start = i + 1;
        if (line == "#document-fragment") c.fragment = true;
        if (line == "#script-on") c.script_on = true;
        if (line == "#script-off") c.script_off = true;
      }
    }
    close_section(i);
    cases.push_back(std::move(c));
  }
  return cases;
}

std::unique_ptr<html::Document> ParseCase(const TreeCase& c, html::Scripting scripting) {
  if (!c.fragment) return html::Parse(c.data, scripting);
  std::string_view context = c.context;
  html::Namespace ns = html::Namespace::kHtml;
  if (context.starts_with("svg ")) {
    ns = html::Namespace::kSvg;
    context.remove_prefix(4);
  } else if (context.starts_with("math ")) {
    ns = html::Namespace::kMathml;
    context.remove_prefix(5);
  }
  return html::ParseFragment(c.data, context, ns, scripting);
}

std::string CaseName(const std::string& file, int index, const char* mode) {
  return file + " #" + std::to_string(index) + " (scripting " + mode + ")";
}

// The cases' folder: HTML5LIB_TESTS_DIR from the environment, else the one
// beside the source tree.
fs::path CasesDir() {
  if (const char* dir = std::getenv("HTML5LIB_TESTS_DIR")) return dir;
  return HTML5LIB_TESTS_DIR;
}

// Runs every case of the .dat files in `dir` and checks it matches unless
// `known` names it; prints how many matched per scripting mode.
void CheckCases(const fs::path& dir, const std::set<std::string>& known) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".dat") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no .dat file in " << dir;

  std::map<std::string, std::pair<int, int>> totals;  // mode: passed, run
  std::set<std::string> seen;
  for (const fs::path& path : files) {
    const std::string file = path.filename().string();
    for (TreeCase c : ReadCases(path)) {
      if (kEscapedFiles.contains(file)) {
        c.data = Unescaped(c.data);
        c.document = Unescaped(c.document);
      }
      for (const char* mode : {"on", "off"}) {
        const bool on = std::string(mode) == "on";
        if ((on && c.script_off) || (!on && c.script_on)) continue;
        const std::string name = CaseName(file, c.index, mode);
        seen.insert(name);
        ++totals[mode].second;
        const std::string actual =
            html::DumpTree(ParseCase(c, on ? html::Scripting::kOn : html::Scripting::kOff)->root());
        if (actual == c.document) {
          ++totals[mode].first;
          EXPECT_FALSE(known.contains(name)) << name << " now matches: remove it from the known differences";
          continue;
        }
        EXPECT_TRUE(known.contains(name)) << name << " differs\n#data\n"
                                          << c.data << "\n#context " << c.context << "\n#expected\n"
                                          << c.document << "\n#actual\n"
                                          << actual;
      }
    }
  }
  for (const std::string& name : known) {
    EXPECT_TRUE(seen.contains(name)) << name << " is listed as a known difference but was not run";
  }
  for (const auto& [mode, counts] : totals) {
    std::cout << dir.filename().string() << ", scripting " << mode << ": " << counts.first << " of " << counts.second
              << " cases match\n";
  }
}

template <size_t N>
std::set<std::string> Known(const std::array<KnownDifference, N>& differences) {
  std::set<std::string> known;
  for (const KnownDifference& k : differences) {
    for (const char* mode : {"on", "off"}) {
      if (std::string(k.mode) == "both" || std::string(k.mode) == mode) known.insert(CaseName(k.file, k.index, mode));
    }
  }
  return known;
}

TEST(Html5libTreeTest, MatchesExceptKnownDifferences) {
  const fs::path dir = CasesDir() / "tree-construction";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " not found: the html5lib cases were not run";

  std::set<std::string> known = Known(kKnownDifferences);
  // The cases of the "scripted" folder need a script engine to run the
  // page's scripts; this parser has none, so they are not run.
  CheckCases(dir, known);
  if (fs::is_directory(dir / "scripted")) {
    std::cout << "not run: the cases of " << (dir / "scripted") << ", which need a script engine\n";
  }
}

// The newer cases: HTML5LIB_TESTS_LATEST_DIR from the environment, else
// the folder beside the source tree.
TEST(Html5libTreeTest, LatestCasesMatchExceptKnownDifferences) {
  const char* from_env = std::getenv("HTML5LIB_TESTS_LATEST_DIR");
  const fs::path dir = fs::path(from_env != nullptr ? from_env : HTML5LIB_TESTS_LATEST_DIR) / "tree-construction";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " not found: the newer html5lib cases were not run";
  CheckCases(dir, Known(kLatestKnownDifferences));
}

// Our own cases in the same format (src/html/tree_cases/): the paths
// html5lib's cases do not reach, and every finding of the differential check
// against a browser, with the tree the standard gives.
TEST(TreeCasesTest, OwnCasesMatch) { CheckCases(TREE_CASES_DIR, {}); }

}  // namespace
