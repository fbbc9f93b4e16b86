// The whole job on the real binary, against the fake site through the proxy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fake_site.h"
#include "run_binary.h"

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing_support::LogMessages;
using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;

// The home page itself is served at this address. Every path is appended with its own leading
// slash, so listing page 2 is kR + "/2".
const std::string kR = CLIPCOMB_SITE_ROOT;

// Title and addresses are pasted in as given, without escaping: a caller that wants an escaped
// address in the page writes "&amp;" itself. An empty `embed` leaves the embed_video_url tag out
// altogether, which is how a test makes a picture post or a video post without an embed page.
std::string PostPage(const std::string& title, const std::string& image, const std::string& embed = "") {
  std::string head =
      "<meta name=\"description\" content=\"" + title + "\"><meta property=\"og:image\" content=\"" + image + "\">";
  if (!embed.empty()) head += "<meta name=\"embed_video_url\" content=\"" + embed + "\">";
  return "<!doctype html><html><head>" + head + "</head><body><p>post</p></body></html>";
}

// The markup the gallery must hold for one entry, compared byte for byte, so a change in the
// binary's template has to be made here too. Arguments go in as they should appear in the output,
// already escaped ("Video &amp; more"). Number 0 is the home section, which has an empty title and
// image.
std::string Section(int number, const std::string& url, const std::string& title, const std::string& image_link,
                    const std::string& image) {
  return "<hr><section><a href=\"" + url + "\" target=\"blank\"><h1>" + std::to_string(number) + ". " + title +
         "</a></h1><br><a href=\"" + image_link + "\" target=\"blank\"><img src=\"" + image +
         "\" style=\"width:25%\"></a></section>";
}

size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  // rfind with position 0 can match at the very start alone, so this is a starts-with test, and
  // the bool adds 0 or 1. Being a prefix match, "Found" would also count "Found  3  items".
  for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
  return n;
}

// Where the first line starting with `prefix` is; lines.size() when none does.
size_t IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
  // The search ends at lines.size() without reading past the end, because the bounds test comes
  // first in the loop condition. Callers can therefore compare the result with another index even
  // when nothing matches.
  size_t i = 0;
  while (i < lines.size() && lines[i].rfind(prefix, 0) != 0) ++i;
  return i;
}

// The log of a whole run: START, the count line, then one "Fetcher:" and one
// "Received:" line per task (nothing else names a post), "Waiting ..."
// before every "Received:", END last.
void ExpectRunLog(const std::vector<std::string>& lines, const std::string& found,
                  const std::vector<std::string>& tasks) {
  // START, the count line, "Waiting ..." and END are there even with no tasks, hence four. A
  // failed ASSERT returns from this helper but not from the test that called it; it keeps the
  // indexing below within bounds.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "START clipcomb version:1.0");
  EXPECT_EQ(lines[1], found);
  EXPECT_EQ(lines.back(), "END");
  // The prefix has one space and so matches the two-space lines too. Totals equal to the number of
  // tasks, together with exactly one line for each task below, leave no room for a post that was
  // not expected.
  EXPECT_EQ(Count(lines, "Fetcher: "), tasks.size());
  EXPECT_EQ(Count(lines, "Received: "), tasks.size());
  size_t waiting = IndexOf(lines, "Waiting ...");
  EXPECT_EQ(Count(lines, "Waiting ..."), 1u);
  // Comparing with the first "Received:" line covers the later ones. Without any such line IndexOf
  // gives lines.size(), and the check still holds.
  EXPECT_LT(waiting, IndexOf(lines, "Received: "));
  for (const std::string& task : tasks) {
    // This matches a prefix, so no task's address may be the beginning of another's: with
    // /pictures/1 and /pictures/10 in one run, the first would be counted twice.
    EXPECT_EQ(Count(lines, "Fetcher:  " + task), 1u) << task;
    EXPECT_EQ(Count(lines, "Received:  " + task), 1u) << task;
  }
}

// GoogleTest builds a new fixture for each test, so site_ starts with no pages and an empty
// request log. Tests that loop over cases and count requests create a FakeSite per case instead,
// since a shared log would add up over the cases.
class EndToEndJobTest : public testing::Test {
 protected:
  // `options` is a copy, so setting the proxy does not change the caller's object; a HTTP_PROXY
  // already in it is overwritten.
  RunResult Run(const std::string& total, RunOptions options = {}) {
    options.env["HTTP_PROXY"] = site_.proxy_url();
    return RunBinary({CLIPCOMB_BINARY, total}, options);
  }
  // A picture post at kR/pictures/NAME titled NAME.
  std::string Picture(const std::string& name) {
    std::string url = kR + "/pictures/" + name;
    // Registering the page is a side effect of naming the post, which lets a test write
    // ListingEntries({Picture("a")}) and have both the link and its target. The image address is
    // relative to the site and is expected unchanged in the gallery.
    site_.Page(url, PostPage(name, "/img/" + name + ".png"));
    return url;
  }

