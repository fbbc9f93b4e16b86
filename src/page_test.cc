#include "page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "regex_testing.h"

namespace clipcomb {
namespace {

using testing_regex::MatchesWhole;

Page PageOf(const std::string& html, const std::string& url = "http://clips.example/video/1") {
  return PageCreator(url, pager::Download{std::make_shared<const std::string>(html), base::Status::OK()});
}

// Copies the set in its iteration order, so a comparison with a vector checks the order of the
// links as well as which links are there.
std::vector<std::string> Links(const LinkSet& set) { return {set.begin(), set.end()}; }

// A marker needs both of its slashes: an address ending in "/video" gets an empty type, while
// "/video/9" inside a query string counts. Position plays no part, so "/pictures/2/video/3" is
// "video" although the other marker stands first.
TEST(PageClassifyTest, TypeFromMarkersAnywhereCaseSensitiveVideoFirst) {
  struct Case {
    const char* url;
    const char* type;
  } cases[] = {
      {"http://clips.example/video/1", "video"},
      {"http://clips.example/pictures/2", "pictures"},
      {"http://clips.example/pictures/2/video/3", "video"},
      {"http://clips.example/video/3/pictures/2", "video"},
      {"http://clips.example/Video/1", ""},
      {"http://clips.example/PICTURES/1", ""},
      {"http://clips.example/video", ""},
      {"http://clips.example/watch?next=/video/9", "video"},
      {"http://clips.example", ""},
      {"http://clips.example/12", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyType(c.url), c.type) << c.url;
}

TEST(PageCreateTest, NewRecordIsCompleteWithEmptyExtractionFields) {
  auto body = std::make_shared<const std::string>("");
  Page page = PageCreator("http://clips.example/pictures/9", pager::Download{body, base::Status::OK()});
  EXPECT_EQ(page.Url, "http://clips.example/pictures/9");
  EXPECT_EQ(page.Type, "pictures");
  EXPECT_EQ(page.Text.get(), body.get()) << "the body must be shared, not copied";
  ASSERT_NE(page.Dom, nullptr);
  const html::Node* html_element = page.Dom->root().first_child;
  ASSERT_NE(html_element, nullptr);
  EXPECT_TRUE(html_element->IsElement("html"));
  EXPECT_TRUE(html_element->first_child->IsElement("head"));
  EXPECT_TRUE(html_element->last_child->IsElement("body"));
  EXPECT_EQ(page.Title, "");
  EXPECT_EQ(page.Thumbnail, "");
  EXPECT_EQ(page.VideoUri, "");
  EXPECT_TRUE(page.Hrefs.empty());
  EXPECT_TRUE(page.SubPages.empty());
}

TEST(PageCreateDeathTest, FailedDownloadIsOneFatalLine) {
  EXPECT_EXIT(PageCreator("http://x/", pager::Download{nullptr, base::Status::Error("Get http://x/: refused")}),
              testing::ExitedWithCode(1), MatchesWhole("[0-9/: ]*Get http://x/: refused\n"));
}

TEST(PageItemsTest, CollectsListingLinksInDocumentOrder) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> want;
  } cases[] = {
      {"no entries", "<p><a href=/x>x</a></p>", {}},
      {"two entries, one link",
       R"(<div class="Timestream-item"><a href="/v/1">a</a></div>
         <div class="Timestream-item"><a href="/v/1">b</a></div>)",
       {"/v/1"}},
      {"two links in one entry",
       R"(<li class="Timestream-item"><a href="/v/2"></a><a href="/v/1"></a></li>)",
       {"/v/2", "/v/1"}},
      {"nested entries",
       R"(<div class="Timestream-item"><div class="Timestream-item"><a href="/v/1"></a></div></div>)",
       {"/v/1"}},
      {"class on the link itself", R"(<a class="Timestream-item" href="/v/1"></a>)", {}},
      {"class among other words",
       "<div class=\"card Timestream-item wide\"><a href=/v/1></a></div>"
       "<div class=\"x\tTimestream-item\"><a href=/v/2></a></div>",
       {"/v/1", "/v/2"}},
      {"class word differs",
       R"(<div class="timestream-item"><a href="/v/1"></a></div>
         <div class="Timestream-items"><a href="/v/2"></a></div>)",
       {}},
      {"upper-case markup", R"(<DIV CLASS="Timestream-item"><A HREF="/v/1">x</A></DIV>)", {"/v/1"}},
      {"ampersands come back escaped",
       R"(<div class="Timestream-item"><a href="/v?a=1&amp;b=2"></a>
         <a href="/v?c=1&d=2"></a><a href="/v/it's"></a></div>)",
       {"/v?a=1&amp;b=2", "/v?c=1&amp;d=2", "/v/it&#39;s"}},
      {"empty link", R"(<div class="Timestream-item"><a href="">x</a></div>)", {""}},
      {"data-href first", R"(<div class="Timestream-item"><a data-href="/one" href="/two"></a></div>)", {"/one"}},
      {"link from a descendant",
       R"(<div class="Timestream-item"><a><img data-x="1"><span><b href="/in">x</b></span></a></div>)",
       {"/in"}},
      {"order kept",
       R"(<div class="Timestream-item"><a href="/v/3"></a><a href="/v/1"></a></div>
         <div class="Timestream-item"><a href="/v/2"></a><a href="/v/3"></a></div>)",
       {"/v/3", "/v/1", "/v/2"}},
      // A template's contents are no part of the page, as in a browser.
      {"template contents",
       R"(<div class="Timestream-item"><template><a href="t"></a></template><a href="u"></a></div>)",
       {"u"}},
      {"entry in a template", R"(<template><div class="Timestream-item"><a href="/t"></a></div></template>)", {}},
      {"link from beside a template",
       R"(<div class="Timestream-item"><a><template><b href="/t"></b></template><b href="/u"></b></a></div>)",
       {"/u"}},
  };
  for (const Case& c : cases) {
    Page page = PageOf(c.html);
    base::Status error = page.GetItems();
    EXPECT_TRUE(error.ok()) << c.name << ": " << error.message();
    EXPECT_EQ(Links(page.Hrefs), c.want) << c.name;
    error = page.GetItems();
    EXPECT_TRUE(error.ok()) << c.name << ": " << error.message();
    EXPECT_EQ(Links(page.Hrefs), c.want) << c.name << ": a second run changes nothing";
  }
}

