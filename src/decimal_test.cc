/*
 * Table-driven tests of ParseInt32: one table of accepted texts with their values, one of rejected
 * texts with the exact message.
 */
#include "decimal.h"

#include <gtest/gtest.h>

namespace clipcomb {
namespace {

// The rows cover both ends of the 32-bit range, and a run of zeros longer than any 32-bit number,
// which shows that the value counts and not the length.
TEST(ParseInt32Test, AcceptsSignedDecimalText) {
  struct Case {
    const char* text;
    int32_t want;
  } cases[] = {
      {"5", 5},
      {"+5", 5},
      {"005", 5},
      {"-3", -3},
      {"0", 0},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"0000000000000000000012", 12},
  };
  for (const Case& c : cases) {
    // No row expects -99, so a success that forgot to write the value would show up.
    int32_t got = -99;
    base::Status error = ParseInt32("n", c.text, &got);
    EXPECT_TRUE(error.ok()) << c.text << ": " << error.message();
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// The range rows sit one past each limit. The later rows pin the quoting: control bytes and
// invalid UTF-8 come out escaped, while a printable é stays as it is.
TEST(ParseInt32Test, RejectsWithQuotedTextAndReason) {
  struct Case {
    // A std::string rather than a char pointer, so that the row with a NUL inside keeps all five
    // bytes.
    std::string text;
    const char* want;
  } cases[] = {
      {"abc", R"(n: parsing "abc": invalid syntax)"},
      {"5x", R"(n: parsing "5x": invalid syntax)"},
      {"", R"(n: parsing "": invalid syntax)"},
      {"+", R"(n: parsing "+": invalid syntax)"},
      {"-", R"(n: parsing "-": invalid syntax)"},
      {" 5", R"(n: parsing " 5": invalid syntax)"},
      {"5 ", R"(n: parsing "5 ": invalid syntax)"},
      {"+-5", R"(n: parsing "+-5": invalid syntax)"},
      {"1e3", R"(n: parsing "1e3": invalid syntax)"},
      {"0x10", R"(n: parsing "0x10": invalid syntax)"},
      {"2147483648", R"(n: parsing "2147483648": value out of range)"},
      {"-2147483649", R"(n: parsing "-2147483649": value out of range)"},
      {"99999999999999999999999999", R"(n: parsing "99999999999999999999999999": value out of range)"},
      {"say \"hi\"", R"(n: parsing "say \"hi\"": invalid syntax)"},
      {"back\\slash", R"(n: parsing "back\\slash": invalid syntax)"},
      {std::string("nul\0x", 5), R"(n: parsing "nul\x00x": invalid syntax)"},
      {"tab\there\n", R"(n: parsing "tab\there\n": invalid syntax)"},
      {"\x7f\xff", R"(n: parsing "\x7f\xff": invalid syntax)"},
      {"caf\xc3\xa9", "n: parsing \"caf\xc3\xa9\": invalid syntax"},
      {"\xc2\x85", R"(n: parsing "\xc2\x85": invalid syntax)"},
  };
  for (const Case& c : cases) {
    int32_t got = 77;
    base::Status error = ParseInt32("n", c.text, &got);
    EXPECT_EQ(error.message(), c.want);
    // Callers may rely on this: a failed parse leaves the earlier value, here 77, in place.
    EXPECT_EQ(got, 77) << "value changed on failure";
  }
}

}  // namespace
}  // namespace clipcomb