  FakeSite site_;
};

// Follows one video post through all its steps: the home page gives the link, the post page gives
// title, thumbnail and embed address, and the embed page gives the media file that the gallery's
// image links to.
TEST_F(EndToEndJobTest, VideoPostGalleryByteForByte) {
  site_.Page(kR, ListingEntries({kR + "/video/x"}));
  site_.Page(kR + "/video/x", PostPage("Cat on a piano", kR + "/thumbs/x.jpg", kR + "/embed/x"));
  // The slashes are escaped as JSON allows ("\/"), and the gallery must show them plain. The host
  // is spelled out here while the expected link is built from kR, so the two have to agree.
  site_.Page(kR + "/embed/x",
             "<script>var c = {\"id\":1,\"videoUri\":\"http:\\/\\/clips.example\\/media\\/x.mp4\"};</script>");

  RunResult r = Run("1");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string title = "The newest clips";
  std::string want = "<!doctype html><html><head><title>" + title +
                     "</title><style>html {text-align: center} footer {padding: 40px}</style></head><body><h1>" +
                     title + "</h1>" + Section(0, kR, "", kR, "") +
                     Section(1, kR + "/video/x", "Cat on a piano", kR + "/media/x.mp4", kR + "/thumbs/x.jpg") +
                     "<br><br><footer>Gathered by clipcomb 1.0 from the site's newest posts</footer></body></html>\n";
  EXPECT_EQ(r.out, want);

  std::vector<std::string> lines = LogMessages(r.err);
  // Six lines: START, the count, one "Fetcher:", "Waiting ...", one "Received:" and END.
  ASSERT_EQ(lines.size(), 6u) << r.err;
  EXPECT_EQ(lines.front(), "START clipcomb version:1.0");
  EXPECT_EQ(lines[1], "Found  1  items");
  // The fetch and the wait for its result run side by side, so these two lines may come in either
  // order; the lines around them have a fixed place.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.begin() + 4),
              testing::UnorderedElementsAre("Fetcher:  " + kR + "/video/x", "Waiting ..."));
  EXPECT_EQ(lines[4], "Received:  " + kR + "/video/x");
  EXPECT_EQ(lines.back(), "END");
  EXPECT_EQ(site_.RequestCount(kR + "/1"), 0) << "the home page held enough links";
}

TEST_F(EndToEndJobTest, HomePageWithEnoughLinksFetchesTheNewestOnly) {
  // The names are deliberately not in alphabetical order, so a gallery sorted by address would
  // fail the check of the sections below.
  site_.Page(kR, ListingEntries({Picture("c"), Picture("a"), Picture("b")}));
  RunResult r = Run("2");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = LogMessages(r.err);
  // The count line tells how many links were found, not how many were asked for: the page holds
  // three, and two are fetched.
  EXPECT_THAT(lines, testing::Contains("Found  3  items"));
  EXPECT_EQ(Count(lines, "Fetcher: "), 2u);
  EXPECT_EQ(Count(lines, "Received: "), 2u);
  EXPECT_EQ(Count(lines, "Pictures not implemented yet"), 2u);
  EXPECT_EQ(site_.RequestCount(kR + "/1"), 0);
  EXPECT_EQ(site_.RequestCount(kR + "/pictures/b"), 0) << "only the first two links are fetched";
  // A picture post's image links to the post itself. The footer directly after section 2 shows
  // that there is no third section.
  EXPECT_THAT(r.out,
              HasSubstr(Section(1, kR + "/pictures/c", "c", kR + "/pictures/c", "/img/c.png") +
                        Section(2, kR + "/pictures/a", "a", kR + "/pictures/a", "/img/a.png") + "<br><br><footer>"));
}

TEST_F(EndToEndJobTest, CrawlStopsAtTheListingPageThatReachesTheCount) {
  std::vector<std::string> home = {Picture("1"), Picture("2"), Picture("3")};
  site_.Page(kR, ListingEntries(home));
  // Page 1 repeats post 3 and adds four new ones, 3 + 4 = 7 different links. That passes the five
  // asked for, and the whole page still counts, so the log says 7 while posts 6 and 7 are not
  // fetched.
  site_.Page(kR + "/1", ListingEntries({home[2], Picture("4"), Picture("5"), Picture("6"), Picture("7")}));
  RunResult r = Run("5");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = LogMessages(r.err);
  EXPECT_EQ(lines[1], "Found  7  items");
  EXPECT_EQ(site_.RequestCount(kR + "/1"), 1);
  // At the home page's rate page 1 is enough: one page is asked ahead.
  EXPECT_LE(site_.RequestCount(kR + "/2"), 1);
  EXPECT_EQ(site_.RequestCount(kR + "/3"), 0);
  EXPECT_EQ(Count(lines, "Received: "), 5u);
  for (int i = 1; i <= 5; ++i) {
    // Each post is titled with its own position, so a heading such as "4. 4" proves both the
    // numbering and the order.
    EXPECT_THAT(r.out, HasSubstr("<h1>" + std::to_string(i) + ". " + std::to_string(i) + "</a>"));
  }
  EXPECT_EQ(site_.RequestCount(kR + "/pictures/6"), 0);
}

