/*
 * Checks the markup GetHTML writes for a home page and its posts, and which addresses
 * IsSafeLinkTarget lets through. The fixture owns one home page with an empty Type, so its
 * document gets a header, a section numbered 0 and a footer. AddPost files posts under it, and the
 * tests compare the result, whole or in part, with strings spelled out here, so a change to the
 * markup in AppendHTML must be made here too.
 */
#include "gallery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "page.h"

namespace clipcomb {
namespace {

const std::string kR = "http://clips.example";

std::string Header() {
  return "<!doctype html><html><head><title>" + std::string(GalleryTitle) +
         "</title><style>html {text-align: center} footer {padding: 40px}</style></head><body><h1>" +
         std::string(GalleryTitle) + "</h1>";
}
std::string Footer() { return "<br><br><footer>" + FooterCredit() + "</footer></body></html>"; }

// The home page has no title or video, so nothing follows the number and the image link falls back
// to Url.
std::string HomeSection() {
  return "<hr><section><a href=\"" + kR + "\" target=\"blank\"><h1>0. </a></h1><br><a href=\"" + kR +
         "\" target=\"blank\"><img src=\"\" style=\"width:25%\"></a></section>";
}

// A home page with posts filed as the fetching phase files them.
class GalleryTest : public testing::Test {
 protected:
  GalleryTest() { home_.Url = kR; }

  // Files a post in both places GetHTML reads: Hrefs gives the order, SubPages the page itself.
  Page& AddPost(const std::string& url, const std::string& title = "", const std::string& thumbnail = "",
                const std::string& video = "") {
    auto post = std::make_unique<Page>();
    post->Url = url;
    post->Type = ClassifyType(url);
    post->Title = title;
    post->Thumbnail = thumbnail;
    post->VideoUri = video;
    // Taken before the move below empties the pointer; the page itself stays where it is.
    Page& ref = *post;
    home_.Hrefs.Insert(url);
    home_.SubPages[url] = std::move(post);
    return ref;
  }

