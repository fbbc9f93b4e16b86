// Runs the html5lib tree-construction cases through html::Parse and compares
// our tree, dumped in their format, with the expected one. Gumbo differs from
// the current HTML rules in a few known cases; those are listed below, so the
// test fails only when a new difference appears.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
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
  bool script_on = false;
};

// Cases where Gumbo 0.10.1 builds another tree than the current HTML rules
// ask for (it follows an older edition of them), or where our view cannot
// show what the dump shows.
struct KnownDifference {
  const char* file;
  int index;
};
constexpr KnownDifference kKnownDifferences[] = {
    // Our view keeps no namespaces, so a template inside SVG looks like an
    // HTML template, whose children the dump shows under "content".
    {"template.dat", 98}, {"template.dat", 99},
    // Gumbo writes a stray byte (not U+FFFD) for a numeric reference too
    // large for 32 bits.
    {"entities01.dat", 69}, {"entities01.dat", 71}, {"entities01.dat", 72}, {"entities01.dat", 74},
    // Gumbo follows an older edition of the HTML rules:
    // isindex still expands to a form; menuitem is still a void element;
    {"isindex.dat", 0}, {"isindex.dat", 1}, {"isindex.dat", 2}, {"isindex.dat", 3}, {"tests19.dat", 7},
    {"menuitem-element.dat", 0}, {"menuitem-element.dat", 2}, {"menuitem-element.dat", 3},
    {"menuitem-element.dat", 4}, {"menuitem-element.dat", 5}, {"menuitem-element.dat", 7},
    {"menuitem-element.dat", 8}, {"menuitem-element.dat", 9}, {"menuitem-element.dat", 13},
    {"menuitem-element.dat", 15}, {"menuitem-element.dat", 16}, {"menuitem-element.dat", 17},
    {"menuitem-element.dat", 18}, {"menuitem-element.dat", 19},
    // dialog and search are not yet blocks that close a p;
    {"blocks.dat", 12}, {"blocks.dat", 13}, {"search-element.dat", 0}, {"search-element.dat", 1},
    // select still drops most elements inside it (svg, math, hr, div,
    // button, datalist, plaintext, keygen, formatting elements);
    {"tests1.dat", 29}, {"tests1.dat", 99}, {"tests7.dat", 33}, {"tests9.dat", 4}, {"tests9.dat", 5},
    {"tests9.dat", 17}, {"tests9.dat", 18}, {"tests10.dat", 3}, {"tests10.dat", 4}, {"tests10.dat", 16},
    {"tests10.dat", 17}, {"tests18.dat", 13}, {"tests18.dat", 14}, {"webkit02.dat", 25},
    {"webkit02.dat", 26}, {"webkit02.dat", 27}, {"webkit02.dat", 28}, {"webkit02.dat", 29},
    {"webkit02.dat", 30}, {"webkit02.dat", 31}, {"webkit02.dat", 32}, {"webkit02.dat", 33},
    {"webkit02.dat", 34}, {"webkit02.dat", 35}, {"webkit02.dat", 37}, {"webkit02.dat", 38},
    {"webkit02.dat", 39}, {"webkit02.dat", 40}, {"webkit02.dat", 41}, {"webkit02.dat", 42},
    {"webkit02.dat", 44}, {"webkit02.dat", 45}, {"webkit02.dat", 46}, {"webkit02.dat", 47},
    // </p> and </br> inside svg or math do not yet leave foreign content;
    {"tests26.dat", 16}, {"tests26.dat", 17}, {"tests26.dat", 18}, {"tests26.dat", 19},
    // a public identifier of just "html" does not yet mean quirks mode;
    {"quirks01.dat", 2}, {"quirks01.dat", 3},
    // xml:base still gets the xml namespace;
    {"webkit02.dat", 22},
    // and a nobr after a table in a nobr nests instead of closing the first.
    {"adoption02.dat", 2},
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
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
  static const std::set<std::string> kHeaders = {"#data",   "#errors",    "#new-errors", "#document-fragment",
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
      }
    };
    for (; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line == "#data" && section == "#document") break;
      if (kHeaders.contains(line) && !(section == "#data" && line == "#data")) {
        close_section(i);
        section = line;
        start = i + 1;
        if (line == "#document-fragment") c.fragment = true;
        if (line == "#script-on") c.script_on = true;
      }
    }
    close_section(i);
    cases.push_back(std::move(c));
  }
  return cases;
}

// One line (or, for text holding newlines, several) of a tree dump.
struct DumpEntry {
  int depth;
  std::string text;  // without the "| " and the indentation
};