TEST_F(EndToEndJobTest, SeveralListingPagesKeepSiteOrderAndRepeatedPagesDoNotStopTheCrawl) {
  std::vector<std::string> home = {Picture("p1"), Picture("p2")};
  site_.Page(kR, ListingEntries(home));
  site_.Page(kR + "/1", ListingEntries(home));  // page 1 repeats the home page
  site_.Page(kR + "/2", ListingEntries({home[1], Picture("p3")}));
  site_.Page(kR + "/10", ListingEntries({Picture("never")}));
  // Page 3 brings p4 and page 9 brings p10, the tenth different link after p1 to p3 from the home
  // page and page 2. The crawl is complete there, and the post on page 10 must stay out.
  for (int page = 3; page <= 9; ++page)
    site_.Page(kR + "/" + std::to_string(page), ListingEntries({Picture("p" + std::to_string(page + 1))}));
  RunResult r = Run("10");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(LogMessages(r.err)[1], "Found  10  items");
  for (int page = 1; page <= 9; ++page) EXPECT_EQ(site_.RequestCount(kR + "/" + std::to_string(page)), 1) << page;
  EXPECT_LE(site_.RequestCount(kR + "/10"), 1) << "asked ahead at most";
  EXPECT_EQ(site_.RequestCount(kR + "/pictures/never"), 0);
  size_t previous = 0;
  for (int i = 1; i <= 10; ++i) {
    size_t at = r.out.find("<h1>" + std::to_string(i) + ". p" + std::to_string(i) + "</a>");
    // Checked before the order, because npos is the largest size_t and would pass as "greater than
    // previous".
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_GT(at, previous);
    previous = at;
  }
}

TEST_F(EndToEndJobTest, SiteWithFewerPostsThanAskedEndsWithWhatItHas) {
  // In both cases the site has posts a (home page) and b (page 1). The first ends at page 2, which
  // has no entries. In the second, pages 2, 3 and 4 repeat known links, and the third such page in
  // a row ends the crawl, so c on page 5 is not counted.
  struct Case {
    const char* name;
    // Listing pages after the home page; the site answers 404 past them.
    std::vector<std::vector<std::string>> pages;
    int last_page_requested;
  } cases[] = {
      {"listing page without entries", {{"b"}, {}}, 2},
      {"three listing pages without a new link", {{"b"}, {"a"}, {"b"}, {"a", "b"}, {"c"}}, 4},
  };
  for (const Case& c : cases) {
    FakeSite site;
    // Naming a post again merely serves the same page again, so the repeated names in the cases do
    // no harm.
    auto picture = [&](const std::string& name) {
      site.Page(kR + "/pictures/" + name, PostPage(name, "/i.png"));
      return kR + "/pictures/" + name;
    };
    site.Page(kR, ListingEntries({picture("a")}));
    for (size_t p = 0; p < c.pages.size(); ++p) {
      std::vector<std::string> links;
      for (const std::string& name : c.pages[p]) links.push_back(picture(name));
      // Index 0 is listing page 1, because the home page is served separately above.
      site.Page(kR + "/" + std::to_string(p + 1), ListingEntries(links));
    }
    RunOptions options;
    options.env["HTTP_PROXY"] = site.proxy_url();
    RunResult r = RunBinary({CLIPCOMB_BINARY, "50"}, options);
    ASSERT_EQ(r.exit_code, 0) << c.name << r.err;
    std::vector<std::string> lines = LogMessages(r.err);
    EXPECT_EQ(lines[1], "Found  2  items") << c.name;
    EXPECT_EQ(Count(lines, "Received: "), 2u) << c.name;
    // Pages past the last one read may have been asked ahead, each once.
    for (int page = 1; page <= c.last_page_requested; ++page) {
      EXPECT_EQ(site.RequestCount(kR + "/" + std::to_string(page)), 1) << c.name << page;
    }
    for (const FakeSite::Request& request : site.Requests()) {
      // Goes through the whole log, so posts and pages asked ahead are held to one request as well
      // as the pages checked above.
      EXPECT_EQ(site.RequestCount(request.url), 1) << c.name << request.url;
    }
    EXPECT_THAT(r.out, HasSubstr("<h1>2. b</a>")) << c.name;
    EXPECT_EQ(lines.back(), "END") << c.name;
  }
}

