#ifndef CLIPCOMB_PAGE_H_
#define CLIPCOMB_PAGE_H_

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "link_set.h"
#include "html/html.h"
#include "pager/pager.h"

namespace clipcomb {

// The order in which the page kinds' downloads leave the HTTP client's queue:
// the crawl waits for each listing page, so it goes first; an embed page is
// the last step of a post already downloaded, so it goes before the posts
// still queued.
inline constexpr pager::Priority kListingPriority = pager::Priority::kHigh;
inline constexpr pager::Priority kEmbedPriority = pager::Priority::kNormal;
inline constexpr pager::Priority kPostPriority = pager::Priority::kLow;

// What Page::DetailsBeforeEmbed found besides the details it set; it logs
// nothing, so the caller decides when these are told.
struct PostDetails {
  // The embed page's address, for a video post that names one.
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

  // Adds the links of every ".Timestream-item a" element to Hrefs and
  // returns Hrefs itself. An entry without a link is fatal. Like every
  // lookup here, it never looks inside a template's contents.
  LinkSet& GetItems();
  // GetItems with its failure returned instead of logged.
  base::Status CollectItems();
  // Sets Title and Thumbnail from the first matching meta elements.
  void GetInfo();
  // Sets VideoUri from the embed page named by the embed_video_url meta tag
  // (downloaded here), or logs that the page names none.
  void GetVideo();
  // GetInfo, then what the page's Type calls for.
  void GetByType();
  // The gallery: this page's section numbered `number`, then the sections of
  // its SubPages numbered from 1 in discovery order; wrapped in the document
  // header and footer when Type is empty.
  std::string GetHTML(int number) const;

  // GetByType up to the embed download, without logging: gives the embed
  // page's address when the page is a video post naming one, so the caller
  // may download it in its own way and hand it to TakeVideoUri.
  PostDetails DetailsBeforeEmbed();
  // Sets VideoUri from a downloaded embed page.
  void TakeVideoUri(const Page& embed);
  // Lets go of the body and tree once the details are taken: the gallery
  // needs neither, and thousands of posts' trees would not fit in memory.
  void DropBody();

 private:
  // Sets Title and Thumbnail; fails only on a selector that does not compile.
  base::Status ReadInfo();
  // Downloads the embed page at `address` and sets VideoUri from it.
  void ReadVideoFrom(const std::string& address);
  // Writes GetHTML's text to `out`: a std::string, or anything else with
  // += for text (gallery.cc uses both).
  template <typename Out>
  void AppendHTML(Out& out, int number) const;
};

// "video" when `url` contains "/video/", else "pictures" when it contains
// "/pictures/", else empty: case-sensitive, anywhere in the address.
std::string ClassifyType(std::string_view url);

// Downloads and parses the page at `url` and returns the new record; a failed
// download is a fatal log line. `url` is a link in serialized form: the
// request goes to it with the six HTML escapes undone, while the record's Url
// keeps it as given.
Page PageCreator(const std::string& url, pager::Priority priority = pager::Priority::kNormal);

// PageCreator for a listing page (at kListingPriority): nullopt when the
// site answers 404 or 410, as sites do past their last listing page; any
// other failure is fatal.
std::optional<Page> ListingPageCreator(const std::string& url);

// The second half of ListingPageCreator, for a download made elsewhere.
std::optional<Page> MakeListingPage(const std::string& url, pager::Download download);

// The second half of PageCreator, for a download made elsewhere.
Page MakePage(const std::string& url, pager::Download download);

// The address a link (in serialized form) is requested at: the six HTML
// escapes undone.
std::string AddressOfLink(const std::string& link);

// The link form of an address read from a decoded attribute value, for
// PageCreator: AddressOfLink undoes it exactly.
std::string LinkFromAddress(const std::string& address);

}  // namespace clipcomb

#endif  // CLIPCOMB_PAGE_H_
