// Runs every html5lib tree-construction case through the parser and compares
// our tree, dumped in their format, with the expected one: whole documents and
// fragments, each in the scripting modes the case is meant for. Cases known to
// differ are listed below with the reason; the test fails on any other
// difference, and when a listed case starts to match.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
// Every case matches today; a case that stops matching for a reason we
// accept goes here, e.g. {"tests1.dat", 12, "both", "why"}.
constexpr std::array<KnownDifference, 0> kKnownDifferences{};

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

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The tree in the html5lib dump format, walked without recursion.
std::string Dump(const html::Node& root) {
  std::string out;
  auto line = [&](int depth, const std::string& text) {
    if (!out.empty()) out += '\n';
    out += "| " + std::string(2 * depth, ' ') + text;
  };
  // Each entry: a node and its depth.
  std::vector<std::pair<const html::Node*, int>> todo;
  for (const html::Node* c = root.last_child; c != nullptr; c = c->prev_sibling) todo.push_back({c, 0});
  while (!todo.empty()) {
    auto [n, depth] = todo.back();
    todo.pop_back();
    int child_depth = depth + 1;
    switch (n->kind) {
      case html::NodeKind::kDocument:
        break;
      case html::NodeKind::kDoctype: {
        std::string text = "<!DOCTYPE " + std::string(n->name);
        if (!n->public_id().empty() || !n->system_id().empty()) {
          text += " " + Quoted(n->public_id()) + " " + Quoted(n->system_id());
        }
        line(depth, text + ">");
        break;
      }
      case html::NodeKind::kComment:
        line(depth, "<!-- " + std::string(n->data) + " -->");
        break;
      case html::NodeKind::kText:
        line(depth, Quoted(n->data));
        break;
      case html::NodeKind::kElement: {
        const char* ns = n->ns == html::Namespace::kSvg ? "svg " : n->ns == html::Namespace::kMathml ? "math " : "";
        line(depth, "<" + std::string(ns) + std::string(n->name) + ">");
        std::vector<std::pair<std::string, std::string>> attributes;
        for (const html::Attribute& a : n->attributes) {
          std::string name = a.prefix.empty() ? std::string(a.key) : std::string(a.prefix) + " " + std::string(a.key);
          attributes.push_back({name, std::string(a.value)});
        }
        std::sort(attributes.begin(), attributes.end());
        for (const auto& [name, value] : attributes) line(depth + 1, name + "=" + Quoted(value));
        if (n->IsHtml(html::Tag::kTemplate)) {
          line(depth + 1, "content");
          child_depth = depth + 2;
        }
        break;
      }
    }
    for (const html::Node* c = n->last_child; c != nullptr; c = c->prev_sibling) todo.push_back({c, child_depth});
  }
  return out;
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

TEST(Html5libTreeTest, MatchesExceptKnownDifferences) {
  const fs::path dir = CasesDir() / "tree-construction";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " not found: the html5lib cases were not run";

  std::set<std::string> known;
  for (const KnownDifference& k : kKnownDifferences) {
    for (const char* mode : {"on", "off"}) {
      if (std::string(k.mode) == "both" || std::string(k.mode) == mode) known.insert(CaseName(k.file, k.index, mode));
    }
  }

  // The cases of the "scripted" folder need a script engine to run the
  // page's scripts; this parser has none, so they are not run.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".dat") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::map<std::string, std::pair<int, int>> totals;  // mode: passed, run
  std::set<std::string> seen;
  for (const fs::path& path : files) {
    const std::string file = path.filename().string();
    for (const TreeCase& c : ReadCases(path)) {
      for (const char* mode : {"on", "off"}) {
        const bool on = std::string(mode) == "on";
        if ((on && c.script_off) || (!on && c.script_on)) continue;
        const std::string name = CaseName(file, c.index, mode);
        seen.insert(name);
        ++totals[mode].second;
        const std::string actual = Dump(ParseCase(c, on ? html::Scripting::kOn : html::Scripting::kOff)->root());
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
    std::cout << "scripting " << mode << ": " << counts.first << " of " << counts.second << " cases match\n";
  }
  if (fs::is_directory(dir / "scripted")) {
    std::cout << "not run: the cases of " << (dir / "scripted") << ", which need a script engine\n";
  }
}

}  // namespace
