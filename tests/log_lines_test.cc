// What a site's bytes can do to the log of the real binary: nothing. A link
// or an embed address that holds line feeds (as character references or
// raw) shows escaped on its one line, and never forges a line of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_site.h"
#include "run_binary.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::LogMessages;
using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;

const std::string kR = CLIPCOMB_SITE_ROOT;

// A line that a forged link would add to the log when written raw.
const std::string kForgedEnd = "2027/01/03 10:00:00 END";

std::string PostPage(const std::string& title, const std::string& embed) {
  return "<html><head><meta name=\"description\" content=\"" + title + "\"><meta name=\"embed_video_url\" content=\"" +
         embed + "\"></head></html>";
}

TEST(EndToEndLogLinesTest, LineFeedsFromTheSiteNeverForgeALine) {
  struct Case {
    const char* name;
    std::string link;   // as the listing page holds it
    std::string embed;  // as the post page holds it ("" for a picture post)
    std::string shown;  // what the log's last line must hold
  };
  const Case cases[] = {
      {"link with character references", kR + "/pictures/x&#10;" + kForgedEnd + "&#13;&#10;" + kForgedEnd, "",
       kR + "/pictures/x%0A" + kForgedEnd + "%0D%0A" + kForgedEnd},
      {"link with raw line feeds", kR + "/pictures/y\n" + kForgedEnd + "\r\n" + kForgedEnd, "",
       // The parser reads a raw CR LF as one line feed.
       kR + "/pictures/y%0A" + kForgedEnd + "%0A" + kForgedEnd},
      {"embed address", kR + "/video/v", kR + "/embed/v&#13;&#10;" + kForgedEnd, kR + "/embed/v%0D%0A" + kForgedEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSite site;
    site.Page(kR, ListingEntries({c.link, kR + "/pictures/fine"}));
    site.Page(kR + "/pictures/fine", PostPage("fine", ""));
    if (!c.embed.empty()) site.Page(c.link, PostPage("v", c.embed));
    RunOptions options;
    options.env["HTTP_PROXY"] = site.proxy_url();
    RunResult r = RunBinary({CLIPCOMB_BINARY, "2"}, options);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // Every line of standard error is a line of ours, stamped.
    std::vector<std::string> lines = LogMessages(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines, Not(Contains("END")));
    EXPECT_THAT(lines.back(), HasSubstr(c.shown));
    for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("\r")));
  }
}

}  // namespace
