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

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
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
      } else if (node.nodeType === Node.PROCESSING_INSTRUCTION_NODE) {
        lines.push(pad + '<?' + node.target + (node.data ? ' ' + node.data : '') + '?>');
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
  // For a deviation no rewrite shows: whether it explains the difference.
  std::function<bool(const std::string& document, const std::string& ours, const std::string& chromium)> explains;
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
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(text[start + i])) == name[i];
    const char after = start + name.size() < text.size() ? text[start + name.size()] : '\0';
    if (same && (after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' || after == '\f')) {
      text.replace(start, name.size(), to);
    }
  }
  return text;
}

// The tree with every form element taken out and its children put in its
// place (a form start tag in table mode inserts a form and pops it at once;
// what foster parenting puts in it then follows it in the tree).
std::string UnwrapForms(const std::string& tree) {
  std::vector<std::string> lines;
  for (size_t start = 0; start <= tree.size();) {
    size_t end = tree.find('\n', start);
    if (end == std::string::npos) end = tree.size();
    lines.push_back(tree.substr(start, end - start));
    start = end + 1;
  }
  auto depth = [](const std::string& line) {
    const size_t first = line.find_first_not_of(' ', 2);
    return first == std::string::npos ? 0 : (first - 2) / 2;
  };
  std::string out;
  std::vector<size_t> forms;  // depths of the forms being unwrapped
  bool skipping = false;      // the last line was an attribute of a form
  for (const std::string& line : lines) {
    if (line.empty() || line[0] != '|') {  // a value that spans lines goes on
      if (!skipping) out += '\n' + line;
      continue;
    }
    skipping = false;
    const size_t d = depth(line);
    while (!forms.empty() && d <= forms.back()) forms.pop_back();
    const std::string text = line.size() > 2 + 2 * d ? line.substr(2 + 2 * d) : "";
    if (!forms.empty() && d == forms.back() + 1 && !text.starts_with("<") && !text.starts_with("\"")) {
      skipping = true;
      continue;  // an attribute of the form
    }
    if (text == "<form>") {
      forms.push_back(d);
      continue;
    }
    if (!out.empty()) out += '\n';
    out += "| " + std::string(2 * (d - forms.size()), ' ') + text;
  }
  return out;
}

std::string Ours(const std::string& document);

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// `text` without any `needle` (matched in any case).
std::string RemoveIgnoringCase(const std::string& text, const std::string& needle) {
  const std::string lower = Lowered(text);
  std::string out;
  size_t from = 0;
  for (size_t at = lower.find(needle); at != std::string::npos; at = lower.find(needle, from)) {
    out += text.substr(from, at - from);
    from = at + needle.size();
  }
  return out + text.substr(from);
}

std::string Same(const std::string& text) { return text; }

// `text` with `change` applied to the stretches between tags (from '>' to
// the next '<'), the tags themselves kept.
std::string OutsideTags(const std::string& text, const std::function<std::string(const std::string&)>& change) {
  std::string out;
  size_t from = 0;
  while (from < text.size()) {
    size_t tag = text.find('<', from);
    if (tag == std::string::npos) tag = text.size();
    out += change(text.substr(from, tag - from));
    if (tag == text.size()) break;
    size_t close = text.find('>', tag);
    if (close == std::string::npos) close = text.size() - 1;
    out += text.substr(tag, close + 1 - tag);
    from = close + 1;
  }
  return out;
}

// The SVG element names whose case the parser adjusts, in lower case.
const char* const kSvgCamelCaseNames[] = {"altglyph",
                                          "altglyphdef",
                                          "altglyphitem",
                                          "animatecolor",
                                          "animatemotion",
                                          "animatetransform",
                                          "clippath",
                                          "feblend",
                                          "fecolormatrix",
                                          "fecomponenttransfer",
                                          "fecomposite",
                                          "feconvolvematrix",
                                          "fediffuselighting",
                                          "fedisplacementmap",
                                          "fedistantlight",
                                          "fedropshadow",
                                          "feflood",
                                          "fefunca",
                                          "fefuncb",
                                          "fefuncg",
                                          "fefuncr",
                                          "fegaussianblur",
                                          "feimage",
                                          "femerge",
                                          "femergenode",
                                          "femorphology",
                                          "feoffset",
                                          "fepointlight",
                                          "fespecularlighting",
                                          "fespotlight",
                                          "fetile",
                                          "feturbulence",
                                          "foreignobject",
                                          "glyphref",
                                          "lineargradient",
                                          "radialgradient",
                                          "textpath"};

