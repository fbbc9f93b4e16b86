// NodeString, EscapeHtml and UnescapeHtml: turning a parsed tree back into
// HTML text, and the one escaping scheme used for it.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "pager/node_string.h"

namespace pager {
namespace {

using html::Node;
using html::NodeKind;

template <size_t N>
bool IsOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that never have content: written as "<name .../>" alone.
bool IsVoidElement(std::string_view name) {
  static constexpr std::array<std::string_view, 16> kNames = {"area",  "base",   "br",    "col",    "command", "embed",
                                                              "hr",    "img",    "input", "keygen", "link",    "meta",
                                                              "param", "source", "track", "wbr"};
  return IsOneOf(name, kNames);
}

// Elements whose text the parser takes literally, so it must not be escaped.
bool HoldsRawText(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kNames = {"iframe",    "noembed", "noframes", "noscript",
                                                             "plaintext", "script",  "style",    "xmp"};
  return IsOneOf(name, kNames);
}

// Elements whose first newline the parser drops: one is added back so a
// newline that was content survives another parse.
bool DropsLeadingNewline(std::string_view name) { return name == "pre" || name == "listing" || name == "textarea"; }

void AppendEscaped(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '\'':
        *out += "&#39;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&#34;";
        break;
      case '\r':
        *out += "&#13;";
        break;
      default:
        *out += c;
    }
  }
}

void AppendQuoted(std::string_view text, std::string* out) {
  const char quote = text.find('"') == std::string_view::npos ? '"' : '\'';
  *out += quote;
  *out += text;
  *out += quote;
}

void AppendStartTag(const Node& element, std::string* out) {
  *out += '<';
  *out += element.name;
  for (const html::Attribute& a : element.attributes) {
    *out += ' ';
    if (!a.prefix.empty()) {
      *out += a.prefix;
      *out += ':';
    }
    *out += a.key;
    *out += "=\"";
    AppendEscaped(a.value, out);
    *out += '"';
  }
  if (IsVoidElement(element.name)) {
    *out += "/>";
    return;
  }
  *out += '>';
  const Node* first = element.first_child;
  if (DropsLeadingNewline(element.name) && first != nullptr && first->kind == NodeKind::kText &&
      first->data.starts_with('\n')) {
    *out += '\n';
  }
}

void AppendDoctype(const Node& doctype, std::string* out) {
  *out += "<!DOCTYPE ";
  *out += doctype.name;
  if (!doctype.public_id().empty()) {
    *out += " PUBLIC ";
    AppendQuoted(doctype.public_id(), out);
    if (!doctype.system_id().empty()) {
      *out += ' ';
      AppendQuoted(doctype.system_id(), out);
    }
  } else if (!doctype.system_id().empty()) {
    *out += " SYSTEM ";
    AppendQuoted(doctype.system_id(), out);
  }
  *out += '>';
}

// Whether the walk writes `n`'s children and then closes it.
bool HasContent(const Node& n) {
  return n.kind == NodeKind::kDocument || (n.kind == NodeKind::kElement && !IsVoidElement(n.name));
}

std::string Write(const Node& root, bool template_contents) {
  std::string out;
  // Walks the subtree in document order through the parent and sibling links
  // rather than by recursion: pages can nest elements to any depth.
  const Node* n = &root;
  while (true) {
    switch (n->kind) {
      case NodeKind::kDocument:
        break;
      case NodeKind::kElement:
        AppendStartTag(*n, &out);
        break;
      case NodeKind::kText:
        if (n != &root && n->parent != nullptr && n->parent->kind == NodeKind::kElement &&
            HoldsRawText(n->parent->name)) {
          out += n->data;
        } else {
          AppendEscaped(n->data, &out);
        }
        break;
      case NodeKind::kComment:
        out += "<!--";
        out += n->data;
        out += "-->";
        break;
      case NodeKind::kDoctype:
        AppendDoctype(*n, &out);
        break;
      case NodeKind::kProcessingInstruction:
        // "?>", not the bare ">" of today's browsers: the parser drops one '?'
        // before the '>', so data that ends in '?' reads back whole.
        out += "<?";
        out += n->name;
        if (!n->data.empty()) {
          out += ' ';
          out += n->data;
        }
        out += "?>";
        break;
    }
    if (HasContent(*n) && n->first_child != nullptr && (template_contents || !n->IsHtml(html::Tag::kTemplate))) {
      n = n->first_child;
      continue;
    }
    // `n` is finished; close it and every ancestor it was the last child of.
    while (true) {
      if (HasContent(*n) && n->kind == NodeKind::kElement) {
        // Nothing after a plaintext's content can be read back as markup.
        if (n->name == "plaintext") return out;
        out += "</";
        out += n->name;
        out += '>';
      }
      if (n == &root) return out;
      if (n->next_sibling != nullptr) {
        n = n->next_sibling;
        break;
      }
      n = n->parent;
    }
  }
}

}  // namespace

std::string NodeString(const Node& root) { return Write(root, /*template_contents=*/true); }

std::string NodeStringOutsideTemplates(const Node& root) { return Write(root, /*template_contents=*/false); }

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, &out);
  return out;
}

std::string UnescapeHtml(std::string_view text) {
  struct Reference {
    std::string_view escaped;
    char byte;
  };
  static constexpr std::array<Reference, 6> kReferences = {{
      {"&amp;", '&'},
      {"&#39;", '\''},
      {"&lt;", '<'},
      {"&gt;", '>'},
      {"&#34;", '"'},
      {"&#13;", '\r'},
  }};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      const std::string_view rest = text.substr(i);
      const auto match = std::find_if(kReferences.begin(), kReferences.end(),
                                      [&](const Reference& r) { return rest.starts_with(r.escaped); });
      if (match != kReferences.end()) {
        out += match->byte;
        i += match->escaped.size();
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace pager
