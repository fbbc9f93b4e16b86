// PageCreator over the network: what reaches the site, and the limits that
// keep a bad site from holding a run for ever.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fake_site.h"
#include "page.h"
#include "http/http_client.h"

namespace clipcomb {
namespace {

using std::chrono::milliseconds;

class PageDownloadTest : public testing::Test {
 protected:
  // One site for the suite: the process-wide client is made once, going
  // through it, with a stall guard short enough for a test yet long enough
  // for a loaded machine. A death test re-runs the test in a fresh process,
  // where this runs again first.
  static void SetUpTestSuite() {
    site_ = new FakeSite();
    http::HttpOptions options;
    options.proxy = http::ProxyConfigVia(site_->proxy_url());
    options.low_speed_time = std::chrono::seconds(5);
    options.low_speed_bytes_per_second = 100;
    options.retry_delays = {milliseconds(10), milliseconds(10)};
    configured_ = http::ConfigureDefaultHttpClient(options);
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(configured_.ok()) << configured_.message(); }

  static FakeSite* site_;
  static base::Status configured_;
};

FakeSite* PageDownloadTest::site_ = nullptr;
base::Status PageDownloadTest::configured_;

TEST_F(PageDownloadTest, RequestGoesToTheUnescapedAddressWhileUrlKeepsTheLink) {
  site_->Page("http://clips.example/video/v?a=1&b=it's", "<p>ok</p>");
  Page page = PageCreator("http://clips.example/video/v?a=1&amp;b=it&#39;s");
  EXPECT_EQ(page.Url, "http://clips.example/video/v?a=1&amp;b=it&#39;s");
  EXPECT_EQ(page.Type, "video");
  EXPECT_EQ(*page.Text, "<p>ok</p>");
  EXPECT_EQ(site_->RequestCount("http://clips.example/video/v?a=1&b=it's"), 1);
}

TEST_F(PageDownloadTest, ErrorPagesAreFatal) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  site_->Page("http://clips.example/gone", "<h1>Gone</h1>", 404);
  EXPECT_EXIT(PageCreator("http://clips.example/gone"), testing::ExitedWithCode(1),
              "^[0-9/: ]+Get http://clips.example/gone: 404 Not Found\n$");
}

TEST_F(PageDownloadTest, ListingPageNotFoundIsTheEndOfTheListing) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (int status : {404, 410}) {
    site_->Page("http://clips.example/9", "<h1>No such page</h1>", status);
    EXPECT_EQ(ListingPageCreator("http://clips.example/9"), std::nullopt) << status;
  }
  site_->Page("http://clips.example/9", "<ul class=\"Timestream-item\"></ul>");
  std::optional<Page> page = ListingPageCreator("http://clips.example/9");
  ASSERT_NE(page, std::nullopt);
  EXPECT_EQ(*page->Text, "<ul class=\"Timestream-item\"></ul>");
  const std::pair<int, std::string> fatal[] = {{403, "403 Forbidden"}, {500, "500 Internal Server Error"}};
  for (const auto& [status, text] : fatal) {
    site_->Page("http://clips.example/9", "<h1>Oops</h1>", status);
    EXPECT_EXIT(ListingPageCreator("http://clips.example/9"), testing::ExitedWithCode(1),
                "Get http://clips.example/9: " + text);
  }
}

TEST_F(PageDownloadTest, EmbedAddressIsRequestedExactlyAsTheAttributeHoldsIt) {
  // The attribute value is decoded once by the parser; "&amp;amp;" in the
  // markup means a literal "&amp;" in the address.
  site_->Page("http://clips.example/video/1",
             R"(<meta name="embed_video_url" content="http://clips.example/embed/1?a=&amp;amp;&amp;b=2">)");
  site_->Page("http://clips.example/embed/1?a=&amp;&b=2", R"({"videoUri": "/m/1.mp4"})");
  Page page = PageCreator("http://clips.example/video/1");
  page.GetByType();
  EXPECT_EQ(page.VideoUri, "/m/1.mp4");
}

TEST_F(PageDownloadTest, StalledOrDrippingSiteIsFatal) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  FakeSite::Response silent;
  silent.stall_before_headers = std::chrono::seconds(60);
  site_->Respond("http://clips.example/silent", silent);
  EXPECT_EXIT(PageCreator("http://clips.example/silent"), testing::ExitedWithCode(1),
              "Get http://clips.example/silent: Operation too slow");

  FakeSite::Response drip;
  drip.body = std::string(1000, 'x');
  drip.drip_bytes_per_second = 10;  // 100 s for the whole body
  site_->Respond("http://clips.example/drip", drip);
  EXPECT_EXIT(PageCreator("http://clips.example/drip"), testing::ExitedWithCode(1), "response body stalled: ");
}

}  // namespace
}  // namespace clipcomb
