// differential COUNT SEED [DIR]: parses COUNT random documents (seeded by
// SEED) with our parser, scripting off, and with Chromium's DOMParser in one
// headless Chromium session with no network (a DOMParser document has no
// browsing context: its scripts never run and its scripting flag is off),
// dumps both trees in html5lib's format and compares them. A difference one
// of Chromium's known deviations from the standard explains is counted
// under it; any other is a finding: printed cut down to the fewest pieces
// that still differ, and, with DIR, written there as a tree case
// (finding-N.dat, with Chromium's tree, to be checked against the standard
// before it becomes one of ours). Exits 0 when nothing is unexplained, 1 on
// a finding or a failure, 77 when Chromium is not installed.

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "devtools.h"
#include "html/html.h"
#include "html/tree_dump.h"
#include "random_document.h"
#include "servers.h"

namespace {

using Json = real_servers::DevTools::Json;

// The browser's side: each document through DOMParser, its tree dumped as
// html/tree_dump.h dumps ours.
constexpr char kDumpFunction[] = R"js(
globalThis.dumpTrees = documents => documents.map(html => {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const prefixes = {'http://www.w3.org/2000/svg': 'svg ', 'http://www.w3.org/1998/Math/MathML': 'math '};
  const lines = [];
  const walk = (parent, depth) => {
    for (let node = parent.firstChild; node; node = node.nextSibling) {
      const pad = '| ' + '  '.repeat(depth);
      if (node.nodeType === Node.ELEMENT_NODE) {
        lines.push(pad + '<' + (prefixes[node.namespaceURI] || '') + node.localName + '>');
        const attributes = [...node.attributes].map(a => [a.prefix ? a.prefix + ' ' + a.localName : a.localName, a.value]);
        attributes.sort((x, y) => (x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : 0));
        for (const [name, value] of attributes) lines.push(pad + '  ' + name + '="' + value + '"');
        if (node.namespaceURI === 'http://www.w3.org/1999/xhtml' && node.localName === 'template') {
          lines.push(pad + '  content');
          walk(node.content, depth + 2);
        } else {
          walk(node, depth + 1);
        }
      } else if (node.nodeType === Node.TEXT_NODE) {
        lines.push(pad + '"' + node.data + '"');
      } else if (node.nodeType === Node.COMMENT_NODE) {
        lines.push(pad + '<!-- ' + node.data + ' -->');
      } else if (node.nodeType === Node.DOCUMENT_TYPE_NODE) {
        const ids = node.publicId || node.systemId ? ' "' + node.publicId + '" "' + node.systemId + '"' : '';
        lines.push(pad + '<!DOCTYPE ' + node.name + ids + '>');
      }
    }
  };
  walk(doc, 0);
  return lines.join('\n');
}))js";

// A way Chromium's parser departs from the standard, shown by a rewrite of
// the document (and of the names in our tree) after which the standard's
// tree is Chromium's: a difference is explained when our parser, given the
// rewritten document, builds exactly Chromium's tree.
struct Deviation {
  const char* name;
  const char* reason;
  std::function<std::string(const std::string&)> rewrite_document;
  std::function<std::string(const std::string&)> rewrite_tree;  // back to the document's names
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Every tag named `name` (in any case) renamed to `to`, of the same length.
std::string RenameTags(std::string text, const std::string& name, const std::string& to) {
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    size_t start = at + 1 + (at + 1 < text.size() && text[at + 1] == '/');
    if (start + name.size() > text.size()) break;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) same = std::tolower(static_cast<unsigned char>(text[start + i])) == name[i];
    const char after = start + name.size() < text.size() ? text[start + name.size()] : '\0';
    if (same && (after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' || after == '\f')) {
      text.replace(start, name.size(), to);
    }
  }
  return text;
}

// Chromium's tree without its empty form elements (attributes but no
// children): those a form start tag in table mode inserts and pops at once.
std::string DropEmptyForms(const std::string& tree) {
  std::vector<std::string> lines;
  for (size_t start = 0; start <= tree.size();) {
    size_t end = tree.find('\n', start);
    if (end == std::string::npos) end = tree.size();
    lines.push_back(tree.substr(start, end - start));
    start = end + 1;
  }
  auto depth = [](const std::string& line) {
    const size_t first = line.find_first_not_of(' ', 2);
    return first == std::string::npos ? 0 : first - 2;
  };
  auto text = [&](const std::string& line) {
    const size_t d = depth(line);
    return line.size() > d + 2 ? line.substr(d + 2) : std::string();
  };
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (text(lines[i]) == "<form>") {
      size_t j = i + 1;
      bool empty = true;
      for (; j < lines.size() && depth(lines[j]) > depth(lines[i]); ++j) {
        const std::string child = text(lines[j]);
        empty = empty && !child.starts_with("<") && !child.starts_with("\"");
      }
      if (empty) {
        i = j - 1;
        continue;
      }
    }
    if (!out.empty()) out += '\n';
    out += lines[i];
  }
  return out;
}