// Orders attribute lines ("name=\"value\"") by name, as the dumps do.
bool ByAttributeName(const std::string& a, const std::string& b) {
  return a.substr(0, a.find("=\"")) < b.substr(0, b.find("=\""));
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

void DumpNode(const html::Node& node, int depth, std::vector<DumpEntry>* out) {
  switch (node.kind) {
    case html::NodeKind::kDocument:
      break;
    case html::NodeKind::kDoctype: {
      std::string line = "<!DOCTYPE " + node.name;
      if (!node.public_id.empty() || !node.system_id.empty()) {
        line += " " + Quoted(node.public_id) + " " + Quoted(node.system_id);
      }
      out->push_back({depth, line + ">"});
      return;
    }
    case html::NodeKind::kComment:
      out->push_back({depth, "<!-- " + node.data + " -->"});
      return;
    case html::NodeKind::kText:
      out->push_back({depth, Quoted(node.data)});
      return;
    case html::NodeKind::kElement: {
      out->push_back({depth, "<" + node.name + ">"});
      std::vector<std::string> attributes;
      for (const html::Attribute& a : node.attributes) {
        attributes.push_back((a.prefix.empty() ? "" : a.prefix + " ") + a.key + "=" + Quoted(a.value));
      }
      std::sort(attributes.begin(), attributes.end(), ByAttributeName);
      for (const std::string& a : attributes) out->push_back({depth + 1, a});
      if (node.name == "template") out->push_back({++depth, "content"});
      break;
    }
  }
  for (const html::Node* child = node.first_child; child != nullptr; child = child->next_sibling) {
    DumpNode(*child, node.kind == html::NodeKind::kDocument ? depth : depth + 1, out);
  }
}

std::string Render(const std::vector<DumpEntry>& entries) {
  std::string out;
  for (const DumpEntry& e : entries) {
    if (!out.empty()) out += '\n';
    out += "| " + std::string(2 * e.depth, ' ') + e.text;
  }
  return out;
}

std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Reads an expected dump and removes what our view does not keep: element
// namespaces ("svg ", "math ") and the case of SVG and MathML names. A bare
// xmlns attribute shows as "xmlns xmlns" there but has no prefix here.
std::vector<DumpEntry> NormalizeExpected(const std::string& document) {
  std::vector<DumpEntry> entries;
  for (const std::string& line : SplitLines(document)) {
    if (!line.starts_with("| ") && !entries.empty()) {
      entries.back().text += "\n" + line;  // text that holds a newline
      continue;
    }
    size_t indent = 2;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    entries.push_back({static_cast<int>(indent - 2) / 2, line.substr(indent)});
  }
  for (DumpEntry& e : entries) {
    std::string& t = e.text;
    if (t.starts_with("<svg ") || t.starts_with("<math ")) {
      t = "<" + LowerAscii(t.substr(t.find(' ') + 1));
    } else if (!t.starts_with("<") && !t.starts_with("\"") && t != "content") {
      const size_t eq = t.find("=\"");
      t = LowerAscii(t.substr(0, eq)) + t.substr(eq);
      if (t.starts_with("xmlns xmlns=")) t.erase(0, 6);
    }
  }
  // Lower-casing can change the order of an element's attributes.
  for (size_t i = 0; i < entries.size();) {
    size_t j = i;
    auto is_attribute = [&](size_t k) {
      const std::string& t = entries[k].text;
      return k < entries.size() && entries[k].depth == entries[i].depth && !t.starts_with("<") &&
             !t.starts_with("\"") && t != "content";
    };
    while (j < entries.size() && is_attribute(j)) ++j;
    std::sort(entries.begin() + i, entries.begin() + j,
              [](const DumpEntry& a, const DumpEntry& b) { return ByAttributeName(a.text, b.text); });
    i = std::max(i + 1, j);
  }
  return entries;
}

std::string CaseName(const std::string& file, int index) { return file + " #" + std::to_string(index); }

TEST(Html5libTreeTest, MatchesExceptKnownDifferences) {
#ifndef HTML5LIB_TESTS_DIR
  GTEST_SKIP() << "HTML5LIB_TESTS_DIR not defined";
#else
  const fs::path dir = fs::path(HTML5LIB_TESTS_DIR) / "tree-construction";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " not found";

  std::set<std::string> known;
  for (const KnownDifference& k : kKnownDifferences) known.insert(CaseName(k.file, k.index));

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".dat") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  int run = 0;
  std::vector<std::string> differing;
  std::set<std::string> seen;
  for (const fs::path& path : files) {
    for (const TreeCase& c : ReadCases(path)) {
      if (c.fragment || c.script_on) continue;
      ++run;
      const std::string name = CaseName(path.filename().string(), c.index);
      seen.insert(name);
      std::vector<DumpEntry> ours;
      DumpNode(html::Parse(c.data)->root(), 0, &ours);
      const std::string expected = Render(NormalizeExpected(c.document));
      const std::string actual = Render(ours);
      if (expected == actual) {
        EXPECT_FALSE(known.contains(name)) << name << " now matches: remove it from the known differences";
        continue;
      }
      differing.push_back(name);
      EXPECT_TRUE(known.contains(name)) << name << " differs\n#data\n"
                                        << c.data << "\n#expected\n"
                                        << expected << "\n#actual\n"
                                        << actual;
    }
  }
  for (const std::string& name : known) {
    EXPECT_TRUE(seen.contains(name)) << name << " is listed as a known difference but was not run";
  }
  std::cout << run << " cases run, " << differing.size() << " known differences\n";
#endif
}

}  // namespace