TEST_F(EndToEndJobTest, SiteWithoutPostsGivesTheHomeSectionOnly) {
  site_.Page(kR, "<p>No posts yet</p>");
  RunResult r = Run("3");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // With no post to fetch, nothing competes with "Waiting ...", so the whole log can be compared
  // in order.
  EXPECT_EQ(LogMessages(r.err),
            (std::vector<std::string>{"START clipcomb version:1.0", "Found  0  items", "Waiting ...", "END"}));
  // An empty home page does not end the crawl by itself: page 1 is still tried, and its 404 is the
  // end of the listing, not an error.
  EXPECT_EQ(site_.RequestCount(kR + "/1"), 1);
  EXPECT_EQ(site_.RequestCount(kR + "/2"), 0) << "page 1 is not found";
  EXPECT_THAT(r.out, HasSubstr("</h1>" + Section(0, kR, "", kR, "") + "<br><br><footer>"));
}

// The address decides the kind of post: /video/ and /pictures/ are known, /about/ is not. One run
// covers a complete video, a picture, a video without an embed tag, a video whose embed page lacks
// videoUri, and a post of no known type.
TEST_F(EndToEndJobTest, VideoPicturesAndEmptyTypePostsTogether) {
  std::string video = kR + "/video/v1", bare = kR + "/video/v2", keyless = kR + "/video/v3";
  std::string other = kR + "/about/me";
  site_.Page(video, PostPage("Video & more", "/v1.jpg", kR + "/embed/1"));
  site_.Page(kR + "/embed/1", R"({"videoUri": "/media/1.mp4"})");
  site_.Page(bare, PostPage("No embed", "/v2.jpg"));
  site_.Page(keyless, PostPage("Keyless", "/v3.jpg", kR + "/embed/3"));
  site_.Page(kR + "/embed/3", R"({"other": "x"})");
  site_.Page(other, PostPage("Other", "/o.jpg") + ListingEntries({kR + "/video/elsewhere"}));
  site_.Page(kR, ListingEntries({video, Picture("pic"), bare, keyless, other}));

  RunResult r = Run("5");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = LogMessages(r.err);
  // One line, for `bare`. The post `keyless` has the tag but no videoUri behind it and does not
  // log this message; both fall back to linking the image to the post.
  EXPECT_EQ(Count(lines, "embed_video_url Not found in page"), 1u);
  EXPECT_EQ(Count(lines, "Pictures not implemented yet"), 1u);
  EXPECT_EQ(lines.back(), "END");
  // The bare "&" of the title comes out escaped, while the relative media address is passed on
  // without the site's root.
  EXPECT_THAT(r.out, HasSubstr(Section(1, video, "Video &amp; more", "/media/1.mp4", "/v1.jpg")));
  EXPECT_THAT(r.out, HasSubstr(Section(3, bare, "No embed", bare, "/v2.jpg")));
  EXPECT_THAT(r.out, HasSubstr(Section(4, keyless, "Keyless", keyless, "/v3.jpg")));
  // The post of no known type brings a header and footer of its own.
  EXPECT_THAT(r.out, HasSubstr("</section><!doctype html>"));
  EXPECT_THAT(r.out, HasSubstr(Section(5, other, "Other", other, "/o.jpg")));
  EXPECT_EQ(site_.RequestCount(kR + "/video/elsewhere"), 0) << "a post's own links are not followed";
}

TEST_F(EndToEndJobTest, EscapedLinkIsRequestedUnescapedButShownAsFound) {
  // One link in three forms: the home page has "&amp;" and a bare apostrophe, the request must
  // carry both characters plain, and the log and the gallery show both escaped, the apostrophe as
  // "&#39;".
  std::string shown = kR + "/video/v?a=1&amp;b=it&#39;s";
  site_.Page(kR, "<div class=\"Timestream-item\"><a href=\"" + kR + "/video/v?a=1&amp;b=it's\">x</a></div>");
  site_.Page(kR + "/video/v?a=1&b=it's", PostPage("Q", "/q.jpg", kR + "/embed/q?x=1&amp;y=2"));
  // The raw string needs the delimiter "js" because its text contains )" after alert(1), which
  // would end a plain R"(...)" literal early.
  site_.Page(kR + "/embed/q?x=1&y=2", R"js({"videoUri": "javascript:alert(1)"})js");
  RunResult r = Run("1");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(LogMessages(r.err), testing::Contains("Fetcher:  " + shown));
  EXPECT_THAT(LogMessages(r.err), testing::Contains("Received:  " + shown));
  EXPECT_EQ(site_.RequestCount(kR + "/embed/q?x=1&y=2"), 1);
  // A script address from the site is never linked: the image goes to the post.
  EXPECT_THAT(r.out, HasSubstr(Section(1, shown, "Q", shown, "/q.jpg")));
  EXPECT_THAT(r.out, Not(HasSubstr("javascript")));
}

