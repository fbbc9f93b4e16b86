// GetAttr, ParseHref and StupidJson: the small lookups that pull links and
// media addresses out of a page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "pager/extract.h"

namespace pager {
namespace {

// The value of four hex digits at the start of `s`, or nullopt.
std::optional<uint32_t> ParseHex4(std::string_view s) {
  if (s.size() < 4) return std::nullopt;
  uint32_t value = 0;
  for (char c : s.substr(0, 4)) {
    const int digit = base::HexDigitValue(static_cast<unsigned char>(c));
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads the JSON string literal whose opening quote is just before `s`.
// Returns the decoded value, or nullopt when the literal is cut short or
// holds an escape JSON does not have.
std::optional<std::string> ReadJsonString(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;  // raw bytes, whatever they are, are the page's business
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return std::nullopt;
    const char escape = s[i + 1];
    i += 2;
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        out += escape;
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        const std::optional<uint32_t> unit = ParseHex4(s.substr(i));
        if (!unit) return std::nullopt;
        i += 4;
        uint32_t code_point = *unit;
        if (IsHighSurrogate(*unit)) {
          // Joined with a low surrogate right after it; otherwise, like a
          // lone low surrogate, it stands for nothing and becomes U+FFFD.
          const std::string_view rest = s.substr(i);
          const std::optional<uint32_t> low = rest.starts_with("\\u") ? ParseHex4(rest.substr(2)) : std::nullopt;
          if (low && IsLowSurrogate(*low)) {
            code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          } else {
            code_point = 0xFFFD;
          }
        } else if (IsLowSurrogate(*unit)) {
          code_point = 0xFFFD;
        }
        AppendUtf8(code_point, &out);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

std::optional<std::string> GetAttr(const html::Node* n, std::string_view key) {
  if (n == nullptr) return std::nullopt;
  for (const html::Attribute& a : n->attributes) {
    if (a.key == key) return std::string(a.value);
  }
  return std::nullopt;
}

base::Status ParseHref(std::string_view str, std::string* href) {
  href->clear();
  constexpr std::string_view kStart = "href=\"";
  const size_t start = str.find(kStart);
  if (start == std::string_view::npos) return base::Status::Error("Not found");
  const size_t value_start = start + kStart.size();
  const size_t end = str.find('"', value_start);
  if (end == std::string_view::npos) return base::Status::Error("Not found");
  href->assign(str.substr(value_start, end - value_start));
  return base::Status::OK();
}

std::string StupidJson(std::string_view key, std::string_view str) {
  std::string needle;
  needle.reserve(key.size() + 3);
  needle += '"';
  needle += key;
  needle += "\":";
  const size_t found = str.find(needle);
  if (found == std::string_view::npos) return "";
  size_t i = found + needle.size();
  while (i < str.size() && (str[i] == ' ' || str[i] == '\t' || str[i] == '\n' || str[i] == '\r')) ++i;
  if (i >= str.size() || str[i] != '"') return "";
  return ReadJsonString(str.substr(i + 1)).value_or("");
}

}  // namespace pager