// A dumped tree with the white space taken out of its text nodes, and text
// nodes left empty dropped.
// `d` without the first LF after each CR (past the LF of a CR LF pair) when
// no other CR comes first; with `within_tag`, only an LF before the next '>'.
std::string WithoutLfAfterCr(const std::string& d, bool within_tag) {
  std::string out = d;
  for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
    const size_t after = at + 1 < out.size() && out[at + 1] == '\n' ? at + 2 : at + 1;
    const size_t lf = out.find('\n', after);
    const size_t next_cr = out.find('\r', at + 1);
    if (lf == std::string::npos || lf > next_cr) continue;
    if (within_tag && lf > out.find('>', at)) continue;
    out.erase(lf, 1);
  }
  return out;
}

// Where the first start tag of a raw text or RCDATA element (whose text may
// hold what would be markup elsewhere) is in `d`, from `from` on; npos when
// there is none.
size_t FirstRawTextElement(const std::string& d, size_t from) {
  const std::string lower = Lowered(d);
  size_t first = std::string::npos;
  for (const char* tag :
       {"<noembed", "<noframes", "<xmp", "<style", "<iframe", "<textarea", "<title", "<script", "<plaintext"}) {
    first = std::min(first, lower.find(tag, from));
  }
  return first;
}

// `d` with `change` made to what comes before its first raw text or RCDATA
// element; `d` as it is without one.
std::string BeforeRawText(const std::string& d, const std::function<std::string(const std::string&)>& change) {
  const size_t raw_text = FirstRawTextElement(d, 0);
  if (raw_text == std::string::npos) return d;
  return change(d.substr(0, raw_text)) + d.substr(raw_text);
}

std::string WithoutNuls(const std::string& text) { return ReplaceAll(text, std::string("\0", 1), ""); }

// `d` without &#0; outside its tags.
std::string WithoutCharRefZero(const std::string& d) {
  return OutsideTags(d, [](const std::string& text) { return ReplaceAll(text, "&#0;", ""); });
}

// A tree dump with the children (and attributes) of every selectedcontent
// element left out.
std::string WithoutSelectedcontentChildren(const std::string& tree) {
  std::string out;
  size_t skip_deeper_than = std::string::npos;
  for (size_t at = 0; at < tree.size();) {
    size_t end = tree.find('\n', at);
    if (end == std::string::npos) end = tree.size();
    const std::string line = tree.substr(at, end - at);
    at = end + 1;
    // A line not opened by "|" continues a text of several lines.
    const bool continues = line.empty() || line[0] != '|';
    const size_t depth = continues ? std::string::npos : line.find_first_not_of(' ', 1);
    if (skip_deeper_than != std::string::npos && (continues || depth > skip_deeper_than)) continue;
    skip_deeper_than = std::string::npos;
    if (!continues && line.compare(depth, std::string::npos, "<selectedcontent>") == 0) {
      skip_deeper_than = depth;
    }
    out += line + "\n";
  }
  return out;
}

// A tree dump without its empty text nodes.
std::string WithoutEmptyTexts(const std::string& tree) {
  std::string out;
  for (size_t at = 0; at < tree.size();) {
    size_t end = tree.find('\n', at);
    if (end == std::string::npos) end = tree.size();
    const std::string line = tree.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find_first_not_of(' ', 1);
    if (!line.empty() && line[0] == '|' && first != std::string::npos &&
        line.compare(first, std::string::npos, "\"\"") == 0) {
      continue;
    }
    out += line + "\n";
  }
  return out;
}

std::string WithoutTextSpaces(const std::string& tree) {
  std::string out;
  for (size_t start = 0; start < tree.size();) {
    size_t end = tree.find("\n| ", start);
    if (end == std::string::npos) end = tree.size();
    std::string line = tree.substr(start, end - start);
    const size_t first = line.find_first_not_of(' ', 2);
    if (first != std::string::npos && line[first] == '"') {
      std::string text;
      for (char c : line.substr(first)) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') text += c;
      }
      line = text == "\"\"" ? "" : line.substr(0, first) + text;
    }
    if (!line.empty()) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    start = end + 1;
  }
  return out;
}

