#include "gallery.h"

#include <string>
#include <string_view>

#include "base/version.h"
#include "pager/node_string.h"

namespace clipcomb {

std::string FooterCredit() {
  return "Gathered by clipcomb " + std::string(base::kVersion) + " from the site's newest posts";
}

bool IsSafeLinkTarget(std::string_view address) {
  size_t start = 0;
  while (start < address.size() && static_cast<unsigned char>(address[start]) <= 0x20) ++start;
  std::string scheme;
  bool colon = false;
  for (size_t i = start; i < address.size(); ++i) {
    char c = address[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') {
      colon = true;
      break;
    }
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(other && !scheme.empty())) return true;  // no scheme: relative
    scheme += static_cast<char>(c | 0x20);
  }
  if (!colon || scheme.empty()) return true;
  return scheme == "http" || scheme == "https";
}

namespace {

// Takes the gallery's text only to count it, so the document can be given
// its whole size at once: a string grown a piece at a time copies itself
// as it doubles, and for thousands of posts the copy is megabytes.
struct TextCounter {
  size_t size = 0;
  TextCounter& operator+=(std::string_view text) {
    size += text.size();
    return *this;
  }
};

// Writes the gallery of `page` to `out`: a std::string, or a TextCounter.
template <typename Out>
void AppendHTML(const Page& page, Out& out, int number) {
  if (page.Type.empty()) {
    out += "<!doctype html><html><head><title>";
    out += GalleryTitle;
    out += "</title><style>html {text-align: center} footer {padding: 40px}</style></head><body><h1>";
    out += GalleryTitle;
    out += "</h1>";
  }
  out += "<hr><section><a href=\"";
  out += page.Url;
  out += "\" target=\"blank\"><h1>";
  out += std::to_string(number);
  out += ". ";
  out += pager::EscapeHtml(page.Title);
  out += "</a></h1><br><a href=\"";
  // A video address from the site must not run script in the reader's browser.
  bool link_video = !page.VideoUri.empty() && IsSafeLinkTarget(page.VideoUri);
  out += link_video ? pager::EscapeHtml(page.VideoUri) : page.Url;
  out += "\" target=\"blank\"><img src=\"";
  out += pager::EscapeHtml(page.Thumbnail);
  out += "\" style=\"width:25%\"></a></section>";

  // Sections follow the site's order, which is the order links were found.
  int count = 0;
  for (const std::string& link : page.Hrefs) {
    auto sub = page.SubPages.find(link);
    if (sub != page.SubPages.end()) AppendHTML(*sub->second, out, ++count);
  }

  if (page.Type.empty()) {
    out += "<br><br><footer>";
    out += FooterCredit();
    out += "</footer></body></html>";
  }
}

}  // namespace

std::string GetHTML(const Page& page, int number) {
  TextCounter counter;
  AppendHTML(page, counter, number);
  std::string out;
  // One byte more for the newline a writer ends the document with.
  out.reserve(counter.size + 1);
  AppendHTML(page, out, number);
  return out;
}

}  // namespace clipcomb
