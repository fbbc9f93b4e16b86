// Fuzz target: a whole post page, from its bytes to its gallery section,
// without a network: PageCreator, then the details GetByType takes (for a
// video post the embed page's bytes come from the input too, through
// PageCreator and GetVideo, where the fetching phase would download them),
// then GetHTML.
//
// Property:
//  - Nothing crashes, whatever the post page and the embed page hold.
//  - Taking the details fails only where the run must end: for a post of
//    no type, whose listing entries are collected, on an entry without a
//    link ("Not found").
//  - The embed page is requested at exactly the address its meta tag holds
//    (AddressOfLink undoes LinkFromAddress).
//  - The section is well formed whatever the pages hold: one "<section>"
//    and one "</section>", and exactly as many "<" and double quotes as
//    the section of a post with empty details, so no value from a page
//    adds markup or ends an attribute early.
//  - Each value comes back whole: the title, image and video slots of the
//    section unescape to the page's Title, Thumbnail and VideoUri (the
//    video slot when the address is one the gallery links).
//  - Making the pages, taking the details and rendering take at most
//    100 ms of CPU time for an input of up to 64 KB.
//
// Input: one byte choosing the post's address (video, pictures, a video
// address with escapes, or one of no type), the post page
// (FuzzedDataProvider's random-length string), then the embed page.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "gallery.h"
#include "page.h"
#include "pager/downloader.h"
#include "pager/node_string.h"

namespace {

using clipcomb::Page;
using fuzz::Expect;

constexpr const char* kPostAddresses[] = {
    "http://clips.example/video/1",
    "http://clips.example/pictures/2",
    "http://clips.example/video/a?b=1&amp;c=&#39;2&#39;",
    "http://clips.example/other/3",
};
constexpr size_t kAddressCount = sizeof kPostAddresses / sizeof kPostAddresses[0];

size_t Count(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

size_t CountByte(std::string_view text, char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); }

pager::Download Body(std::string bytes) {
  return pager::Download{std::make_shared<const std::string>(std::move(bytes)), base::Status::OK()};
}

// The text between the first `before` and the next `after` in `section`.
std::string_view Slot(std::string_view section, std::string_view before, std::string_view after) {
  const size_t start = section.find(before);
  Expect(start != std::string_view::npos, "the section holds its fixed pieces", section);
  const size_t from = start + before.size();
  const size_t end = section.find(after, from);
  Expect(end != std::string_view::npos, "the section holds its fixed pieces", section);
  return section.substr(from, end - from);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string choice = provider.ConsumeBytesAsString(1);
  const std::string url = kPostAddresses[choice.empty() ? 0 : static_cast<unsigned char>(choice[0]) % kAddressCount];
  std::string post_bytes = provider.ConsumeRandomLengthString();
  std::string embed_bytes = provider.ConsumeRemainingBytesAsString();
  fuzz::TimeLimit limit(data, size);

  Page page = limit.Run([&] { return clipcomb::PageCreator(url, Body(std::move(post_bytes))); });
  const clipcomb::PostDetails details = limit.Run([&] { return page.GetByType(); });
  if (!details.error.ok()) {
    Expect(page.Type.empty() && details.error.message() == "Not found",
           "only a listing entry without a link fails the details", details.error.message());
    limit.Check();
    return 0;  // the run ends here with a fatal line
  }
  if (const std::optional<std::string>& address = details.embed) {
    const std::string link = clipcomb::LinkFromAddress(*address);
    Expect(clipcomb::AddressOfLink(link) == *address, "the embed page is requested at its meta tag's address",
           *address);
    limit.Run([&] {
      Page embed = clipcomb::PageCreator(link, Body(std::move(embed_bytes)));
      page.GetVideo(embed);
    });
  }
  const std::string section = limit.Run([&] { return clipcomb::GetHTML(page, 1); });
  limit.Check();

  Page empty;
  empty.Url = page.Url;
  empty.Type = page.Type;
  const std::string plain = clipcomb::GetHTML(empty, 1);

  Expect(Count(section, "<section>") == 1 && Count(section, "</section>") == 1, "the section opens and closes once",
         section);
  Expect(CountByte(section, '<') == CountByte(plain, '<'), "no value from a page adds markup", section);
  Expect(CountByte(section, '"') == CountByte(plain, '"'), "no value from a page ends an attribute", section);

  Expect(pager::UnescapeHtml(Slot(section, "<h1>1. ", "</a></h1>")) == page.Title, "the title comes back whole",
         section);
  Expect(pager::UnescapeHtml(Slot(section, "<img src=\"", "\" style=")) == page.Thumbnail,
         "the image address comes back whole", section);
  const std::string_view video = Slot(section, "<br><a href=\"", "\" target=");
  if (!page.VideoUri.empty() && clipcomb::IsSafeLinkTarget(page.VideoUri)) {
    Expect(pager::UnescapeHtml(video) == page.VideoUri, "the video address comes back whole", section);
  } else {
    Expect(video == page.Url, "without a video address to link, the image links the post", section);
  }
  return 0;
}
