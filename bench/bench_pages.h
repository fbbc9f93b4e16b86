#ifndef CLIPCOMB_BENCH_BENCH_PAGES_H_
#define CLIPCOMB_BENCH_BENCH_PAGES_H_

// Page text shared by the parsing benchmarks.

#include <string>

namespace bench_pages {

// A listing page of about 50 KB: head matter, navigation, 100 entries with a
// link, a thumbnail and some text, inline data and a footer.
inline std::string ListingPage() {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Latest clips - page 2</title><link rel=\"stylesheet\" href=\"/static/site.css?v=31\">"
      "<style>.thumb{display:block;width:320px}.meta>span{color:#666}</style>"
      "<script>window.dataLayer = window.dataLayer || []; if (a < b && c > d) { run(); }</script>"
      "</head><body class=\"listing\"><header><nav><ul>"
      "<li><a href=\"/\">Home</a></li><li><a href=\"/latest/1\">Latest</a></li>"
      "<li><a href=\"/popular\">Popular</a></li><li><a href=\"/tags\">Tags</a></li></ul></nav>"
      "<form action=\"/search\"><input type=\"search\" name=\"q\" placeholder=\"Search &amp; find\"></form>"
      "</header>\n<main><h1>Latest clips</h1><ul class=\"clips\">\n";
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(1000 + i);
    page += "<li class=\"clip\" data-id=\"" + n + "\">\n  <a class=\"thumb\" href=\"/video/clip-" + n +
            "?ref=list&amp;p=2\"><img src=\"/t/" + n + ".jpg\" alt=\"Clip " + n +
            "\" width=\"320\" height=\"180\" loading=\"lazy\"></a>\n  <div class=\"meta\"><a href=\"/video/clip-" + n +
            "\" title=\"Fish &amp; Chips &#8212; part " + n + "\">Fish &amp; Chips, part " + n +
            "</a>\n  <span class=\"dur\">3:2" + std::to_string(i % 10) + "</span> <span class=\"views\">" +
            std::to_string(i * 37) + " views</span><br>\n  <p>A short description with <b>bold</b> and <i>italic" +
            "</i> words, and an <em>unclosed</p></div></li>\n";
  }
  page +=
      "</ul><div class=\"pager\"><a href=\"/latest/1\">&laquo; Prev</a> <a href=\"/latest/3\">Next &raquo;</a>"
      "</div></main><script type=\"application/json\" id=\"state\">{\"page\": 2, \"videoUri\": "
      "\"\\/media\\/a.mp4\", \"title\": \"Caf\\u00e9\"}</script><!-- rendered in 12 ms -->"
      "<footer><p>&copy; Clips</p></footer></body></html>\n";
  return page;
}

}  // namespace bench_pages

#endif  // CLIPCOMB_BENCH_BENCH_PAGES_H_
