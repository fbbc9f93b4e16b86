/*
 * Parses in two passes, syntax first and range second, and writes the result only on success.
 */
#include "decimal.h"

#include <string>

#include "quote_text.h"

namespace clipcomb {

base::Status ParseInt32(std::string_view name, std::string_view text, int32_t* value) {
  auto fail = [&](const char* reason) {
    return base::Status::Error(std::string(name) + ": parsing " + QuoteText(text) + ": " + reason);
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return fail("invalid syntax");
  // Checking every character first means a long number with a stray letter reports invalid syntax,
  // not a range error.
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid syntax");
  }
  // Accumulate in 64 bits, stopping as soon as the value leaves the range.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t magnitude = 0;
  for (char c : digits) {
    magnitude = magnitude * 10 + (c - '0');
    // Checked after each digit, so magnitude is at most 2^31 before the next multiplication and
    // cannot overflow 64 bits.
    if (magnitude > limit) return fail("value out of range");
  }
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return base::Status::OK();
}

}  // namespace clipcomb
