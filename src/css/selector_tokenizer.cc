/*
 * Turns selector text into a flat token list in one forward pass. TokenizeSelector builds a
 * Tokenizer whose Run drops comments and calls Next for everything else; Next picks the kind of
 * token from the first byte and hands names and strings to ReadName and ReadString, which decode
 * escapes through ReadEscape. All of them share the cursor pos_, and each leaves it just past what
 * it consumed, which is how Run knows where a token ends. The first failure stops the pass and
 * comes back as a SelectorError.
 */
#include "css/selector_tokenizer.h"

#include <cstdint>

namespace css {
namespace {

// What a NUL byte and an out-of-range escape turn into, as in CSS.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool IsNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool IsWhitespace(char c) { return c == ' ' || c == '\t' || IsNewline(c); }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Meaningful only for a byte that passed IsHexDigit; anything else falls through to the last line
// and gives a wrong number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
// Bytes of non-ASCII text count as name characters, so UTF-8 passes through
// whole; NUL stands for the replacement character.
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80 ||
         c == '\0';
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }

// Picks one to four bytes by the size of the code point: 0xE9 takes the second branch and becomes
// 0xC3 0xA9. Surrogates and values above 0x10FFFF are not checked here, since ReadEscape replaces
// them beforehand.
void AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

void AppendNameByte(char c, std::string* out) {
  if (c == '\0') {
    out->append(kReplacementCharacter);
  } else {
    out->push_back(c);
  }
}

// Cuts one selector text into tokens, front to back.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // On failure `tokens` keeps what was read before the error and has no kEnd, so look at the
  // status first.
  base::Status Run(std::vector<Token>* tokens) {
    tokens->clear();
    while (pos_ < text_.size()) {
      size_t begin = pos_;
      if (StartsComment(pos_)) {
        size_t close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) return SelectorError(text_, begin, "unterminated comment");
        pos_ = close + 2;
        continue;
      }
      Token token;
      if (base::Status status = Next(&token); !status.ok()) return status;
      token.begin = begin;
      token.end = pos_;
      tokens->push_back(std::move(token));
    }
    Token end;
    end.begin = end.end = text_.size();
    tokens->push_back(std::move(end));
    return base::Status::OK();
  }

 private:
  // Past the end this reads as NUL, which also counts as a name character, so tests for name
  // characters must ask Has first.
  char At(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  bool Has(size_t i) const { return i < text_.size(); }

  bool StartsComment(size_t i) const { return At(i) == '/' && Has(i + 1) && text_[i + 1] == '*'; }
  // A backslash that escapes something: not at the end, not before a line
  // break.
  bool IsValidEscape(size_t i) const { return At(i) == '\\' && Has(i + 1) && !IsNewline(text_[i + 1]); }
  // Decides by looking ahead without moving pos_. `-x` and `--` qualify, while `-5` and a lone `-`
  // do not.
  bool StartsIdentifier(size_t i) const {
    if (!Has(i)) return false;
    char c = text_[i];
    if (c == '-') {
      return (Has(i + 1) && (IsNameStart(text_[i + 1]) || text_[i + 1] == '-')) || IsValidEscape(i + 1);
    }
    return IsNameStart(c) || IsValidEscape(i);
  }

  // Reads the token at pos_ (not a comment) and moves past it.
  base::Status Next(Token* token) {
    size_t begin = pos_;
    char c = text_[pos_];
    if (IsWhitespace(c)) {
      while (Has(pos_) && IsWhitespace(text_[pos_])) ++pos_;
      token->kind = TokenKind::kWhitespace;
      return base::Status::OK();
    }
    if (c == '"' || c == '\'') return ReadString(token);
    // A name after `#` may begin with a digit: `#1a` is a kHash with hash_is_id false. A `#` with
    // no name behind it falls through to kDelim.
    if (c == '#' && ((Has(pos_ + 1) && IsNameChar(text_[pos_ + 1])) || IsValidEscape(pos_ + 1))) {
      token->kind = TokenKind::kHash;
      token->hash_is_id = StartsIdentifier(pos_ + 1);
      ++pos_;
      ReadName(&token->value);
      return base::Status::OK();
    }
    if (StartsIdentifier(pos_)) {
      token->kind = TokenKind::kIdent;
      ReadName(&token->value);
      return base::Status::OK();
    }
    // Valid escapes were taken as identifiers just above, so a backslash that gets here is at the
    // end or before a line break.
    if (c == '\\') {
      return SelectorError(
          text_, begin,
          Has(pos_ + 1) ? "a backslash before a line break escapes nothing" : "a backslash at the end escapes nothing");
    }
    ++pos_;
    switch (c) {
      case ',':
        token->kind = TokenKind::kComma;
        break;
      case ':':
        token->kind = TokenKind::kColon;
        break;
      case '[':
        token->kind = TokenKind::kLeftBracket;
        break;
      case ']':
        token->kind = TokenKind::kRightBracket;
        break;
      // Digits outside a name land here one at a time, so `12` gives two kDelim tokens.
      default:
        token->kind = TokenKind::kDelim;
        token->delim = c;
        break;
    }
    return base::Status::OK();
  }

  // Reads name characters and escapes from pos_ on.
  void ReadName(std::string* out) {
    // Accepts digits and `-` from the first byte on, so callers check beforehand how the name
    // starts.
    while (Has(pos_)) {
      if (IsNameChar(text_[pos_])) {
        AppendNameByte(text_[pos_++], out);
      } else if (IsValidEscape(pos_)) {
        ++pos_;
        ReadEscape(out);
      } else {
        break;
      }
    }
  }

  // Reads what follows a backslash (known to exist and not to be a line
  // break): up to six hex digits and one optional white space, or one byte
  // taken literally.
  void ReadEscape(std::string* out) {
    if (!IsHexDigit(text_[pos_])) {
      AppendNameByte(text_[pos_++], out);
      return;
    }
    uint32_t code_point = 0;
    // Six digits reach at most 0xFFFFFF, which fits in 32 bits. In `\31 23` the space ends the
    // escape and is swallowed, so the name reads `123`.
    for (int digits = 0; digits < 6 && Has(pos_) && IsHexDigit(text_[pos_]); ++digits) {
      code_point = code_point * 16 + static_cast<uint32_t>(HexValue(text_[pos_++]));
    }
    // Tested before the single white space case, which would take only the CR and leave the LF to
    // become a token of its own.
    if (At(pos_) == '\r' && At(pos_ + 1) == '\n') {
      pos_ += 2;  // CR LF is one white space
    } else if (Has(pos_) && IsWhitespace(text_[pos_])) {
      ++pos_;
    }
    bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (code_point == 0 || surrogate || code_point > 0x10FFFF) {
      out->append(kReplacementCharacter);
    } else {
      AppendUtf8(code_point, out);
    }
  }

  base::Status ReadString(Token* token) {
    size_t begin = pos_;
    char quote = text_[pos_++];
    token->kind = TokenKind::kString;
    while (true) {
      // An unterminated string is reported at its opening quote, a line break inside one at the
      // break itself.
      if (!Has(pos_)) return SelectorError(text_, begin, "unterminated string");
      char c = text_[pos_];
      if (c == quote) {
        ++pos_;
        return base::Status::OK();
      }
      if (IsNewline(c)) return SelectorError(text_, pos_, "line break in a string");
      if (c != '\\') {
        AppendNameByte(c, &token->value);
        ++pos_;
        continue;
      }
      // Checked before text_[pos_ + 1] is read, and it makes sure ReadEscape has a byte to take.
      if (!Has(pos_ + 1)) return SelectorError(text_, begin, "unterminated string");
      char next = text_[pos_ + 1];
      if (IsNewline(next)) {
        // An escaped line break continues the string and adds nothing.
        pos_ += (next == '\r' && At(pos_ + 2) == '\n') ? 3 : 2;
        continue;
      }
      ++pos_;
      ReadEscape(&token->value);
    }
  }

  // Only a view, so the text must outlive the Tokenizer; the tokens own their decoded values.
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

base::Status TokenizeSelector(std::string_view text, std::vector<Token>* tokens) { return Tokenizer(text).Run(tokens); }

base::Status SelectorError(std::string_view text, size_t offset, std::string_view reason) {
  std::string message = "selector \"";
  message.append(text);
  message.append("\": ");
  // Offsets count from 0 inside and from 1 in the message: in `a"b` the quote is at offset 1 and
  // reported as 2.
  message.append(std::to_string(offset + 1));
  message.append(": ");
  message.append(reason);
  return base::Status::Error(std::move(message));
}

}  // namespace css
