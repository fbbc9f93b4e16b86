#ifndef CLIPCOMB_PAGER_PAGER_H_
#define CLIPCOMB_PAGER_PAGER_H_

// The download and extraction helpers. Nothing here logs or ends the
// process: every failure comes back as a value.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "html/html.h"
#include "http/http_client.h"

namespace pager {

// GetPage's result types; see http::Text and http::Download.
using Text = http::Text;
using Download = http::Download;
using Priority = http::Priority;

// Downloads `url` with one GET through the process-wide HTTP client and
// returns the whole body of the final answer. An answer whose status is not
// 2xx is a failure ("Get URL: 404 Not Found") with that status in
// Download::status; passing faults are tried again first (see
// http::HttpOptions). Callable from any thread. `priority` orders it among
// downloads waiting for a free transfer slot.
Download GetPage(const std::string& url, Priority priority = Priority::kNormal);

// Starts downloading `url` like GetPage and returns at once; `done` runs
// later on the client's I/O thread with the outcome, so it must be quick
// (hand real work to another thread).
// `on_retry`, when set, is told of this download's retries instead of the
// client's own observer.
void GetPageAsync(const std::string& url, std::function<void(Download)> done,
                  Priority priority = Priority::kNormal, http::RetryObserver on_retry = nullptr);

// The value of the first attribute of `n` whose key is exactly `key`
// (namespace prefix ignored); nullopt when `n` is null or has no such key.
std::optional<std::string> GetAttr(const html::Node* n, std::string_view key);

// The HTML text of `n` and everything beneath it: attributes in order with
// values escaped as by EscapeHtml, void elements as "<name .../>" alone, text
// escaped except inside raw-text elements (script, style, ...), a newline
// added back after <pre>, <listing> and <textarea>, and nothing at all after
// a plaintext element's content; a processing instruction as
// "<?target data?>" (data as the parser makes it, so that it reads back the
// same). A text node passed on its own is escaped.
// Does not recurse: any depth is fine.
std::string NodeString(const html::Node& n);

// NodeString with the contents of every template element left out (its
// tags stay): what a page's lookups search, since a template's contents
// are no part of the document.
std::string NodeStringOutsideTemplates(const html::Node& n);

// Escapes the six bytes & ' < > " and CR as &amp; &#39; &lt; &gt; &#34; &#13;.
std::string EscapeHtml(std::string_view text);

// Undoes exactly the six escapes of EscapeHtml in one pass ("&amp;amp;"
// becomes "&amp;"); every other byte, other references included, stays.
std::string UnescapeHtml(std::string_view text);

// Sets `*href` (not null) to the text between the first `href="` in `str`
// and the next double quote, as it stands (no unescaping; may be empty).
// Fails with "Not found", `*href` empty, when either is missing.
base::Status ParseHref(std::string_view str, std::string* href);

// The JSON string value after the first `"key":` in `str`, found by plain
// byte search (`key` is not escaped), JSON white space skipped and escapes
// decoded to UTF-8; a lone or unpaired surrogate becomes U+FFFD. Raw bytes
// in the string are kept as they are. Empty when the key is missing, the
// first match is not followed by a string, or that string is cut short or
// holds an escape JSON does not have.
std::string StupidJson(std::string_view key, std::string_view str);

}  // namespace pager

#endif  // CLIPCOMB_PAGER_PAGER_H_
