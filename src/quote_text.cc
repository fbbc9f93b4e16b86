/*
 * Turns arbitrary bytes into one double-quoted printable string. QuoteText walks the input and
 * asks PrintableUtf8Length about each byte from 0x80 up that starts a step: a positive length
 * copies the whole sequence, 0 escapes that single byte. The walk then resumes at the very next
 * byte, so a broken sequence does not swallow valid text after it.
 */
#include "quote_text.h"

#include <cstdio>

namespace clipcomb {
namespace {

// Length of the valid UTF-8 sequence of a printable character at the start
// of `s` beyond ASCII, or 0 when the bytes are not one.
size_t PrintableUtf8Length(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto is_cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  // Needs a non-empty `s`; is_cont checks the bounds of later bytes, so a sequence cut off at the
  // end gives 0.
  unsigned char b = byte(0);
  // Leads 0xC0 and 0xC1 are left out because they could only encode ASCII in overlong form.
  if (b >= 0xC2 && b <= 0xDF && is_cont(1)) {
    // U+0080..U+009F are control characters.
    return (b == 0xC2 && byte(1) < 0xA0) ? 0 : 2;
  }
  if (b >= 0xE0 && b <= 0xEF && is_cont(1) && is_cont(2)) {
    if (b == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (b == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4 && is_cont(1) && is_cont(2) && is_cont(3)) {
    if (b == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (b == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string QuoteText(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t n = PrintableUtf8Length(text.substr(i));
      if (n > 0) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    // Advances before the switch, since its cases `continue` straight to the next byte.
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Two hex digits always: NUL becomes \x00, a stray 0xE9 becomes \xe9.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  out += '"';
  return out;
}

}  // namespace clipcomb