// A dumped tree with each run of sibling text nodes made one (as they are
// once a node between them is taken out).
std::string MergeAdjacentText(const std::string& tree) {
  std::vector<std::string> entries;  // one a node or attribute; a text may span lines
  for (size_t start = 0; start < tree.size();) {
    size_t end = tree.find("\n| ", start);
    if (end == std::string::npos) end = tree.size();
    entries.push_back(tree.substr(start, end - start));
    start = end + 1;
  }
  auto text_at = [](const std::string& entry) {
    const size_t first = entry.find_first_not_of(' ', 2);
    return first != std::string::npos && entry[first] == '"' ? first : std::string::npos;
  };
  std::string out;
  std::string last;
  for (const std::string& entry : entries) {
    const size_t at = text_at(entry);
    if (!last.empty() && at != std::string::npos && text_at(last) == at) {
      last = last.substr(0, last.size() - 1) + entry.substr(at + 1);
      continue;
    }
    if (!last.empty()) out += (out.empty() ? "" : "\n") + last;
    last = entry;
  }
  if (!last.empty()) out += (out.empty() ? "" : "\n") + last;
  return out;
}

// The most elements Chromium's stack of open elements holds before it stops
// nesting: with 511 divs in a body (513 on the stack) a text still goes into
// the last div, an element beside it.
constexpr size_t kChromiumDeepestStack = 513;