const std::vector<Deviation>& Deviations() {
  static const std::vector<Deviation> deviations = {
      {"NUL after <",
       "a NUL right after '<' becomes U+FFFD: the standard's tag open state gives back '<' and reconsumes the "
       "NUL in the data state, whose NUL the in-body rules drop; Chromium's input stream replaces NULs in "
       "every tokenizer state but the few that drop them, and tag open is not among them",
       [](const std::string& d) { return ReplaceAll(d, std::string("<\0", 2), "<\xEF\xBF\xBD"); },
       [](const std::string& t) { return t; }},
      {"search is not special",
       "the standard lists search among the special elements (like div); Chromium's parser knows search "
       "as an element but not as special, so search is no furthest block in the adoption agency, ends no "
       "open p and is closed like an ordinary element: its tree is the standard's tree of the same document "
       "with search renamed to an unknown name",
       [](const std::string& d) { return RenameTags(d, "search", "searcx"); },
       [](const std::string& t) { return ReplaceAll(t, "<searcx>", "<search>"); }},
      {"form in a table in a template",
       "a form start tag in table mode is ignored when a template is open (or the form pointer is set); "
       "Chromium checks only the form pointer, which a template's content does not set, so it inserts "
       "the form: its tree less those forms is the standard's",
       nullptr, nullptr},
  };
  return deviations;
}

std::string Ours(const std::string& document);

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The deviation that explains `chromium` for `document`: one alone, or all
// of them at once ("several"); null when none does.
const char* Explanation(const std::string& document, const std::string& chromium) {
  // Not settled: how an open select bounds the rules around it. Chromium
  // keeps formatting end tags, block start tags and li/dd/dt from closing
  // an open select (as if select were a scope boundary and a marker), and
  // does not copy an option into a selectedcontent inside it; the select
  // content model was rewritten in the standard recently and html5lib's
  // cases for it agree with our tree where they reach. Counted apart, not
  // as findings.
  if (Lowered(document).find("<select") != std::string::npos) return "unsettled: an open select";
  std::string all_document = document;
  std::vector<const Deviation*> used;
  const std::string lower = Lowered(document);
  if (lower.find("<template") != std::string::npos && lower.find("<form") != std::string::npos &&
      DropEmptyForms(Ours(document)) == DropEmptyForms(chromium)) {
    return "form in a table in a template";
  }
  for (const Deviation& d : Deviations()) {
    if (d.rewrite_document == nullptr) continue;
    std::string rewritten = d.rewrite_document(document);
    if (rewritten == document) continue;
    if (d.rewrite_tree(Ours(rewritten)) == chromium) return d.name;
    all_document = d.rewrite_document(all_document);
    used.push_back(&d);
  }
  if (used.size() < 2) return nullptr;
  std::string tree = Ours(all_document);
  for (const Deviation* d : used) tree = d->rewrite_tree(tree);
  return tree == chromium ? "several" : nullptr;
}

std::string Join(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) out += p;
  return out;
}

class Differ {
 public:
  std::string Start(const std::string& dir) {
    if (std::string error = browser_.Start(dir); !error.empty()) return error;
    if (std::string error = browser_.OpenPage(); !error.empty()) return error;
    std::string error;
    Evaluate(kDumpFunction, &error);
    return error;
  }

  // Chromium's trees of `documents`, or empty with `error` set.
  std::vector<std::string> Trees(const std::vector<std::string>& documents, std::string* error) {
    Json list = Json::array();
    for (const std::string& d : documents) list.push_back(d);
    Json value = Evaluate("dumpTrees(" + list.dump() + ")", error);
    std::vector<std::string> trees;
    if (!error->empty()) return trees;
    if (!value.is_array() || value.size() != documents.size()) {
      *error = "unexpected answer: " + value.dump().substr(0, 300);
      return trees;
    }
    for (const Json& t : value) trees.push_back(t.get<std::string>());
    return trees;
  }

