#ifndef CLIPCOMB_CSS_SELECTOR_TOKENIZER_H_
#define CLIPCOMB_CSS_SELECTOR_TOKENIZER_H_

// Splits selector text into tokens by the CSS syntax rules, restricted to
// what a selector can hold. Escapes are decoded here, so the parser only
// ever sees finished names and strings.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace css {

enum class TokenKind {
  kIdent,         // a name that may start an identifier: `div`, `-x`, `\31 23`
  kHash,          // `#` and a name; `hash_is_id` says whether the name is an identifier
  kString,        // a quoted string, quotes removed
  kWhitespace,    // a run of space, tab, LF, CR, FF
  kComma,         // `,`
  kColon,         // `:`
  kLeftBracket,   // `[`
  kRightBracket,  // `]`
  kDelim,         // any other single byte, in `delim`
  kEnd,           // after the last byte
};

// One token with the byte range [begin, end) of the text it came from.
struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string value;  // kIdent, kHash (without `#`), kString: the decoded text
  char delim = 0;     // kDelim
  bool hash_is_id = false;
  size_t begin = 0;
  size_t end = 0;
};

// Tokenizes all of `text` into `tokens`, which always ends with one kEnd
// token on success. Comments are dropped. Fails on an unterminated string
// or comment and on a backslash that escapes nothing.
base::Status TokenizeSelector(std::string_view text, std::vector<Token>* tokens);

// The error every selector failure reports:
// `selector "TEXT": POSITION: REASON`, POSITION being the 1-based byte
// position in `text` (one past the end for "ran out of input").
base::Status SelectorError(std::string_view text, size_t offset, std::string_view reason);

}  // namespace css

#endif  // CLIPCOMB_CSS_SELECTOR_TOKENIZER_H_
