// A post's texts reach the gallery byte for byte on the real binary: no
// character set is decoded, so a Latin-1 description stays Latin-1, and odd
// bytes in a tag cost no attribute. Only what the HTML standard changes is
// changed (a NUL in an attribute value becomes U+FFFD).
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>

#include "fake_site.h"
#include "run_binary.h"

namespace {

using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;
using namespace std::string_literals;

const std::string kR = CLIPCOMB_SITE_ROOT;

std::string Section(int number, const std::string& url, const std::string& title, const std::string& image) {
  return "<hr><section><a href=\"" + url + "\" target=\"blank\"><h1>" + std::to_string(number) + ". " + title +
         "</a></h1><br><a href=\"" + url + "\" target=\"blank\"><img src=\"" + image +
         "\" style=\"width:25%\"></a></section>";
}

TEST(EndToEndBytesTest, PostTextsReachTheGalleryByteForByte) {
  struct Post {
    const char* name;
    std::string description;  // as the page has it
    std::string image_meta;   // the attributes of the og:image meta tag
    std::string want_title;
    std::string want_image;
  } posts[] = {
      {"latin1",
       "caf\xE9 cr\xE8me br\xFBl\xE9"
       "e",
       "property=\"og:image\" content=\"/img/1.png\"",
       "caf\xE9 cr\xE8me br\xFBl\xE9"
       "e",
       "/img/1.png"},
      {"invalid-utf8", "\xC0\xAF \xF8\x88\x80\x80\x80 \xED\xA0\x80 \x80",
       "property=\"og:image\" content=\"/img/2.png\"", "\xC0\xAF \xF8\x88\x80\x80\x80 \xED\xA0\x80 \x80", "/img/2.png"},
      {"nul", "a\0b"s, "property=\"og:image\" content=\"/img/3.png\"",
       "a\xEF\xBF\xBD"
       "b",
       "/img/3.png"},
      {"odd-bytes-before-content", "pic",
       "property=\"og:image\" \0\0\xC0\xAF\xF8\x88\x80\x80\x80\xED\xA0\x80 "
       "\0\0\xC0\xAF\xF8\x88\x80\x80\x80\xED\xA0\x80 "
       "content=\"/img/4.png\""s,
       "pic", "/img/4.png"},
  };
  FakeSite site;
  std::string entries = "<ul>";
  for (const Post& post : posts) {
    const std::string url = kR + "/pictures/" + post.name;
    site.Page(url, "<!doctype html><html><head><meta name=\"description\" content=\"" + post.description + "\"><meta " +
                       post.image_meta + "></head><body><p>post</p></body></html>");
    entries += "<li class=\"Timestream-item\"><a href=\"" + url + "\">x</a></li>";
  }
  site.Page(kR, entries + "</ul>");

  RunOptions options;
  options.env["HTTP_PROXY"] = site.proxy_url();
  RunResult r = RunBinary({CLIPCOMB_BINARY, std::to_string(std::size(posts))}, options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int number = 0;
  for (const Post& post : posts) {
    const std::string url = kR + "/pictures/" + post.name;
    const size_t start = r.out.find("<hr><section><a href=\"" + url + "\"");
    ASSERT_NE(start, std::string::npos) << post.name;
    const size_t end = r.out.find("</section>", start);
    ASSERT_NE(end, std::string::npos) << post.name;
    EXPECT_EQ(r.out.substr(start, end + 10 - start), Section(++number, url, post.want_title, post.want_image))
        << post.name;
  }
}

}  // namespace