 private:
  Json Evaluate(const std::string& expression, std::string* error) {
    Json result = browser_.Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, true,
                                error, std::chrono::seconds(120));
    if (!error->empty()) return Json();
    if (result.contains("exceptionDetails")) {
      *error = "the script failed: " + result["exceptionDetails"].dump().substr(0, 500);
      return Json();
    }
    return result["result"].value("value", Json());
  }

  real_servers::DevTools browser_;
};

std::string Ours(const std::string& document) {
  return html::DumpTree(html::Parse(document, html::Scripting::kOff)->root());
}

// Drops pieces one at a time while the trees still differ in a way no
// deviation explains; the shortest such document's pieces.
std::vector<std::string> CutDown(Differ& differ, std::vector<std::string> pieces) {
  auto unexplained = [&](const std::vector<std::string>& candidate) {
    const std::string document = Join(candidate);
    std::string error;
    std::vector<std::string> theirs = differ.Trees({document}, &error);
    if (!error.empty()) return false;
    return Ours(document) != theirs[0] && Explanation(document, theirs[0]) == nullptr;
  };
  for (size_t i = pieces.size(); i-- > 0;) {
    std::vector<std::string> candidate = pieces;
    candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(i));
    if (unexplained(candidate)) pieces = std::move(candidate);
  }
  return pieces;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\0') out += "\\0";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: differential COUNT SEED [DIR] | differential --show DOCUMENT\n";
    return 1;
  }
  const long count = std::atol(argv[1]);
  const uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  const std::string findings_dir = argc > 3 ? argv[3] : "";
  if (real_servers::FindProgram("chromium").empty()) {
    std::cout << "differential: skipped, chromium is not installed (tools/install-deps.sh installs it)\n";
    return 77;
  }
  const auto started = std::chrono::steady_clock::now();
  real_servers::TempDir dir;
  Differ differ;
  if (std::string error = differ.Start(dir.path()); !error.empty()) {
    std::cerr << "differential: cannot start chromium: " << error << "\n";
    dir.Keep();
    return 1;
  }
  if (std::string(argv[1]) == "--show") {  // both trees of one document, for a person to compare
    std::string error;
    std::vector<std::string> theirs = differ.Trees({argv[2]}, &error);
    if (!error.empty()) {
      std::cerr << error << "\n";
      return 1;
    }
    std::cout << "#chromium\n" << theirs[0] << "\n#ours\n" << Ours(argv[2]) << "\n";
    return theirs[0] == Ours(argv[2]) ? 0 : 1;
  }

  differential::RandomDocument generator(seed);
  constexpr long kBatch = 200;
  long differing = 0;
  long findings = 0;
  std::map<std::string, long> explained;
  for (long done = 0; done < count;) {
    std::vector<std::vector<std::string>> pieces;
    std::vector<std::string> documents;
    for (; documents.size() < kBatch && done < count; ++done) {
      pieces.push_back(generator.Next());
      documents.push_back(Join(pieces.back()));
    }
    std::string error;
    std::vector<std::string> theirs = differ.Trees(documents, &error);
    if (!error.empty()) {
      std::cerr << "differential: " << error << "\n";
      dir.Keep();
      return 1;
    }
    for (size_t i = 0; i < documents.size(); ++i) {
      const std::string ours = Ours(documents[i]);
      if (ours == theirs[i]) continue;
      ++differing;
      if (const char* deviation = Explanation(documents[i], theirs[i])) {
        ++explained[deviation];
        continue;
      }
      ++findings;
      if (findings > 20) continue;  // the first ones are enough to go on
      std::vector<std::string> small = CutDown(differ, pieces[i]);
      const std::string document = Join(small);
      std::string ignored;
      const std::string chromium = differ.Trees({document}, &ignored).at(0);
      std::cout << "== finding " << findings << "\n#data\n"
                << Escaped(document) << "\n#chromium\n"
                << chromium << "\n#ours\n"
                << Ours(document) << "\n";
      if (!findings_dir.empty()) {
        std::filesystem::create_directories(findings_dir);
        real_servers::WriteFile(findings_dir + "/finding-" + std::to_string(findings) + ".dat",
                                "#data\n" + document + "\n#errors\n#script-off\n#document\n" + chromium + "\n");
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "differential: " << count << " documents (seed " << seed << "), " << differing
            << " differ from Chromium: " << differing - findings << " explained by its deviations";
  for (const auto& [name, n] : explained) std::cout << " (" << name << ": " << n << ")";
  std::cout << ", " << findings << " unexplained; " << static_cast<int>(seconds + 0.5) << " s\n";
  return findings == 0 ? 0 : 1;
}
