#include "crawl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "downloader_testing.h"
#include "listing_pages.h"
#include "regex_testing.h"
#include "site.h"

namespace clipcomb {
namespace {

using testing_regex::LogMessages;
using testing_regex::MatchesWhole;

TEST(CrawlTest, ListingPagesToAskFollowTheRateSeenWithOneSpareUpToTheBound) {
  struct Case {
    uint64_t missing, links, pages_read;
    int want;
  } cases[] = {
      {976, 24, 1, kMaxListingPagesInFlight},  // far to go
      {24, 24, 1, 2},                          // one page's worth, and one spare
      {25, 24, 1, 3},
      {1, 24, 1, 2},
      {48, 24, 2, 5},  // 12 a page so far
      {5, 0, 1, 1},    // no link yet: nothing to go by
      {5, 0, 4, 1},
      {7, 1, 1, 8},
      {2147483647, 1, 1000000, kMaxListingPagesInFlight},  // no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListingPagesToAsk(c.missing, c.links, c.pages_read), c.want)
        << c.missing << " missing, " << c.links << " links on " << c.pages_read << " pages";
  }
}

std::string Post(int number) { return std::string(SiteRoot) + "/video/" + std::to_string(number); }
std::string Listing(int page) { return ListingPages::Address(page); }

// A page whose listing entries link to these posts.
std::string Entries(const std::vector<int>& posts) {
  std::string html;
  for (int post : posts) html += "<div class=\"Timestream-item\"><a href=\"" + Post(post) + "\">x</a></div>";
  return html;
}

Page HomePage(const std::vector<int>& posts) {
  return PageCreator(SiteRoot,
                     pager::Download{std::make_shared<const std::string>(Entries(posts)), base::Status::OK(), 200});
}

std::vector<std::string> Posts(const std::vector<int>& posts) {
  std::vector<std::string> links;
  for (int post : posts) links.push_back(Post(post));
  return links;
}

std::vector<std::string> Links(const LinkSet& set) { return {set.begin(), set.end()}; }

// One listing page of a scripted site: its entries, or the status it fails
// with.
struct ListingScript {
  std::vector<int> posts;
  int status = 200;
};

void Script(ScriptedDownloader& site, const std::vector<ListingScript>& pages) {
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string address = Listing(static_cast<int>(i) + 1);
    if (pages[i].status == 200) {
      site.Page(address, Entries(pages[i].posts));
    } else {
      site.Fail(address, pages[i].status, std::to_string(pages[i].status) + " Something");
    }
  }
}

// What a crawl of a scripted site did: the links found, the addresses asked
// for and the log.
struct Crawled {
  std::vector<std::string> links;
  std::vector<std::string> asked;
  std::vector<std::string> log;
  int new_links_calls = 0;
};

Crawled RunCrawl(int32_t total, const std::vector<int>& home, ScriptedDownloader& site) {
  Page mainPage = HomePage(home);
  Crawled crawled;
  testing::internal::CaptureStderr();
  Crawl(total, mainPage, site, [&] { ++crawled.new_links_calls; });
  crawled.log = LogMessages(testing::internal::GetCapturedStderr());
  crawled.links = Links(mainPage.Hrefs);
  crawled.asked = site.urls();
  return crawled;
}

TEST(CrawlTest, StopsAtTheCountAnEmptyOrMissingPageOrAStreakWithoutNewLinks) {
  struct Case {
    const char* name;
    int32_t total;
    std::vector<int> home;
    std::vector<ListingScript> pages;
    std::vector<int> want;
    int new_links_calls;
  } cases[] = {
      {"the home page holds enough", 3, {1, 2, 3, 4}, {{{5}}}, {1, 2, 3, 4}, 1},
      {"the home page holds none", 2, {}, {{{1, 2}}}, {1, 2}, 1},
      {"one page reaches the count, all its links kept", 5, {1, 2, 3}, {{{4, 5, 6, 7}}}, {1, 2, 3, 4, 5, 6, 7}, 2},
      {"discovery order", 4, {5, 1}, {{{3, 5, 2}}}, {5, 1, 3, 2}, 2},
      {"a page without entries", 10, {1}, {{{2}}, {{}}, {{3}}}, {1, 2}, 2},
      {"a page not found", 10, {1}, {{{2}}, {{}, 404}, {{3}}}, {1, 2}, 2},
      {"a page gone", 10, {1}, {{{2}}, {{}, 410}, {{3}}}, {1, 2}, 2},
      {"three pages in a row without a new link", 10, {1, 2}, {{{1}}, {{2}}, {{1, 2}}, {{3}}}, {1, 2}, 1},
      {"a new link starts the count over", 4, {1, 2}, {{{1}}, {{2}}, {{3}}, {{1}}, {{2}}, {{4}}}, {1, 2, 3, 4}, 3},
      {"a page asked ahead that fails beyond the stop", 3, {1}, {{{2, 3}}, {{}, 500}}, {1, 2, 3}, 2},
  };
  for (const Case& c : cases) {
    ScriptedDownloader site;
    Script(site, c.pages);
    Crawled crawled = RunCrawl(c.total, c.home, site);
    EXPECT_EQ(crawled.links, Posts(c.want)) << c.name;
    EXPECT_EQ(crawled.log, (std::vector<std::string>{"Found  " + std::to_string(c.want.size()) + "  items"})) << c.name;
    EXPECT_EQ(crawled.new_links_calls, c.new_links_calls) << c.name;
    if (c.home.size() >= static_cast<size_t>(c.total)) {
      EXPECT_THAT(crawled.asked, testing::IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(crawled.asked, testing::Not(testing::IsEmpty())) << c.name;
      if (!crawled.asked.empty()) {
        EXPECT_EQ(crawled.asked.front(), Listing(1)) << c.name;
      }
    }
    std::set<std::string> distinct(crawled.asked.begin(), crawled.asked.end());
    EXPECT_EQ(distinct.size(), crawled.asked.size()) << c.name << ": a page asked twice";
  }
}

TEST(CrawlTest, AsksTheNextFewListingPagesAtTheRateSeenAndNoPageTwice) {
  ScriptedDownloader site;
  for (int page = 1; page <= 3; ++page) {
    std::vector<int> posts;
    for (int i = 0; i < 10; ++i) posts.push_back(page * 100 + i);
    site.Page(Listing(page), Entries(posts));
  }
  Crawled crawled = RunCrawl(30, {}, site);
  // Page 1 alone while nothing is known; then 20 missing at 10 a page read
  // (4 pages at that rate, and one spare); pages 4 to 6 are dropped unread.
  EXPECT_EQ(crawled.asked,
            (std::vector<std::string>{Listing(1), Listing(2), Listing(3), Listing(4), Listing(5), Listing(6)}));
  for (const ScriptedDownloader::Request& request : site.requests()) {
    EXPECT_EQ(request.priority, kListingPriority) << request.url;
  }
  EXPECT_EQ(crawled.links.size(), 30u);
  EXPECT_EQ(crawled.log, std::vector<std::string>{"Found  30  items"});
}

// A listing page's retries are told when the crawl reads the page, in the
// order of the pages, whenever they happened; a page asked for but never
// read tells none.
TEST(CrawlTest, RetryLinesOfAListingPageComeWhenTheCrawlReadsIt) {
  ScriptedDownloader site;
  Script(site, {{{2}}, {{3}}, {{4}}, {{5}}});
  site.RetryLines(Listing(1), {"Retrying page 1"});
  site.RetryLines(Listing(2), {"Retrying page 2 (2 of 3)", "Retrying page 2 (3 of 3)"});
  site.RetryLines(Listing(4), {"Retrying page 4, never read"});
  site.Hold(Listing(1));
  Page mainPage = HomePage({1});
  testing::internal::CaptureStderr();
  std::thread crawl([&] { Crawl(4, mainPage, site, [] {}); });
  // Pages 2 to 4 have told their retries before page 1 answers.
  EXPECT_TRUE(site.WaitFor(Listing(4)));
  site.Answer(Listing(1));
  crawl.join();
  EXPECT_EQ(LogMessages(testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"Retrying page 1", "Retrying page 2 (2 of 3)", "Retrying page 2 (3 of 3)",
                                      "Found  4  items"}));
  EXPECT_EQ(Links(mainPage.Hrefs), Posts({1, 2, 3, 4}));
}

TEST(CrawlDeathTest, AnyOtherFailureOfAListingPageEndsTheRunBeforeTheCount) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  struct Case {
    std::vector<ListingScript> pages;
    std::string line;
  } cases[] = {
      {{{{}, 500}}, "Get " + Listing(1) + ": 500 Something"},
      {{{{2}}, {{}, 403}}, "Get " + Listing(2) + ": 403 Something"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          ScriptedDownloader site;
          Script(site, c.pages);
          Page mainPage = HomePage({1});
          Crawl(10, mainPage, site, [] {});
        },
        testing::ExitedWithCode(1), MatchesWhole("[0-9/: ]*" + c.line + "\n"));
  }
}

TEST(CrawlDeathTest, ListingEntryWithoutALinkIsFatal) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        ScriptedDownloader site;
        site.Page(Listing(1), R"(<div class="Timestream-item"><a name="top">x</a></div>)");
        Page mainPage = HomePage({1});
        Crawl(10, mainPage, site, [] {});
      },
      testing::ExitedWithCode(1), MatchesWhole("[0-9/: ]*Not found\n"));
}

}  // namespace
}  // namespace clipcomb
