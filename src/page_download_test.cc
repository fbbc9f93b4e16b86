// Pages from the process-wide downloader over the network, made as the run
// makes its home page: what reaches the site, and the limits that keep a bad
// site from holding a run for ever.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fake_site.h"
#include "http/http_client.h"
#include "page.h"
#include "pager/downloader.h"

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

Page DownloadPage(const std::string& link) {
  return PageCreator(link, pager::DefaultDownloader().Get(AddressOfLink(link), kListingPriority));
}

TEST_F(PageDownloadTest, RequestGoesToTheUnescapedAddressWhileUrlKeepsTheLink) {
  site_->Page("http://clips.example/video/v?a=1&b=it's", "<p>ok</p>");
  Page page = DownloadPage("http://clips.example/video/v?a=1&amp;b=it&#39;s");
  EXPECT_EQ(page.Url, "http://clips.example/video/v?a=1&amp;b=it&#39;s");
  EXPECT_EQ(page.Type, "video");
  EXPECT_EQ(*page.Text, "<p>ok</p>");
  EXPECT_EQ(site_->RequestCount("http://clips.example/video/v?a=1&b=it's"), 1);
}

TEST_F(PageDownloadTest, ErrorPagesAreFatal) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  site_->Page("http://clips.example/gone", "<h1>Gone</h1>", 404);
  EXPECT_EXIT(DownloadPage("http://clips.example/gone"), testing::ExitedWithCode(1),
              "^[0-9/: ]+Get http://clips.example/gone: 404 Not Found\n$");
}

// The crawl ends at a listing page answered 404 or 410 and fails on any
// other error: it goes by the status the download carries.
TEST_F(PageDownloadTest, FailedDownloadCarriesTheAnswersStatus) {
  for (int status : {404, 410, 403}) {
    site_->Page("http://clips.example/9", "<h1>No such page</h1>", status);
    pager::Download download = pager::DefaultDownloader().Get("http://clips.example/9", kListingPriority);
    EXPECT_FALSE(download.error.ok()) << status;
    EXPECT_EQ(download.status, status);
    EXPECT_EQ(download.body, nullptr) << status;
  }
  site_->Page("http://clips.example/9", "<ul class=\"Timestream-item\"></ul>");
  pager::Download download = pager::DefaultDownloader().Get("http://clips.example/9", kListingPriority);
  EXPECT_TRUE(download.error.ok()) << download.error.message();
  EXPECT_EQ(download.status, 200);
}

TEST_F(PageDownloadTest, StalledOrDrippingSiteIsFatal) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  FakeSite::Response silent;
  silent.stall_before_headers = std::chrono::seconds(60);
  site_->Respond("http://clips.example/silent", silent);
  EXPECT_EXIT(DownloadPage("http://clips.example/silent"), testing::ExitedWithCode(1),
              "Get http://clips.example/silent: Operation too slow");

  FakeSite::Response drip;
  drip.body = std::string(1000, 'x');
  drip.drip_bytes_per_second = 10;  // 100 s for the whole body
  site_->Respond("http://clips.example/drip", drip);
  EXPECT_EXIT(DownloadPage("http://clips.example/drip"), testing::ExitedWithCode(1), "response body stalled: ");
}

}  // namespace
}  // namespace clipcomb
