#ifndef CLIPCOMB_REGEX_TESTING_H_
#define CLIPCOMB_REGEX_TESTING_H_

// A matcher for log lines and death-test output by a full regular
// expression (std::regex, ECMAScript). GoogleTest's own regular expressions
// differ by system: on Windows they have no brackets or braces.

#include <gmock/gmock.h>

#include <ostream>
#include <regex>
#include <string>

namespace testing_regex {

class FullMatch : public testing::MatcherInterface<const std::string&> {
 public:
  explicit FullMatch(std::string pattern) : pattern_(std::move(pattern)), regex_(pattern_) {}

  bool MatchAndExplain(const std::string& text, testing::MatchResultListener*) const override {
    return std::regex_match(text, regex_);
  }
  void DescribeTo(std::ostream* os) const override { *os << "fully matches /" << pattern_ << "/"; }
  void DescribeNegationTo(std::ostream* os) const override { *os << "does not fully match /" << pattern_ << "/"; }

 private:
  std::string pattern_;
  std::regex regex_;
};

// Matches a text that `pattern` matches whole; usable with EXPECT_THAT and
// as the output matcher of EXPECT_EXIT.
inline testing::Matcher<const std::string&> MatchesWhole(std::string pattern) {
  return testing::MakeMatcher(new FullMatch(std::move(pattern)));
}

}  // namespace testing_regex

#endif  // CLIPCOMB_REGEX_TESTING_H_
