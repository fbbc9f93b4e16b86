// The crawl's count of listing pages in a row without a new link starts
// over at every page that adds one, and the address of a post with a
// password in it is shown without the password on every log line that
// names it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_site.h"
#include "run_binary.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::LogMessages;
using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;

const std::string kR = CLIPCOMB_SITE_ROOT;

class CrawlStreakTest : public testing::Test {
 protected:
  RunResult Run(const std::string& total) {
    RunOptions options;
    options.env["HTTP_PROXY"] = site_.proxy_url();
    return RunBinary({CLIPCOMB_BINARY, total}, options);
  }
  // A picture post at kR/pictures/NAME titled NAME.
  std::string Picture(const std::string& name) {
    const std::string url = kR + "/pictures/" + name;
    site_.Page(url, "<html><head><meta name=\"description\" content=\"" + name +
                        "\"><meta property=\"og:image\" content=\"/i.png\"></head></html>");
    return url;
  }

  FakeSite site_;
};

TEST_F(CrawlStreakTest, APageThatAddsALinkStartsTheCountOver) {
  site_.Page(kR, ListingEntries({Picture("a")}));
  // Two pages without a new link, one with; twice; then three without.
  const std::vector<std::string> pages = {"a", "a", "b", "a", "b", "c", "a", "b", "c", "d"};
  for (size_t p = 0; p < pages.size(); ++p) {
    site_.Page(kR + "/" + std::to_string(p + 1), ListingEntries({Picture(pages[p])}));
  }
  RunResult r = Run("50");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(LogMessages(r.err)[1], "Found  3  items");
  for (int page = 1; page <= 9; ++page) EXPECT_EQ(site_.RequestCount(kR + "/" + std::to_string(page)), 1) << page;
  // Page 10 may have been asked ahead, but three pages in a row added
  // nothing: its link is not taken.
  EXPECT_LE(site_.RequestCount(kR + "/10"), 1);
  EXPECT_EQ(site_.RequestCount(kR + "/pictures/d"), 0) << "three pages in a row added nothing";
}

TEST_F(CrawlStreakTest, PostPasswordIsHiddenOnEveryLogLine) {
  const std::string post = "http://me:s3cret@" + kR.substr(kR.find("://") + 3) + "/pictures/p";
  Picture("p");
  site_.Page(kR, ListingEntries({post}));
  RunResult r = Run("1");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("s3cret")));
  const std::string shown = "http://me:xxxxx@" + kR.substr(kR.find("://") + 3) + "/pictures/p";
  EXPECT_THAT(r.err, HasSubstr("Fetcher:  " + shown));
  EXPECT_THAT(r.err, HasSubstr("Received:  " + shown));
}

}  // namespace