const std::vector<Deviation>& Deviations() {
  static const std::vector<Deviation> deviations = {
      {"NUL after <",
       "a NUL right after '<': the standard's tag open state gives back '<' and reconsumes the NUL in the "
       "data state, where the in-body rules drop it; Chromium turns it into U+FFFD (its input stream "
       "replaces NULs in every tokenizer state but those that drop them, and tag open is not one)",
       [](const std::string& d) { return ReplaceAll(d, std::string("<\0", 2), "<\xEF\xBF\xBD"); }, Same, nullptr},
      {"NUL in text dropped early",
       "a NUL in the data state is a character token the tree builder ignores, so spaces after it are "
       "ordinary text once a body exists; Chromium's tokenizer drops the NUL before the tree builder, so "
       "spaces after it still count as leading white space: its tree is the standard's for the document "
       "without those NULs",
       WithoutNuls, Same, nullptr},
      {"NUL in text dropped early, before raw text",
       "as above, where a later NUL is in the text of a raw text element (noframes, style...), which "
       "both make U+FFFD: the NULs before the first such element are taken out",
       [](const std::string& d) { return BeforeRawText(d, WithoutNuls); }, Same, nullptr},
      {"NUL in text dropped early, not in markup",
       "as above, where a later NUL is in markup (the data of a processing instruction or a comment, an "
       "attribute value), which both make U+FFFD: only the NULs between tags are taken out",
       [](const std::string& d) { return OutsideTags(d, WithoutNuls); }, Same, nullptr},
      {"U+FFFD keeps frameset-ok",
       "any character but white space in body clears the frameset-ok flag; Chromium keeps it for U+FFFD "
       "(&#0;), which it treats like the NUL it stands for, so a later frameset replaces the body: its "
       "tree is the standard's for the document without &#0;",
       WithoutCharRefZero, Same, nullptr},
      {"U+FFFD keeps frameset-ok, before raw text",
       "as above, where a later &#0; is in the text of a raw text element (noframes, style...), where it "
       "stays as written: those before the first such element are taken out",
       [](const std::string& d) { return BeforeRawText(d, WithoutCharRefZero); }, Same, nullptr},
      {"LF lost after a lone CR",
       "a CR is a line feed (with the LF after it, if any), and a later LF is another one; in a tag, "
       "Chromium loses the next LF after a CR and a few more characters (x in <b \\rx\\n<z> becomes part "
       "of the next attribute name): its tree is the standard's for the document without that LF",
       [](const std::string& d) { return WithoutLfAfterCr(d, /*within_tag=*/false); }, Same, nullptr},
      {"LF lost after a lone CR, in the tag only",
       "as above, where the next LF after a CR in a tag comes after the tag's end (in a comment, say), "
       "and Chromium keeps it",
       [](const std::string& d) { return WithoutLfAfterCr(d, /*within_tag=*/true); }, Same, nullptr},
      {"search is not special",
       "the standard lists search among the special elements (like div); Chromium's parser does not, so "
       "search is no furthest block in the adoption agency and is closed like an ordinary element: its "
       "tree is the standard's for the document with search renamed to an unknown name",
       [](const std::string& d) { return RenameTags(d, "search", "searcx"); },
       [](const std::string& t) { return ReplaceAll(t, "<searcx>", "<search>"); }, nullptr},
      {"search is not special, closing p",
       "as above, where a search start tag also closes an open p, as every block start tag does: its tree "
       "is the standard's for the document with search renamed and </p> before each search start tag",
       [](const std::string& d) { return ReplaceAll(RenameTags(d, "search", "searcx"), "<searcx", "</p><searcx"); },
       [](const std::string& t) { return ReplaceAll(t, "<searcx>", "<search>"); }, nullptr},
      {"template mode after title or base",
       "in a template, title and base are parsed by the in-head rules and the template's insertion mode "
       "stays; Chromium leaves in-body as the template's mode after them, so table parts that follow are "
       "ignored: its tree is the standard's for the document with an ignored <frame> (which switches a "
       "template to in-body) after each </title> and each base tag",
       [](const std::string& d) {
         const size_t template_at = Lowered(d).find("<template");
         if (template_at == std::string::npos) return d;
         std::string out = d;
         for (size_t at = template_at; (at = Lowered(out).find("</title>", at)) != std::string::npos; at += 15) {
           out.insert(at + 8, "<frame>");
         }
         for (size_t at = template_at; (at = Lowered(out).find("<base", at)) != std::string::npos; at += 5) {
           const char after = at + 5 < out.size() ? out[at + 5] : '\0';
           if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\n') continue;
           const size_t close = out.find('>', at);
           if (close == std::string::npos) break;
           out.insert(close + 1, "<frame>");
         }
         return out;
       },
       Same, nullptr},
      {"</form> in a template",
       "with a template open, </form> pops up to an open form in scope; Chromium ignores it when other "
       "elements are open above the form: its tree is the standard's for the document without </form>",
       [](const std::string& d) {
         return Lowered(d).find("<template") == std::string::npos ? d : RemoveIgnoringCase(d, "</form>");
       },
       Same, nullptr},
      {"</form> in a template, before raw text",
       "as above, where a later </form> is no end tag but the text of a raw text element (noembed, "
       "xmp, textarea...): the end tags before the first such element are taken out",
       [](const std::string& d) {
         const size_t template_at = Lowered(d).find("<template");
         if (template_at == std::string::npos) return d;
         const size_t raw_text = FirstRawTextElement(d, template_at);
         if (raw_text == std::string::npos) return d;
         return RemoveIgnoringCase(d.substr(0, raw_text), "</form>") + d.substr(raw_text);
       },
       Same, nullptr},
      {"SVG end tag names adjusted",
       "an end tag in SVG content that matches no open SVG element goes to the insertion mode as it is "
       "(lower case), where it closes an HTML element of that name (clippath, foreignobject are unknown HTML "
       "elements outside svg); Chromium first adjusts the name's case (clipPath), so it matches nothing and "
       "is ignored: its tree is the standard's for the document without those end tags",
       [](const std::string& d) {
         if (Lowered(d).find("<svg") == std::string::npos) return d;
         std::string out = d;
         for (const char* name : kSvgCamelCaseNames) out = RemoveIgnoringCase(out, "</" + std::string(name) + ">");
         return out;
       },
       Same, nullptr},
      {"SVG end tag names adjusted, the first only",
       "as above, where only the first such end tag after each <svg> comes in SVG content (a later one, "
       "once the svg is closed, is read by the HTML rules in Chromium too)",
       [](const std::string& d) {
         // Found in the document as given, so that two <svg> before one end
         // tag take it out once.
         const std::string lower = Lowered(d);
         std::set<std::pair<size_t, size_t>> firsts;  // where, how long
         for (size_t svg = lower.find("<svg"); svg != std::string::npos; svg = lower.find("<svg", svg + 4)) {
           std::pair<size_t, size_t> first = {std::string::npos, 0};
           for (const char* name : kSvgCamelCaseNames) {
             const std::string tag = "</" + std::string(name) + ">";
             const size_t at = lower.find(tag, svg);
             if (at < first.first) first = {at, tag.size()};
           }
           if (first.first != std::string::npos) firsts.insert(first);
         }
         std::string out = d;
         for (auto it = firsts.rbegin(); it != firsts.rend(); ++it) out.erase(it->first, it->second);
         return out;
       },
       Same, nullptr},
      {"form in a table in a template",
       "a form start tag in table mode is ignored when a template is open (or the form pointer is set); "
       "Chromium checks only the form pointer, which a template's content does not set, and inserts the "
       "form, and what is foster parented after it goes into it: both trees with their forms unwrapped are the same",
       nullptr, nullptr,
       [](const std::string& d, const std::string& ours, const std::string& chromium) {
         const std::string lower = Lowered(d);
         return lower.find("<template") != std::string::npos && lower.find("<form") != std::string::npos &&
                MergeAdjacentText(UnwrapForms(ours)) == MergeAdjacentText(UnwrapForms(chromium));
       }},
      {"search is not special (other shapes)",
       "the same deviation where renaming search is not enough to show it (Chromium also closes an open p "
       "before search and closes search by its end tag as a block): any difference in a document with a "
       "search start tag. Checked by hand: <b><search></b>x, <dd><search><dd> and <li><search><li> differ "
       "exactly as search not being special says",
       nullptr, nullptr,
       [](const std::string& d, const std::string&, const std::string&) {
         return Lowered(d).find("<search") != std::string::npos;
       }},
      {"white space after </body> or </html>",
       "white space after </body> or </html> is handled by the in-body rules, which reopen formatting "
       "elements first and put it in them; Chromium inserts it where it is, outside them: both trees are "
       "the same once the white space of their text is taken out",
       nullptr, nullptr,
       [](const std::string& d, const std::string& ours, const std::string& chromium) {
         const std::string lower = Lowered(d);
         return (lower.find("</html>") != std::string::npos || lower.find("</body>") != std::string::npos) &&
                WithoutTextSpaces(ours) == WithoutTextSpaces(chromium);
       }},
      {"white space after </body> or </html>, reopening elements",
       "as above, where the elements reopened for the white space hold nothing else: both trees are the same, "
       "the white space of their text taken out, once our tree is of the document without the white space "
       "between tags after the first </body> or </html>",
       nullptr, nullptr,
       [](const std::string& d, const std::string&, const std::string& chromium) {
         const std::string lower = Lowered(d);
         const size_t end_tag = std::min(lower.find("</body>"), lower.find("</html>"));
         if (end_tag == std::string::npos) return false;
         const std::string rest = OutsideTags(d.substr(end_tag), [](const std::string& text) {
           std::string kept;
           for (char c : text) {
             if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') kept += c;
           }
           return kept;
         });
         return WithoutTextSpaces(Ours(d.substr(0, end_tag) + rest)) == WithoutTextSpaces(chromium);
       }},
      {"empty text node",
       "tree construction never makes an empty text node: characters are inserted one at a time, each "
       "into the text node before it or a new one. Chromium's tree now and then holds one (seen in a "
       "selectedcontent element emptied as the adoption agency moved its select). Both trees are the "
       "same once Chromium's empty text nodes are taken out",
       nullptr, nullptr,
       [](const std::string&, const std::string& ours, const std::string& chromium) {
         return chromium.find("\"\"") != std::string::npos && WithoutEmptyTexts(chromium) == WithoutEmptyTexts(ours);
       }},
      {"depth limit",
       "the standard nests elements as deep as the document says; Chromium's parser puts a node beside the "
       "current node instead of in it when the node would be the 514th on its stack of open elements (html "
       "counted): as our parser builds the same stack, any difference in a document whose stack held 513 or "
       "more at once (the tree's depth need not show it, as the adoption agency moves elements the stack still "
       "holds)",
       nullptr, nullptr,
       [](const std::string& d, const std::string& ours, const std::string& chromium) {
         return !ours.empty() && !chromium.empty() &&
                html::Parse(d, html::Scripting::kOff)->deepest_stack() >= kChromiumDeepestStack;
       }},
      {"selectedcontent's clone under the adoption agency",
       "when the adoption agency puts a selected option back into the document, the option's "
       "post-connection steps clone its children into the select's selectedcontent at once; where the "
       "same end tag's later steps then move an element out of the option, Chromium's clone lacks it, as "
       "if made after those steps (<select><big><selectedcontent/><hgroup><option><code><main></big>: "
       "its selectedcontent holds code without main). A loose check: the trees are the same but for the "
       "children of selectedcontent elements, in a document with an end tag of a formatting element",
       nullptr, nullptr,
       [](const std::string& d, const std::string& ours, const std::string& chromium) {
         const std::string lower = Lowered(d);
         if (lower.find("<selectedcontent") == std::string::npos) return false;
         bool formatting_end_tag = false;
         for (const char* name :
              {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"}) {
           formatting_end_tag = formatting_end_tag || lower.find("</" + std::string(name) + ">") != std::string::npos;
         }
         return formatting_end_tag && WithoutSelectedcontentChildren(ours) == WithoutSelectedcontentChildren(chromium);
       }},
  };
  return deviations;
}

// The deviation that explains `chromium` for `document`: one alone, or all
// the rewrites at once ("several"); null when none does.
const char* Explanation(const std::string& document, const std::string& chromium) {
  // The document as given and as each rewrite (or combination of them) made
  // it, with our tree of it in the document's own names.
  struct View {
    std::string document;
    std::string tree;
  };
  std::vector<View> views = {{document, Ours(document)}};
  std::vector<const Deviation*> used;
  // The rewrites first, one by one and then together; the looser checks
  // last, on the document and on each rewrite of it.
  for (const Deviation& d : Deviations()) {
    if (d.rewrite_document == nullptr) continue;
    std::string rewritten = d.rewrite_document(document);
    if (rewritten == document) continue;
    std::string tree = d.rewrite_tree(Ours(rewritten));
    if (tree == chromium) return d.name;
    used.push_back(&d);
    views.push_back({std::move(rewritten), std::move(tree)});
  }
  // Every combination of two or more of the rewrites that change the
  // document when there are few (up to 10: 1,013 combinations), else those
  // of two or three (with all 19: 1,140).
  const int most = used.size() <= 10 ? static_cast<int>(used.size()) : 3;
  for (unsigned mask = 0; used.size() >= 2 && mask < (1u << used.size()); ++mask) {
    if (std::popcount(mask) < 2 || std::popcount(mask) > most) continue;
    std::string rewritten = document;
    for (size_t i = 0; i < used.size(); ++i) {
      if (mask & (1u << i)) rewritten = used[i]->rewrite_document(rewritten);
    }
    std::string tree = Ours(rewritten);
    for (size_t i = 0; i < used.size(); ++i) {
      if (mask & (1u << i)) tree = used[i]->rewrite_tree(tree);
    }
    if (tree == chromium) return "several";
    views.push_back({std::move(rewritten), std::move(tree)});
  }
  for (size_t v = 0; v < views.size(); ++v) {
    for (const Deviation& d : Deviations()) {
      if (d.explains != nullptr && d.explains(views[v].document, views[v].tree, chromium)) {
        return v == 0 ? d.name : "several";
      }
    }
  }
  return nullptr;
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
    Json result = browser_.Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, true, error,
                                std::chrono::seconds(120));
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
    if (c == '\0')
      out += "\\0";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr
        << "usage: differential COUNT SEED [DIR] | differential --show DOCUMENT | differential --show-file PATH\n";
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
  // Both trees of one document, for a person to compare, and what explains
  // their difference. --show-file reads the document from a file, so that
  // it may hold NULs.
  if (std::string(argv[1]) == "--show" || std::string(argv[1]) == "--show-file") {
    std::string document = argv[2];
    if (std::string(argv[1]) == "--show-file") {
      std::ifstream file(argv[2], std::ios::binary);
      document.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::string error;
    std::vector<std::string> theirs = differ.Trees({document}, &error);
    if (!error.empty()) {
      std::cerr << error << "\n";
      return 1;
    }
    const std::string ours = Ours(document);
    std::cout << "#chromium\n" << theirs[0] << "\n#ours\n" << ours << "\n";
    if (theirs[0] == ours) return 0;
    const char* deviation = Explanation(document, theirs[0]);
    std::cout << "#explained by\n" << (deviation != nullptr ? deviation : "nothing: a finding") << "\n";
    return 1;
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