  Page home_;
};

TEST_F(GalleryTest, WorkedExampleByteForByte) {
  AddPost(kR + "/video/x", "Cat on a piano", kR + "/thumbs/x.jpg", kR + "/media/x.mp4");
  EXPECT_EQ(GetHTML(home_, 0), Header() + HomeSection() + "<hr><section><a href=\"" + kR +
                                   "/video/x\" target=\"blank\"><h1>1. Cat on a piano</a></h1><br><a href=\"" + kR +
                                   "/media/x.mp4\" target=\"blank\"><img src=\"" + kR +
                                   "/thumbs/x.jpg\" style=\"width:25%\"></a></section>" + Footer());
}

TEST_F(GalleryTest, NoPostsGivesHeaderHomeSectionFooter) {
  EXPECT_EQ(GetHTML(home_, 0), Header() + HomeSection() + Footer());
}

TEST_F(GalleryTest, SectionsFollowDiscoveryOrderNumberedFromOne) {
  // Filed in another order than found, as concurrent tasks file them.
  home_.Hrefs.Insert(kR + "/video/c");
  // Hrefs already holds c, and inserting it again keeps its first place, so the order is c, b, a.
  for (const char* name : {"b", "a", "c"}) AddPost(kR + "/video/" + name, name);
  // A link without an entry in SubPages gets no section and uses up no number.
  home_.Hrefs.Insert(kR + "/video/never-fetched");
  std::string html = GetHTML(home_, 0);
  size_t c = html.find("<h1>1. c</a>");
  size_t b = html.find("<h1>2. b</a>");
  size_t a = html.find("<h1>3. a</a>");
  // These stop the test on a missing section: npos is the largest size_t, so a lost last section
  // would pass the order checks below.
  ASSERT_NE(c, std::string::npos) << html;
  ASSERT_NE(b, std::string::npos) << html;
  ASSERT_NE(a, std::string::npos) << html;
  EXPECT_LT(c, b);
  EXPECT_LT(b, a);
  EXPECT_EQ(html.find("never-fetched"), std::string::npos);
  EXPECT_THAT(html, testing::Not(testing::HasSubstr("<h1>4.")));
}

TEST_F(GalleryTest, TwelfthPostIsNumberedTwelve) {
  for (int i = 1; i <= 12; ++i) AddPost(kR + "/pictures/" + std::to_string(i), "t");
  EXPECT_THAT(GetHTML(home_, 0), testing::HasSubstr("<h1>12. t</a></h1>"));
}

TEST_F(GalleryTest, ImageLinkFallsBackToUrlWithoutVideo) {
  AddPost(kR + "/pictures/p", "Pic", "/t.jpg");
  EXPECT_THAT(GetHTML(home_, 0), testing::HasSubstr("<h1>1. Pic</a></h1><br><a href=\"" + kR +
                                                    "/pictures/p\" target=\"blank\"><img src=\"/t.jpg\""));
}

// Url is written as held: escaping it again would turn &amp; into &amp;amp;. Title, thumbnail and
// video address go through EscapeHtml, which also writes the carriage return as &#13;.
TEST_F(GalleryTest, ValuesEscapedButUrlWrittenAsHeld) {
  AddPost(kR + "/video/v?a=1&amp;b=2", "Fish & <Chips> \"quoted\" it's\r", "/t?x=1&y=2", "/m?p=\"1\"&q=<2>");
  std::string html = GetHTML(home_, 0);
  EXPECT_THAT(html, testing::HasSubstr("<a href=\"" + kR + "/video/v?a=1&amp;b=2\" target"));
  EXPECT_THAT(html, testing::HasSubstr("1. Fish &amp; &lt;Chips&gt; &#34;quoted&#34; it&#39;s&#13;</a>"));
  EXPECT_THAT(html, testing::HasSubstr("<img src=\"/t?x=1&amp;y=2\""));
  EXPECT_THAT(html, testing::HasSubstr("<a href=\"/m?p=&#34;1&#34;&amp;q=&lt;2&gt;\" target"));
}

// ClassifyType gives this address an empty Type, and AppendHTML decides on the wrapping at every
// level, so a second header follows the home section and two footers end the document.
TEST_F(GalleryTest, PostOfEmptyTypeBringsItsOwnHeaderAndFooter) {
  AddPost(kR + "/other/1", "Odd");
  std::string html = GetHTML(home_, 0);
  std::string odd_section = "<hr><section><a href=\"" + kR + "/other/1\" target=\"blank\"><h1>1. Odd</a></h1>";
  EXPECT_THAT(html, testing::StartsWith(Header() + HomeSection() + Header() + odd_section));
  EXPECT_THAT(html, testing::EndsWith(Footer() + Footer()));
}

// A colon counts only after a valid scheme: the scan of a.mp4#t=1:00 stops at the #, 1http starts
// with a digit, and :foo has nothing before the colon, so all three pass as relative.
TEST(GalleryLinkTargetTest, OnlyHttpHttpsOrRelativeAddressesAreLinked) {
  struct Case {
    std::string address;
    bool safe;
  } cases[] = {
      {"http://x/a.mp4", true},
      {"HTTPS://x/a.mp4", true},
      {"/media/a.mp4", true},
      {"media/a.mp4", true},
      {"//cdn.example/a.mp4", true},
      {"?v=1", true},
      {"a.mp4#t=1:00", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"  \x01javascript:alert(1)", false},
      {"java\tscript:alert(1)", false},
      {"java\nscr\ript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"vbscript:x", false},
      {"file:///etc/passwd", false},
      {"ftp://x/a.mp4", false},
      {"blob:http://x/1", false},
      {"x-y+z.1:foo", false},
      {"1http:foo", true},
      {":foo", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeLinkTarget(c.address), c.safe) << c.address;
}

// The leading space does not hide the scheme, so the image links to the post's Url and the video
// address appears nowhere.
TEST_F(GalleryTest, UnsafeVideoAddressLinksThePostInstead) {
  AddPost(kR + "/video/evil", "Evil", "/t.jpg", " javascript:alert(document.cookie)");
  std::string html = GetHTML(home_, 0);
  EXPECT_THAT(html, testing::Not(testing::HasSubstr("javascript")));
  EXPECT_THAT(html, testing::HasSubstr("<br><a href=\"" + kR + "/video/evil\" target=\"blank\"><img"));
}

}  // namespace
}  // namespace clipcomb