TEST_F(EndToEndJobTest, FatalFailuresLeaveStandardOutputEmpty) {
  struct Case {
    const char* name;
    std::string home;
    // MatchesRegex has to match the whole line, so ".+" accepts whatever nonempty message the cut
    // download gives.
    std::string want_last_line;  // regex
  } cases[] = {
      {"entry without a link", "<div class=\"Timestream-item\"><a name=\"x\">x</a></div>", "Not found"},
      {"failed post download", ListingEntries({kR + "/pictures/ok", kR + "/video/cut"}), ".+"},
      {"failed embed download", ListingEntries({kR + "/video/bad-embed"}),
       "Get file:///etc/passwd: unsupported protocol scheme \"file\""},
  };
  site_.Page(kR + "/pictures/ok", PostPage("ok", "/ok.png"));
  FakeSite::Response cut;
  cut.body = std::string(5000, 'x');
  // Announces 5000 bytes and sends 100, so the client can tell that the body is incomplete.
  cut.cut_after = 100;
  site_.Respond(kR + "/video/cut", cut);
  site_.Page(kR + "/video/bad-embed", PostPage("b", "/b.png", "file:///etc/passwd"));
  for (const Case& c : cases) {
    site_.Page(kR, c.home);
    RunResult r = Run("2");
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.err;
    // In the second case the first post downloads without trouble and still nothing may be
    // written: a gallery comes out whole or not at all.
    EXPECT_EQ(r.out, "") << c.name;
    std::vector<std::string> lines = LogMessages(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), MatchesRegex(c.want_last_line)) << c.name;
    EXPECT_EQ(Count(lines, "END"), 0u) << c.name;
  }
}

// Posts are fetched while the crawl still reads listing pages; what the run
// shows stays as if the crawl had come first.
TEST_F(EndToEndJobTest, PostsAlreadyFoundAreFetchedWhileAListingPageIsLate) {
  // The order here is the order expected in the gallery. Home page and pages 1 and 2 give six
  // different links (h2 is listed twice), the gated page 3 adds c1 and c2, which makes 8 found;
  // with 7 asked for, c1 is the last one fetched.
  std::vector<std::string> early = {Picture("h1"), Picture("h2"), Picture("a1"), Picture("a2"), Picture("b1")};
  std::string video = kR + "/video/b2";
  site_.Page(video, PostPage("b2", "/b2.png", kR + "/embed/b2"));
  site_.Page(kR + "/embed/b2", R"({"videoUri": "/media/b2.mp4"})");
  early.push_back(video);
  site_.Page(kR, ListingEntries({early[0], early[1]}));
  site_.Page(kR + "/1", ListingEntries({early[1], early[2], early[3]}));
  site_.Page(kR + "/2", ListingEntries({early[4], early[5]}));
  // Page 3 is answered only once the test has seen what it waits for.
  FakeSite::Response late;
  late.body = ListingEntries({Picture("c1"), Picture("c2")});
  late.gate = "page 3";
  site_.Respond(kR + "/3", late);

  // The run needs its own thread, as the test has to watch the site and open the gate meanwhile.
  // Leaving the test early would hang too: the destructor of a future from std::async waits for
  // its task, and the task waits for the gate.
  std::future<RunResult> run = std::async(std::launch::async, [this] { return Run("7"); });
  // No ASSERT before the gate opens: the run would wait for ever.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // All addresses share the one deadline of 60 s. The embed page is in the list to show that a
  // video post is followed to its second download, not merely started.
  for (const std::string& url : {early[0], early[1], early[2], early[3], early[4], early[5], kR + "/embed/b2"}) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Once the deadline has passed `left` is negative; the zero still lets an address that was
    // already requested be recognised.
    EXPECT_TRUE(site_.WaitForRequest(url, std::max(left, std::chrono::milliseconds(0))))
        << url << " was not requested while page 3 was held";
  }
  EXPECT_EQ(site_.RequestCount(kR + "/pictures/c1"), 0) << "not yet known";
  site_.OpenGate("page 3");
  RunResult r = run.get();

  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = LogMessages(r.err);
  std::vector<std::string> tasks = early;
  tasks.push_back(kR + "/pictures/c1");
  ExpectRunLog(lines, "Found  8  items", tasks);
  // The five early pictures and c1; the seventh post, b2, is a video.
  EXPECT_EQ(Count(lines, "Pictures not implemented yet"), 6u);
  EXPECT_EQ(site_.RequestCount(kR + "/pictures/c2"), 0) << "beyond the count asked for";
  EXPECT_LE(site_.RequestCount(kR + "/4"), 1) << "asked ahead at most";
  for (const FakeSite::Request& request : site_.Requests()) {
    EXPECT_EQ(site_.RequestCount(request.url), 1) << request.url << " requested twice";
  }
  const char* names[] = {"h1", "h2", "a1", "a2", "b1"};
  size_t previous = 0;
  for (int i = 0; i < 5; ++i) {
    size_t at = r.out.find(Section(i + 1, early[i], names[i], early[i], std::string("/img/") + names[i] + ".png"));
    EXPECT_GT(at, previous) << names[i];
    previous = at;
  }
  EXPECT_GT(r.out.find(Section(6, video, "b2", "/media/b2.mp4", "/b2.png")), previous);
  EXPECT_THAT(
      r.out, HasSubstr(Section(7, kR + "/pictures/c1", "c1", kR + "/pictures/c1", "/img/c1.png") + "<br><br><footer>"));
}

