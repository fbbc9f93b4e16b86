#ifndef CLIPCOMB_QUOTE_TEXT_H_
#define CLIPCOMB_QUOTE_TEXT_H_

#include <string>
#include <string_view>

namespace clipcomb {

// `text` in double quotes with quotes, backslashes and non-printable bytes
// escaped (\n, \t, \xNN, ...); valid UTF-8 beyond ASCII is kept.
std::string QuoteText(std::string_view text);

}  // namespace clipcomb

#endif  // CLIPCOMB_QUOTE_TEXT_H_
