#include "html/char_ref.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "base/ascii.h"

namespace html {
namespace {

constexpr NamedReference kNamedReferences[] = {
#include "html/entities_table.inc"
};

constexpr size_t kNamedCount = std::size(kNamedReferences);

// For each byte, the index of the first name that starts with it or with a
// greater byte: names starting with byte c are [kFirst[c], kFirst[c + 1]).
constexpr std::array<uint16_t, 257> MakeFirstIndex() {
  std::array<uint16_t, 257> first{};
  size_t i = 0;
  for (size_t c = 0; c < 257; ++c) {
    while (i < kNamedCount && static_cast<unsigned char>(kNamedReferences[i].name[0]) < c) ++i;
    first[c] = static_cast<uint16_t>(i);
  }
  return first;
}
constexpr std::array<uint16_t, 257> kFirst = MakeFirstIndex();

bool IsAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// What the numeric rules make of a code: the Windows-1252 meaning for the C1
// range, U+FFFD for zero, surrogates and anything past Unicode.
uint32_t AdjustNumeric(uint32_t code) {
  static constexpr uint16_t kC1[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
  if (code >= 0x80 && code <= 0x9F) return kC1[code - 0x80];
  return code;
}

CharRef ConsumeNumeric(std::string_view text) {
  // text starts after "&#".
  CharRef ref;
  size_t i = 0;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const size_t digits_start = i;
  uint32_t code = 0;
  constexpr uint32_t kTooBig = 0x110000;  // stays past Unicode once there
  for (; i < text.size(); ++i) {
    const unsigned char c = text[i];
    int digit;
    if (hex) {
      digit = base::HexDigitValue(c);
    } else {
      digit = c >= '0' && c <= '9' ? c - '0' : -1;
    }
    if (digit < 0) break;
    code = std::min<uint32_t>(code * (hex ? 16 : 10) + digit, kTooBig);
  }
  if (i == digits_start) return ref;  // "&#" or "&#x" without digits: text
  if (i < text.size() && text[i] == ';') ++i;
  ref.length = 1 + i;  // the '#' too
  ref.size = EncodeUtf8(AdjustNumeric(code), ref.bytes);
  return ref;
}

}  // namespace

size_t EncodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

const NamedReference* LongestNamedReference(std::string_view text) {
  // [lo, hi) holds the names that start with text[0, k); the shortest of
  // them, if it is exactly text[0, k), sorts first. No name is empty.
  if (text.empty()) return nullptr;
  const unsigned char first = text[0];
  const NamedReference* lo = kNamedReferences + kFirst[first];
  const NamedReference* hi = kNamedReferences + kFirst[first + 1];
  const NamedReference* best = nullptr;
  for (size_t k = 1;; ++k) {
    if (lo != hi && lo->name.size() == k) best = lo++;
    if (k == text.size() || lo == hi) break;
    const unsigned char c = text[k];
    lo = std::partition_point(lo, hi,
                              [&](const NamedReference& r) { return static_cast<unsigned char>(r.name[k]) < c; });
    hi = std::partition_point(lo, hi,
                              [&](const NamedReference& r) { return static_cast<unsigned char>(r.name[k]) == c; });
  }
  return best;
}

CharRef ConsumeCharRef(std::string_view after_amp, bool in_attribute) {
  if (after_amp.empty()) return {};
  if (after_amp[0] == '#') return ConsumeNumeric(after_amp.substr(1));
  if (!IsAsciiAlnum(after_amp[0])) return {};
  const NamedReference* match = LongestNamedReference(after_amp);
  if (match == nullptr) return {};
  const size_t length = match->name.size();
  if (in_attribute && match->name.back() != ';' && length < after_amp.size() &&
      (after_amp[length] == '=' || IsAsciiAlnum(after_amp[length]))) {
    return {};
  }
  CharRef ref;
  ref.length = length;
  ref.size = match->value.size();
  std::memcpy(ref.bytes, match->value.data(), ref.size);
  return ref;
}

}  // namespace html