// A post that fails while the crawl runs is told by its task after the count
// line; a listing page that fails is told at once, whatever a post did.
TEST_F(EndToEndJobTest, FailuresDuringTheCrawl) {
  std::string bad = kR + "/video/loop";
  site_.Redirect(bad, bad);  // fails at once: too many redirects
  // Used as a regex below, where the address's dots match any character. An address with a "?" in
  // it would have to be escaped first.
  std::string bad_line = "Get " + bad + ": stopped after 10 redirects";
  site_.Page(kR, ListingEntries({bad}));
  FakeSite::Response slow_page;  // the post has failed long before this comes
  slow_page.body = ListingEntries({Picture("more")});
  slow_page.stall_before_headers = std::chrono::seconds(1);
  // Copied after the stall was set, so this page is late as well and the post has failed by the
  // time it is cut.
  FakeSite::Response slow_cut = slow_page;
  slow_cut.body = std::string(5000, 'x');
  slow_cut.cut_after = 100;

  struct Case {
    const char* name;
    FakeSite::Response page1;
    std::vector<std::string> want;  // regexes, the whole log
  } cases[] = {
      {"post fails, crawl goes on",
       slow_page,
       {"START clipcomb version:1.0", "Found  2  items", "Fetcher:  " + bad, bad_line}},
      {"post fails, then a listing page",
       slow_cut,
       {"START clipcomb version:1.0", "Get " + kR + "/1: response body cut short: .*"}},
  };
  for (const Case& c : cases) {
    site_.Respond(kR + "/1", c.page1);
    RunResult r = Run("3");
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    std::vector<std::string> lines = LogMessages(r.err);
    // Equal sizes also keep c.want[i] within bounds in the loop below.
    ASSERT_EQ(lines.size(), c.want.size()) << c.name << "\n" << r.err;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], MatchesRegex(c.want[i])) << c.name;
  }
}

// Listing pages are asked ahead of the one the crawl waits for, and taken
// in order: a page answered late holds back the pages after it.
TEST_F(EndToEndJobTest, LateListingPageKeepsTheOrderOfReadingOnePageAfterAnother) {
  std::vector<std::string> want = {Picture("h")};
  site_.Page(kR, ListingEntries({want[0]}));
  for (int page = 1; page <= 4; ++page) {
    std::string n = std::to_string(page);
    std::vector<std::string> links = {Picture(n + "a"), Picture(n + "b")};
    // When page 3 is built, want.back() is 2b, the last link of page 2. The repeated link goes
    // first, so the two new ones remain the last two of `links`.
    if (page == 3) links.insert(links.begin(), want.back());  // seen on page 2 already
    // Counted from the end to skip the repeated link: for page 3, {2b, 3a, 3b}, this takes index
    // 1, which is 3a.
    want.push_back(links[links.size() - 2]);
    want.push_back(links.back());
    FakeSite::Response listing;
    listing.body = ListingEntries(links);
    if (page == 1) listing.gate = "page 1";
    site_.Respond(kR + "/" + n, listing);
  }
  // One post on the home page and two new ones on each of four pages; the same number is passed to
  // Run, so page 4 is really needed.
  ASSERT_EQ(want.size(), 9u);

  std::future<RunResult> run = std::async(std::launch::async, [this] { return Run("9"); });
  // No ASSERT before the gate opens: the run would wait for ever.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int page = 2; page <= 4; ++page) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    EXPECT_TRUE(site_.WaitForRequest(kR + "/" + std::to_string(page), std::max(left, std::chrono::milliseconds(0))))
        << "page " << page << " was not asked while page 1 was held";
  }
  // Page 2 is not gated, so its links may have arrived by now; they still must not be used while
  // page 1 is outstanding.
  EXPECT_EQ(site_.RequestCount(kR + "/pictures/2a"), 0) << "page 2 was read before page 1";
  site_.OpenGate("page 1");
  RunResult r = run.get();

  ASSERT_EQ(r.exit_code, 0) << r.err;
  ExpectRunLog(LogMessages(r.err), "Found  9  items", want);
  size_t previous = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    // The last part of the address is the name Picture was given, which is also the title and the
    // image's file name.
    std::string name = want[i].substr(want[i].rfind('/') + 1);
    size_t at = r.out.find(Section(static_cast<int>(i) + 1, want[i], name, want[i], "/img/" + name + ".png"));
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, previous) << name;
    previous = at;
  }
  for (const FakeSite::Request& request : site_.Requests()) {
    EXPECT_EQ(site_.RequestCount(request.url), 1) << request.url << " requested twice";
  }
}

