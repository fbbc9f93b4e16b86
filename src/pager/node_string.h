#ifndef CLIPCOMB_PAGER_NODE_STRING_H_
#define CLIPCOMB_PAGER_NODE_STRING_H_

// NodeString, EscapeHtml and UnescapeHtml: turning a parsed tree back into
// HTML text, and the one escaping scheme used for it.

#include <string>
#include <string_view>

#include "html/html.h"

namespace pager {

// The HTML text of `root` and everything beneath it: attributes in order with
// values escaped as by EscapeHtml, void elements as "<name .../>" alone, text
// escaped except inside raw-text elements (script, style, ...), a newline
// added back after <pre>, <listing> and <textarea>, and nothing at all after
// a plaintext element's content; a processing instruction as
// "<?target data?>" (data as the parser makes it, so that it reads back the
// same). A text node passed on its own is escaped.
// Does not recurse: any depth is fine.
std::string NodeString(const html::Node& root);

// NodeString with the contents of every template element left out (its
// tags stay): what a page's lookups search, since a template's contents
// are no part of the document.
std::string NodeStringOutsideTemplates(const html::Node& root);

// Escapes the six bytes & ' < > " and CR as &amp; &#39; &lt; &gt; &#34; &#13;.
std::string EscapeHtml(std::string_view text);

// Undoes exactly the six escapes of EscapeHtml in one pass ("&amp;amp;"
// becomes "&amp;"); every other byte, other references included, stays.
std::string UnescapeHtml(std::string_view text);

}  // namespace pager

#endif  // CLIPCOMB_PAGER_NODE_STRING_H_
