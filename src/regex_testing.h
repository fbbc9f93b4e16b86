#ifndef CLIPCOMB_REGEX_TESTING_H_
#define CLIPCOMB_REGEX_TESTING_H_

// A matcher for log lines and death-test output by a full regular
// expression (std::regex, ECMAScript), and the messages of a log. GoogleTest's
// own regular expressions differ by system: on Windows they have no brackets
// or braces.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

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

// The messages of the log lines in `err`, each line's time stamp
// ("2006/01/02 15:04:05 ") checked and cut off.
inline std::vector<std::string> LogMessages(const std::string& err) {
  static const std::regex stamp("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} .*");
  const size_t stamp_length = std::string("2006/01/02 15:04:05 ").size();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    EXPECT_TRUE(std::regex_match(line, stamp)) << "line without time stamp: " << line;
    lines.push_back(line.size() >= stamp_length ? line.substr(stamp_length) : line);
    start = end + 1;
  }
  return lines;
}

}  // namespace testing_regex

#endif  // CLIPCOMB_REGEX_TESTING_H_
