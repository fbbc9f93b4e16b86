#ifndef CLIPCOMB_HTML_PARSE_H_
#define CLIPCOMB_HTML_PARSE_H_

// The HTML parser's entry points: a whole document, or a fragment in the
// context of an element. Input bytes are never decoded; a leading UTF-8 byte
// order mark is dropped from a document. Parsing never fails. Thread-safe:
// each call builds its own Document.

#include <memory>
#include <string>
#include <string_view>

#include "html/document.h"
#include "html/node.h"

namespace html {

// The standard's scripting flag: on, as in a browser, noscript content is raw
// text; off, it is parsed as markup.
enum class Scripting : uint8_t { kOn, kOff };

// Parses `text` (all of its bytes, NUL bytes included) by the HTML standard's
// tree-building rules. The Document keeps a copy of `text` that its strings
// point into.
std::unique_ptr<Document> Parse(std::string_view text, Scripting scripting = Scripting::kOn);

// The same without the copy: the Document shares `text` and keeps it alive
// (a null `text` parses as an empty one).
std::unique_ptr<Document> Parse(std::shared_ptr<const std::string> text, Scripting scripting = Scripting::kOn);

// Parses `text` as the content of an element named `context_name` in
// `context_ns` (the standard's fragment parsing algorithm, in a no-quirks
// document). The root's children are the fragment's nodes.
std::unique_ptr<Document> ParseFragment(std::string_view text, std::string_view context_name,
                                        Namespace context_ns = Namespace::kHtml, Scripting scripting = Scripting::kOn);

}  // namespace html

#endif  // CLIPCOMB_HTML_PARSE_H_