// The crawl stops at listing page 2, which has no entries; the pages asked
// ahead of it fail or bring links, at once or late, and none of it counts.
TEST_F(EndToEndJobTest, ListingPagesAskedPastTheEndAreDroppedUnread) {
  FakeSite::Response server_error;
  server_error.status = 500;  // retried if it were read: "Retrying" lines
  server_error.body = "oops";
  FakeSite::Response reset;
  reset.hang_up = FakeSite::HangUp::kReset;
  FakeSite::Response more;
  more.body = ListingEntries({kR + "/pictures/past-the-end"});
  const std::pair<const char*, FakeSite::Response> cases[] = {
      {"500", server_error}, {"reset", reset}, {"entries", more}};
  for (const auto& [name, past] : cases) {
    SCOPED_TRACE(name);
    FakeSite site;
    auto picture = [&](const std::string& id) {
      site.Page(kR + "/pictures/" + id, PostPage(id, "/i.png"));
      return kR + "/pictures/" + id;
    };
    site.Page(kR, ListingEntries({picture("a")}));
    site.Page(kR + "/1", ListingEntries({picture("b")}));
    site.Page(kR + "/2", "<p>no more posts</p>");
    // Served although no one should ask for it, so that following the link by mistake would
    // succeed and show up in the gallery and the request count.
    picture("past-the-end");
    // Half of the pages past the end answer once the crawl is over, while
    // post b, held back, keeps the run going.
    for (int page = 3; page <= 8; ++page) {
      FakeSite::Response answer = past;
      if (page % 2 == 0) answer.stall_before_headers = std::chrono::milliseconds(300);
      site.Respond(kR + "/" + std::to_string(page), answer);
    }
    FakeSite::Response slow_post;
    slow_post.body = PostPage("b", "/i.png");
    slow_post.stall_before_headers = std::chrono::milliseconds(1500);
    // Takes the place of the page that picture("b") registered, so it has to come after that call.
    // 1500 ms outlasts the 300 ms of the late pages, whose answers thus arrive during the run.
    site.Respond(kR + "/pictures/b", slow_post);

    RunOptions options;
    options.env["HTTP_PROXY"] = site.proxy_url();
    RunResult r = RunBinary({CLIPCOMB_BINARY, "50"}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = LogMessages(r.err);
    ExpectRunLog(lines, "Found  2  items", {kR + "/pictures/a", kR + "/pictures/b"});
    // Four fixed lines plus "Fetcher:", "Received:" and the picture message for each of two posts,
    // 4 + 3 * 2 = 10. A "Retrying" line for a dropped page would make it eleven.
    EXPECT_EQ(lines.size(), 10u) << r.err;  // the above and two "Pictures not implemented yet"
    EXPECT_EQ(site.RequestCount(kR + "/pictures/past-the-end"), 0);
    EXPECT_THAT(r.out, Not(HasSubstr("past-the-end")));
    EXPECT_GE(site.RequestCount(kR + "/4"), 1) << "not asked ahead: the case shows nothing";
  }
}

// A page asked ahead that is retried while the crawl waits for an earlier
// one: its retry line is held, and written once the crawl comes to it.
TEST_F(EndToEndJobTest, RetryLineOfAPageAskedAheadIsWrittenWhenItsTurnComes) {
  site_.Page(kR, ListingEntries({Picture("a")}));
  FakeSite::Response late;
  late.body = ListingEntries({Picture("b")});
  late.stall_before_headers = std::chrono::milliseconds(500);
  site_.Respond(kR + "/1", late);
  FakeSite::Response busy;
  busy.status = 502;
  // A wait of 0 seconds lets the retry happen well within the 500 ms for which page 1 is held
  // back.
  busy.headers = {{"Retry-After", "0"}};
  FakeSite::Response page2;
  page2.body = ListingEntries({Picture("c")});
  site_.RespondInTurn(kR + "/2", {busy, page2});
  RunResult r = Run("3");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = LogMessages(r.err);
  // The retry belongs to the crawl, so its line stands before the count line although page 2
  // failed while page 1 was still awaited.
  EXPECT_EQ(lines[1], "Retrying " + kR + "/2: 502 Bad Gateway (2 of 3)") << r.err;
  EXPECT_EQ(lines[2], "Found  3  items") << r.err;
  EXPECT_EQ(Count(lines, "Retrying "), 1u) << r.err;
  EXPECT_EQ(site_.RequestCount(kR + "/2"), 2);
}

// A listing page that fails before the crawl's end ends the run with its
// own line once the crawl comes to it, as if read one after another.
TEST_F(EndToEndJobTest, ListingPageFailingBeforeTheEndIsFatalWhenItsTurnComes) {
  FakeSite::Response forbidden;
  forbidden.status = 403;
  // Holds an entry on purpose: the body of an error answer must not be read as a listing.
  forbidden.body = ListingEntries({kR + "/pictures/error-page"});
  FakeSite::Response cut;
  cut.body = ListingEntries({kR + "/pictures/cut"}) + std::string(5000, ' ');
  cut.cut_after = 100;
  const std::tuple<const char*, FakeSite::Response, std::string> cases[] = {
      {"403", forbidden, "Get " + kR + "/2: 403 Forbidden"},
      {"cut short", cut, "Get " + kR + "/2: response body cut short: .+"},
  };
  for (const auto& [name, failing, want] : cases) {
    SCOPED_TRACE(name);
    FakeSite site;
    site.Page(kR, ListingEntries({Picture("a")}));
    // Page 1 comes late: page 2 has failed long before, page 3 arrived.
    FakeSite::Response late;
    late.body = ListingEntries({Picture("b")});
    late.stall_before_headers = std::chrono::milliseconds(300);
    site.Respond(kR + "/1", late);
    site.Respond(kR + "/2", failing);
    site.Page(kR + "/3", ListingEntries({Picture("c")}));
    RunOptions options;
    options.env["HTTP_PROXY"] = site.proxy_url();
    RunResult r = RunBinary({CLIPCOMB_BINARY, "10"}, options);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    std::vector<std::string> lines = LogMessages(r.err);
    // Nothing but START and the error: no count line, no "Fetcher:" for the posts already found,
    // and no "Retrying".
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], "START clipcomb version:1.0");
    EXPECT_THAT(lines[1], MatchesRegex(want));
    EXPECT_EQ(site.RequestCount(kR + "/1"), 1);
    // Unlike a 502, neither a 403 nor a body cut short is tried again here.
    EXPECT_EQ(site.RequestCount(kR + "/2"), 1);
  }
}

