// The fetching phase with the crawl in front of it, in one process against
// a scripted downloader: what is asked for, what is filed, and the order of
// the log.
#include "fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crawl.h"
#include "downloader_testing.h"
#include "listing_pages.h"
#include "regex_testing.h"
#include "site.h"

namespace clipcomb {
namespace {

using testing::UnorderedElementsAreArray;
using testing_regex::LogMessages;
using testing_regex::MatchesWhole;

const std::string kR = SiteRoot;

std::string PostPage(const std::string& title, const std::string& embed = "") {
  std::string html = "<meta name=\"description\" content=\"" + title + "\">";
  if (!embed.empty()) html += "<meta name=\"embed_video_url\" content=\"" + embed + "\">";
  return html;
}

std::string Entries(const std::vector<std::string>& links) {
  std::string html;
  for (const std::string& link : links) html += "<div class=\"Timestream-item\"><a href=\"" + link + "\">x</a></div>";
  return html;
}

Page HomePage(const std::vector<std::string>& links) {
  return PageCreator(SiteRoot,
                     pager::Download{std::make_shared<const std::string>(Entries(links)), base::Status::OK(), 200});
}

// The run between the home page and the gallery, as Run has it.
void CrawlAndFetch(int32_t total, Page& mainPage, pager::Downloader& downloader) {
  Fetching fetching(total, mainPage, downloader);
  Crawl(total, mainPage, downloader, [&fetching] { fetching.BeginNewLinks(); });
  fetching.ReportAll();
}

std::vector<std::string> Prefixed(const std::string& prefix, const std::vector<std::string>& links) {
  std::vector<std::string> lines;
  for (const std::string& link : links) lines.push_back(prefix + link);
  return lines;
}

std::vector<std::string> Keys(const Page& page) {
  std::vector<std::string> keys;
  for (const auto& [key, sub] : page.SubPages) keys.push_back(key);
  return keys;
}

size_t IndexOf(const std::vector<std::string>& log, const std::string& line) {
  size_t i = 0;
  while (i < log.size() && log[i] != line) ++i;
  return i;
}

// Tasks work while the crawl goes on, but what they say comes after its
// count line: each task's "Fetcher:" line in the order of the links, its
// report line behind it (right behind it when the task was done by then),
// then "Waiting ..." and one "Received:" per task.
TEST(FetchTest, LogReadsAsIfEveryTaskBeganAfterTheCount) {
  const std::vector<std::string> home = {kR + "/video/1", kR + "/pictures/2", kR + "/video/3"};
  const std::string listed = kR + "/video/4";
  ScriptedDownloader site;
  site.Page(home[0], PostPage("one", kR + "/embed/1"));
  site.Page(kR + "/embed/1", R"({"videoUri": "/m/1.mp4"})");
  site.Page(home[1], PostPage("two"));
  site.Page(home[2], PostPage("three"));
  site.Page(listed, PostPage("four", kR + "/embed/4"));
  site.Page(kR + "/embed/4", R"({"videoUri": "/m/4.mp4"})");
  site.Page(ListingPages::Address(1), Entries({listed}));
  site.Hold(ListingPages::Address(1));
  Page mainPage = HomePage(home);
  testing::internal::CaptureStderr();
  std::thread run([&] { CrawlAndFetch(4, mainPage, site); });
  // The home page's posts are asked for, and done, while the crawl waits
  // for its listing page.
  EXPECT_TRUE(site.WaitFor(kR + "/embed/1"));
  EXPECT_TRUE(site.WaitFor(home[2]));
  site.Answer(ListingPages::Address(1));
  run.join();
  std::vector<std::string> log = LogMessages(testing::internal::GetCapturedStderr());

  std::vector<std::string> all = home;
  all.push_back(listed);
  ASSERT_EQ(log.size(), 1 + 4 + 2 + 1 + 4u) << testing::PrintToString(log);
  EXPECT_EQ(log[0], "Found  4  items");
  size_t waiting = IndexOf(log, "Waiting ...");
  size_t previous = 0;
  for (const std::string& link : all) {
    size_t fetcher = IndexOf(log, "Fetcher:  " + link);
    EXPECT_GT(fetcher, previous) << link;
    EXPECT_LT(fetcher, waiting) << link;
    previous = fetcher;
  }
  EXPECT_GT(IndexOf(log, "Pictures not implemented yet"), IndexOf(log, "Fetcher:  " + home[1]));
  EXPECT_GT(IndexOf(log, "embed_video_url Not found in page"), IndexOf(log, "Fetcher:  " + home[2]));
  std::vector<std::string> received;
  for (size_t i = waiting + 1; i < log.size(); ++i) {
    if (log[i].rfind("Received:  ", 0) == 0) received.push_back(log[i]);
  }
  EXPECT_THAT(received, UnorderedElementsAreArray(Prefixed("Received:  ", all)));
  EXPECT_THAT(Keys(mainPage), UnorderedElementsAreArray(all));
  EXPECT_EQ(mainPage.SubPages[home[0]]->VideoUri, "/m/1.mp4");
  EXPECT_EQ(mainPage.SubPages[home[1]]->Title, "two");
  EXPECT_EQ(mainPage.SubPages[listed]->VideoUri, "/m/4.mp4");
}

TEST(FetchTest, FetchesTheFirstTotalLinksOnlyOrAllThereAre) {
  struct Case {
    int32_t total;
    int links;
    size_t fetched;
  } cases[] = {{3, 5, 3}, {3, 3, 3}, {4, 2, 2}, {1, 1, 1}};
  for (const Case& c : cases) {
    ScriptedDownloader site;
    std::vector<std::string> links;
    for (int i = 1; i <= c.links; ++i) {
      links.push_back(kR + "/pictures/" + std::to_string(i));
      site.Page(links.back(), PostPage("p"));
    }
    // An empty listing page ends the crawl of a site with too few posts.
    site.Page(ListingPages::Address(1), "");
    Page mainPage = HomePage(links);
    testing::internal::CaptureStderr();
    CrawlAndFetch(c.total, mainPage, site);
    std::vector<std::string> log = LogMessages(testing::internal::GetCapturedStderr());
    std::vector<std::string> fetched(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(c.fetched));
    EXPECT_THAT(Keys(mainPage), UnorderedElementsAreArray(fetched)) << c.total << " of " << c.links;
    size_t received = 0;
    for (const std::string& line : log) received += line.rfind("Received:  ", 0) == 0;
    EXPECT_EQ(received, c.fetched) << c.total << " of " << c.links;
    for (const ScriptedDownloader::Request& request : site.requests()) {
      if (request.url.find("/pictures/") == std::string::npos) continue;
      EXPECT_THAT(fetched, testing::Contains(request.url)) << "asked for a link beyond the first total";
    }
  }
}

// A post link stays escaped in the page's Url, the log and SubPages; the
// request goes to it with the escapes undone. The embed page is asked for
// exactly as its meta tag's decoded attribute holds it ("&amp;amp;" in the
// markup is a literal "&amp;").
TEST(FetchTest, PostAndEmbedAreAskedAtTheirAddressesAndPriorities) {
  const std::string link = kR + "/video/v?a=1&amp;b=it&#39;s";
  const std::string post_address = kR + "/video/v?a=1&b=it's";
  const std::string embed_address = kR + "/embed/1?a=&amp;&b=2";
  ScriptedDownloader site;
  site.Page(post_address, PostPage("v", kR + "/embed/1?a=&amp;amp;&amp;b=2"));
  site.Page(embed_address, R"({"videoUri": "/m/1.mp4"})");
  Page mainPage = HomePage({link});
  testing::internal::CaptureStderr();
  CrawlAndFetch(1, mainPage, site);
  std::vector<std::string> log = LogMessages(testing::internal::GetCapturedStderr());
  std::vector<ScriptedDownloader::Request> requests = site.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, post_address);
  EXPECT_EQ(requests[0].priority, kPostPriority);
  EXPECT_EQ(requests[1].url, embed_address);
  EXPECT_EQ(requests[1].priority, kEmbedPriority);
  ASSERT_EQ(Keys(mainPage), std::vector<std::string>{link});
  EXPECT_EQ(mainPage.SubPages[link]->Url, link);
  EXPECT_EQ(mainPage.SubPages[link]->VideoUri, "/m/1.mp4");
  EXPECT_THAT(log, testing::Contains("Received:  " + link));
}

// A post that fails while the crawl goes on ends the run only when its
// task's turn comes, after the count line and the tasks before it; a
// listing page that fails later ends the run before any of that.
TEST(FetchDeathTest, AFailureEndsTheRunWhenItsTurnComes) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const std::string one = kR + "/pictures/1";
  const std::string two = kR + "/pictures/2";
  EXPECT_EXIT(
      {
        ScriptedDownloader site;
        site.Page(one, PostPage("one"));
        site.Fail(two, 500, "500 Internal Server Error");
        Page mainPage = HomePage({one, two});
        CrawlAndFetch(2, mainPage, site);
      },
      testing::ExitedWithCode(1),
      // Whatever else the tasks say meanwhile.
      MatchesWhole("[0-9/: ]*Found  2  items\n[0-9/: ]*Fetcher:  " + one + "\n(.*\n)*[0-9/: ]*Fetcher:  " + two +
                   "\n(.*\n)*[0-9/: ]*Get " + two + ": 500 Internal Server Error\n"));
  EXPECT_EXIT(
      {
        ScriptedDownloader site;
        site.Fail(one, 500, "500 Internal Server Error");
        site.Fail(ListingPages::Address(1), 500, "500 Internal Server Error");
        Page mainPage = HomePage({one});
        CrawlAndFetch(2, mainPage, site);
      },
      testing::ExitedWithCode(1),
      MatchesWhole("[0-9/: ]*Get " + ListingPages::Address(1) + ": 500 Internal Server Error\n"));
}

}  // namespace
}  // namespace clipcomb
