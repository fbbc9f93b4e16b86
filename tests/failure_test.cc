// Bad answers from the site: each ends the run with one fatal line, exit
// status 1 and nothing on standard output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fake_site.h"
#include "run_binary.h"

namespace {

using testing::MatchesRegex;
using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;

const std::string kR = CLIPCOMB_SITE_ROOT;
const std::string kStamp = testing_support::kStampRegex;

void ExpectOneFatalLineAfterStart(const RunResult& r, const std::string& message_regex, const char* name) {
  EXPECT_EQ(r.exit_code, 1) << name;
  EXPECT_EQ(r.out, "") << name;
  EXPECT_THAT(r.err, MatchesRegex("^" + kStamp + "START clipcomb version:1.0\n" + kStamp + message_regex + "\n$"))
      << name;
}

TEST(EndToEndFailureTest, BrokenHomePageAnswersAreFatal) {
  FakeSite::Response loop;
  loop.status = 302;
  loop.headers = {{"Location", kR}};
  FakeSite::Response cut;
  cut.body = std::string(10000, 'x');
  cut.cut_after = 1000;
  FakeSite::Response corrupt;
  corrupt.body = "<html>plenty of text</html>";
  corrupt.corrupt_gzip = true;
  FakeSite::Response huge;
  huge.body = std::string((64 << 20) + 1, 'a');  // one byte over the cap once decoded
  huge.gzip = true;

  struct Case {
    const char* name;
    FakeSite::Response response;
    std::string message_regex;
  } cases[] = {
      {"redirect loop", loop, "Get " + kR + ": stopped after 10 redirects"},
      {"body cut off", cut, ".*[0-9]+ bytes.*"},
      {"corrupt gzip", corrupt, ".*(gzip|content|decod).*"},
      {"body over the cap", huge, ".*(limit|large|exceeds|cap).*"},
  };
  for (const Case& c : cases) {
    FakeSite site;
    site.Respond(kR, c.response);
    RunOptions options;
    options.env["HTTP_PROXY"] = site.proxy_url();
    ExpectOneFatalLineAfterStart(RunBinary({CLIPCOMB_BINARY, "3"}, options), c.message_regex, c.name);
  }
}

TEST(EndToEndFailureTest, UnreachableSiteIsFatal) {
  RunOptions refused;  // nothing listens on port 1
  refused.env["HTTP_PROXY"] = "http://127.0.0.1:1";
  ExpectOneFatalLineAfterStart(RunBinary({CLIPCOMB_BINARY, "3"}, refused), "Get " + kR + ": .+", "refused");

  RunOptions direct;  // the placeholder host has no address
  ExpectOneFatalLineAfterStart(RunBinary({CLIPCOMB_BINARY, "3"}, direct), "Get " + kR + ": .+", "unresolvable");
}

}  // namespace
