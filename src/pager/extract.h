#ifndef CLIPCOMB_PAGER_EXTRACT_H_
#define CLIPCOMB_PAGER_EXTRACT_H_

// GetAttr, ParseHref and StupidJson: the small lookups that pull links and
// media addresses out of a page. Failures come back as values.

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "html/html.h"

namespace pager {

// The value of the first attribute of `n` whose key is exactly `key`
// (namespace prefix ignored); nullopt when `n` is null or has no such key.
std::optional<std::string> GetAttr(const html::Node* n, std::string_view key);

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

#endif  // CLIPCOMB_PAGER_EXTRACT_H_