TEST(PageItemsTest, EntryWithoutLinkFailsKeepingTheLinksBeforeIt) {
  Page page = PageOf(R"(<div class="Timestream-item"><a href="/v/1"></a><a name="top">x</a><a href="/v/2"></a></div>)");
  EXPECT_EQ(page.GetItems().message(), "Not found");
  EXPECT_EQ(Links(page.Hrefs), std::vector<std::string>{"/v/1"});
}

TEST(PageInfoTest, TitleAndThumbnailFromFirstMatchingMeta) {
  struct Case {
    const char* name;
    std::string html;
    std::string title, thumbnail;
  } cases[] = {
      {"plain", R"(<meta name="description" content="Cat"><meta property="og:image" content="/t.jpg">)", "Cat",
       "/t.jpg"},
      {"first of two", R"(<meta name="description" content="one"><meta name="description" content="two">)", "one", ""},
      {"decoded", R"(<meta name="description" content="Fish &amp; Chips &lt;3">)", "Fish & Chips <3", ""},
      {"upper-case markup", R"(<META NAME="description" CONTENT="Up"><META PROPERTY="og:image" CONTENT="/u">)", "Up",
       "/u"},
      {"value case matters", R"(<meta name="Description" content="x"><meta property="og:Image" content="y">)", "", ""},
      {"first match lacks content", R"(<meta name="description"><meta name="description" content="late">)", "", ""},
      {"in body", R"(<body><p>x</p><meta name="description" content="body meta"></body>)", "body meta", ""},
      {"line breaks", "<meta name=\"description\" content=\"a\r\nb\rc\">", "a\nb\nc", ""},
      {"none", "<p>nothing</p>", "", ""},
      // A template's contents are no part of the page, as in a browser.
      {"template first",
       R"(<template><meta name="description" content="A"><meta property="og:image" content="/a"></template>)"
       R"(<meta name="description" content="B"><meta property="og:image" content="/b">)",
       "B", "/b"},
      {"only in a template", R"(<head><template><meta name="description" content="A"></template></head>)", "", ""},
  };
  for (const Case& c : cases) {
    Page page = PageOf(c.html, "http://clips.example/pictures/1");
    EXPECT_TRUE(page.GetInfo().ok()) << c.name;
    EXPECT_EQ(page.Title, c.title) << c.name;
    EXPECT_EQ(page.Thumbnail, c.thumbnail) << c.name;
  }
}