// Read one after another, the crawl would ask pages 1 to 4 (4 is not
// found); ahead of it, it asks at most 7 more (8 at once), each once.
TEST_F(EndToEndJobTest, PagesAskedBeyondTheNeededOnesAreBounded) {
  site_.Page(kR, ListingEntries({Picture("a")}));
  for (int page = 1; page <= 3; ++page) {
    site_.Page(kR + "/" + std::to_string(page), ListingEntries({Picture("p" + std::to_string(page))}));
  }
  RunResult r = Run("50");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(LogMessages(r.err)[1], "Found  4  items");
  for (int page = 1; page <= 4; ++page) EXPECT_EQ(site_.RequestCount(kR + "/" + std::to_string(page)), 1) << page;
  // While the crawl waits for page 4, eight pages at once means 4 to 11. Whether 5 to 11 are
  // really asked depends on timing, so up to one request each is allowed, and page 12 is out of
  // reach.
  for (int page = 5; page <= 11; ++page) EXPECT_LE(site_.RequestCount(kR + "/" + std::to_string(page)), 1) << page;
  EXPECT_EQ(site_.RequestCount(kR + "/12"), 0);
}

TEST_F(EndToEndJobTest, UnwritableStandardOutputIsFatal) {
  site_.Page(kR, ListingEntries({Picture("one")}));
  RunOptions full;
  // On Linux, opening /dev/full works and each write to it fails with "no space left on device",
  // so the failure comes when the gallery is written.
  full.stdout_path = "/dev/full";
  RunOptions closed;
  // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process
  // silently. The exit code 1 and the error line below require the binary to report a failed write
  // instead.
  closed.stdout_closed_pipe = true;
  for (const RunOptions& options : {full, closed}) {
    RunResult r = Run("1", options);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::vector<std::string> lines = LogMessages(r.err);
    EXPECT_THAT(lines.back(), MatchesRegex("cannot write the gallery to standard output: .+"));
    EXPECT_EQ(Count(lines, "END"), 0u);
  }
}

}  // namespace
