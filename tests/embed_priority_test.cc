// Embed pages go before post pages still waiting for a transfer: a video's
// embed page is what finishes its post, and post pages queued behind it
// would otherwise hold every finished post back until the last post page
// is in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_site.h"
#include "run_binary.h"

namespace {

using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;

const std::string kR = CLIPCOMB_SITE_ROOT;

TEST(EmbedPriorityTest, EmbedPagesGoBeforeQueuedPostPages) {
  // Far more video posts than the client's simultaneous transfers, each
  // post page a little slow, so that post pages wait in the queue when the
  // first embed pages are asked for.
  constexpr int kPosts = 300;
  FakeSite site;
  std::vector<std::string> links;
  for (int i = 0; i < kPosts; ++i) {
    const std::string id = std::to_string(i);
    const std::string post = kR + "/video/" + id;
    links.push_back(post);
    FakeSite::Response page;
    page.body = "<html><head><meta name=\"description\" content=\"v" + id +
                "\"><meta property=\"og:image\" content=\"/i.png\"><meta name=\"embed_video_url\" content=\"" + kR +
                "/embed/" + id + "\"></head></html>";
    page.stall_before_headers = std::chrono::milliseconds(250);
    site.Respond(post, page);
    site.Page(kR + "/embed/" + id, R"({"videoUri": "/media/)" + id + R"(.mp4"})");
  }
  site.Page(kR, ListingEntries(links));
  RunOptions options;
  options.env["HTTP_PROXY"] = site.proxy_url();
  RunResult r = RunBinary({CLIPCOMB_BINARY, std::to_string(kPosts)}, options);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // Post pages asked for before the first embed page: with embed pages
  // first, the client's transfers at once (64); queued in turn behind the
  // post pages, all the download window lets in (128) and one more. A post
  // page takes 250 ms, so a slow parse of the first one on a loaded machine
  // still comes before the next post pages get a transfer.
  int posts_before = 0;
  for (const FakeSite::Request& request : site.Requests()) {
    if (request.url.find("/embed/") != std::string::npos) break;
    posts_before += request.url.find("/video/") != std::string::npos;
  }
  EXPECT_LT(posts_before, 96) << "embed pages waited behind the queued post pages";
}

}  // namespace