// The fetching phase tells a post's report line or failure only once its
// task is started, so GetByType must log nothing itself.
TEST(PageByTypeTest, LogsNothingAndSaysWhatItFound) {
  const std::string meta = R"(<meta name="description" content="T"><meta property="og:image" content="/t.jpg">)";
  const std::string entry = R"(<div class="Timestream-item"><a href="/v/1"></a></div>)";
  struct Case {
    const char* name;
    std::string url, html;
    std::optional<std::string> embed;
    std::string note, error;
    std::vector<std::string> links;
  } cases[] = {
      {"picture",
       "http://clips.example/pictures/1",
       meta + entry,
       std::nullopt,
       "Pictures not implemented yet",
       "",
       {}},
      {"video without embed",
       "http://clips.example/video/1",
       meta,
       std::nullopt,
       "embed_video_url Not found in page",
       "",
       {}},
      {"video whose embed has no content",
       "http://clips.example/video/1",
       meta + R"(<meta name="embed_video_url">)",
       std::nullopt,
       "embed_video_url Not found in page",
       "",
       {}},
      {"video",
       "http://clips.example/video/1",
       meta + R"(<meta name="embed_video_url" content="/e?a=1&amp;b">)",
       "/e?a=1&b",
       "",
       "",
       {}},
      {"empty type", "http://clips.example/other/1", meta + entry, std::nullopt, "", "", {"/v/1"}},
      {"empty type, entry without a link",
       "http://clips.example/x",
       meta + R"(<div class="Timestream-item"><a name="top">x</a></div>)",
       std::nullopt,
       "",
       "Not found",
       {}},
  };
  for (const Case& c : cases) {
    Page page = PageOf(c.html, c.url);
    testing::internal::CaptureStderr();
    PostDetails details = page.GetByType();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(details.embed, c.embed) << c.name;
    EXPECT_EQ(details.note, c.note) << c.name;
    EXPECT_EQ(details.error.message(), c.error) << c.name;
    EXPECT_EQ(page.Title, "T") << c.name;
    EXPECT_EQ(page.Thumbnail, "/t.jpg") << c.name;
    EXPECT_EQ(page.VideoUri, "") << c.name;
    EXPECT_EQ(Links(page.Hrefs), c.links) << c.name;
  }
}

TEST(PageVideoTest, VideoUriIsTheEmbedTextsVideoKeyOrEmpty) {
  struct Case {
    const char* embed_text;
    const char* want;
  } cases[] = {
      {R"({"name": "x", "videoUri": "http://clips.example/m/1.mp4"})", "http://clips.example/m/1.mp4"},
      {R"(<script>var p = {"videoUri":"\/m\/2.mp4"};</script>)", "/m/2.mp4"},
      {R"({"name": "no video here"})", ""},
  };
  for (const Case& c : cases) {
    Page post = PageOf("", "http://clips.example/video/1");
    post.GetVideo(PageOf(c.embed_text, "http://clips.example/embed/1"));
    EXPECT_EQ(post.VideoUri, c.want) << c.embed_text;
  }
}

}  // namespace
}  // namespace clipcomb
