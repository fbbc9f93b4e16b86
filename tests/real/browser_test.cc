// The demo gallery in a real browser: headless Chromium opens it from a file
// with no network, and the page's DOM must show every section in the site's
// order, every picture decoded, every link going where the gallery means it
// to, and no request for anything but the file itself and data: pictures.
// A screenshot of the whole page is kept for a person to look at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_site_pages.h"
#include "devtools.h"
#include "run_binary.h"
#include "servers.h"

namespace {

using real_servers::DevTools;
using testing::StartsWith;
using Json = DevTools::Json;

constexpr int kPosts = 12;

std::string Base64Decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0;
  unsigned buffer = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return out;
}

// What each section of the DOM shows: its heading, the address of the link
// on the heading's text and around the picture, the picture's source and
// decoded width, and every link's address. (The gallery writes
// <a><h1>...</a></h1>; the parser moves the link inside the heading.)
constexpr char kReadSections[] = R"js(
  [...document.querySelectorAll('section')].map(section => {
    const heading = section.querySelector('h1');
    const picture = section.querySelector('img');
    const linkOf = element => element && element.closest('a') ? element.closest('a').getAttribute('href') : null;
    return {
      heading: heading ? heading.textContent : null,
      headingLink: heading ? linkOf(heading.querySelector('a') || heading) : null,
      picture: picture ? picture.getAttribute('src') : null,
      pictureWidth: picture ? picture.naturalWidth : 0,
      pictureLink: linkOf(picture),
      links: [...section.querySelectorAll('a')].map(a => a.getAttribute('href')),
    };
  }))js";

// One section as the gallery means it: heading, where the heading and the
// picture link to, and whether a picture is shown.
struct Expected {
  std::string heading;
  std::string heading_link;
  std::string picture_link;
  bool picture;
};

TEST(BrowserTest, DemoGalleryFromAFileWithNoNetwork) {
  if (real_servers::FindProgram("chromium").empty()) {
    GTEST_SKIP() << "not installed: chromium (tools/install-deps.sh installs the Debian package)";
  }
  real_servers::TempDir dir;
  // The gallery of the demo site's newest posts, as tools/demo.sh makes it.
  std::string gallery_file = std::string(ARTIFACTS_DIR) + "/gallery.html";
  {
    real_servers::DemoSite site;
    ASSERT_EQ(site.Start(DEMO_SITE_BINARY, dir.path(), 200), "");
    testing_support::RunOptions options;
    options.env = {{"CLIPCOMB_TEST_SITE_ROOT", "http://clips.example"}, {"HTTP_PROXY", site.proxy_url()}};
    testing_support::RunResult run =
        testing_support::RunBinary({CLIPCOMB_FROM_ENV_BINARY, std::to_string(kPosts)}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::filesystem::create_directories(ARTIFACTS_DIR);
    ASSERT_TRUE(real_servers::WriteFile(gallery_file, run.out));
  }
  // What it must show: the home page's section, then the newest posts.
  std::vector<Expected> expected = {{"0. ", "http://clips.example", "http://clips.example", false}};
  std::vector<demo_site::Post> posts = demo_site::MakePosts(200);
  for (int i = 0; i < kPosts; ++i) {
    const demo_site::Post& post = posts[i];
    std::string video = "http://clips.example/media/" + std::to_string(post.id) + ".mp4";
    expected.push_back(
        {std::to_string(i + 1) + ". " + post.title, post.Url(), post.is_video ? video : post.Url(), true});
  }

  DevTools browser;
  ASSERT_EQ(browser.Start(dir.path()), "");
  ASSERT_EQ(browser.OpenPage(), "");
  std::string error;
  for (const char* domain : {"Network.enable", "Page.enable"}) {
    browser.Call(domain, Json::object(), true, &error);
    ASSERT_EQ(error, "");
  }
  std::string address = "file://" + std::filesystem::canonical(gallery_file).string();
  browser.Call("Page.navigate", {{"url", address}}, true, &error);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(browser.WaitForEvent("Page.loadEventFired")) << "the gallery did not finish loading";

  Json title =
      browser.Call("Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}}, true, &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(title["result"]["value"], "The newest clips");
  Json read = browser.Call("Runtime.evaluate", {{"expression", kReadSections}, {"returnByValue", true}}, true, &error);
  ASSERT_EQ(error, "");
  const Json& sections = read["result"]["value"];
  ASSERT_TRUE(sections.is_array()) << read.dump();
  ASSERT_EQ(sections.size(), expected.size()) << sections.dump(1);
  for (size_t i = 0; i < expected.size(); ++i) {
    const Json& section = sections[i];
    const Expected& want = expected[i];
    SCOPED_TRACE("section " + std::to_string(i) + ": " + section.dump());
    EXPECT_EQ(section["heading"], want.heading);
    EXPECT_EQ(section["headingLink"], want.heading_link);
    EXPECT_EQ(section["pictureLink"], want.picture_link);
    for (const Json& link : section["links"]) {
      EXPECT_TRUE(link == want.heading_link || link == want.picture_link) << link;
    }
    if (want.picture) {
      EXPECT_THAT(section["picture"].get<std::string>(), StartsWith("data:image/svg+xml;base64,"));
      EXPECT_GT(section["pictureWidth"].get<int>(), 0) << "the picture was not decoded";
    } else {
      EXPECT_EQ(section["picture"], "");
    }
  }

  // Nothing but the file and its data: pictures was asked for.
  int requests = 0;
  for (const Json& event : browser.events()) {
    if (event.value("method", "") != "Network.requestWillBeSent") continue;
    ++requests;
    std::string url = event["params"]["request"].value("url", "");
    EXPECT_TRUE(url.starts_with("file:") || url.starts_with("data:")) << "the page asked for " << url;
  }
  EXPECT_GE(requests, 1) << "no request seen at all: the browser's network events are not arriving";

  // The whole page in one picture, for a person to look at.
  Json metrics = browser.Call("Page.getLayoutMetrics", Json::object(), true, &error);
  ASSERT_EQ(error, "");
  int height = static_cast<int>(metrics["cssContentSize"].value("height", 900.0));
  browser.Call("Emulation.setDeviceMetricsOverride",
               {{"width", 1280}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, true, &error);
  ASSERT_EQ(error, "");
  Json shot = browser.Call("Page.captureScreenshot", {{"format", "png"}}, true, &error);
  ASSERT_EQ(error, "");
  std::string png = Base64Decode(shot.value("data", ""));
  EXPECT_THAT(png, StartsWith("\x89PNG"));
  ASSERT_TRUE(real_servers::WriteFile(std::string(ARTIFACTS_DIR) + "/gallery.png", png));
}

}  // namespace
