#ifndef CLIPCOMB_PAGE_H_
#define CLIPCOMB_PAGE_H_

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "html/html.h"
#include "link_set.h"
#include "pager/downloader.h"

namespace clipcomb {

// The order in which the page kinds' downloads leave the HTTP client's queue:
// the crawl waits for each listing page, so it goes first; an embed page is
// the last step of a post already downloaded, so it goes before the posts
// still queued.
inline constexpr pager::Priority kListingPriority = pager::Priority::kHigh;
inline constexpr pager::Priority kEmbedPriority = pager::Priority::kNormal;
inline constexpr pager::Priority kPostPriority = pager::Priority::kLow;

// What Page::GetByType found besides the details it set; it logs nothing,
// so the caller decides when these are told.
struct PostDetails {
  // The embed page's address, for a video post that names one: the caller
  // downloads it and hands the page to GetVideo.
  std::optional<std::string> embed;
  // A report line for the log, or empty.
  std::string note;
  // A failure that must end the run (a selector that does not compile, a
  // listing entry without a link); `embed` and `note` are then unset.
  base::Status error;
};

// Page is one downloaded and parsed web page and what is taken out of it.
// Every page the program reads becomes one: the home page, listing pages,
// post pages and embed pages. Only PageCreator makes them.
struct Page {
  // The address the page was made from, as given: for a post, the link in
  // its serialized (escaped) form.
  std::string Url;
  // "video", "pictures" or empty, from the address.
  std::string Type;
  // The body as received, shared with the download.
  pager::Text Text;
  // The parsed tree; Dom->root() is the document node.
  std::unique_ptr<const html::Document> Dom;
  // Post links of the page's listing entries, in discovery order.
  LinkSet Hrefs;
  std::string Title;      // description meta tag
  std::string Thumbnail;  // og:image meta tag
  std::string VideoUri;   // from the embed page, video posts only
  // Post pages fetched for this page, each under its Url. Only the home
  // page's map is filled.
  std::map<std::string, std::unique_ptr<Page>> SubPages;

  // Adds the links of every ".Timestream-item a" element to Hrefs. Fails on
  // an entry without a link, keeping the links of the entries before it.
  // Like every lookup here, it never looks inside a template's contents.
  base::Status GetItems();
  // Sets Title and Thumbnail from the first matching meta elements (empty
  // where none has a value); fails only on a selector that does not compile.
  base::Status GetInfo();
  // A post's details: GetInfo, then what the page's Type calls for (a video
  // post's embed address, a picture post's note, the listing links of a
  // page of no type).
  PostDetails GetByType();
  // Sets VideoUri from a video post's embed page.
  void GetVideo(const Page& embed);
  // Lets go of the body and tree once the details are taken: the gallery
  // needs neither, and thousands of posts' trees would not fit in memory.
  void DropBody();
};

// "video" when `url` contains "/video/", else "pictures" when it contains
// "/pictures/", else empty: case-sensitive, anywhere in the address.
std::string ClassifyType(std::string_view url);

// Makes the record of the page at `url` (a home, listing, post or embed
// page) from its download: a failed download is a fatal log line. `url` is
// a link in serialized form, downloaded at AddressOfLink(url); the record's
// Url keeps it as given.
Page PageCreator(const std::string& url, pager::Download download);

// The address a link (in serialized form) is requested at: the six HTML
// escapes undone.
std::string AddressOfLink(const std::string& link);

// The link form of an address read from a decoded attribute value, for
// PageCreator: AddressOfLink undoes it exactly.
std::string LinkFromAddress(const std::string& address);

}  // namespace clipcomb

#endif  // CLIPCOMB_PAGE_H_
