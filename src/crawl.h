#ifndef CLIPCOMB_CRAWL_H_
#define CLIPCOMB_CRAWL_H_

#include <cstdint>
#include <functional>

#include "page.h"

namespace clipcomb {

// After this many listing pages in a row that add no new link, the site is
// taken to have no more posts.
inline constexpr int kMaxPagesWithoutNewLinks = 3;

// The most listing pages asked for at once, the one the crawl waits for
// included. A crawl asks for at most one less beyond the pages it reads.
inline constexpr int kMaxListingPagesInFlight = 8;

// How many listing pages to have asked for, from the next one the crawl
// reads on, when `missing` links are still wanted and `pages_read` pages
// (the home page included) brought `links` links: the pages that bring the
// missing links at that rate, plus one in case a page brings fewer; at most
// kMaxListingPagesInFlight, and 1 while no page has brought a link.
int ListingPagesToAsk(uint64_t missing, uint64_t links, uint64_t pages_read);

// Collects the home page's post links, then reads listing pages 1, 2, ...
// from `downloader` in order, merging their links into mainPage.Hrefs,
// until it holds at least `total` links. While it waits for a page, the
// next few (see ListingPagesToAsk) are downloading already; the links,
// their order, the stop and the log are those of reading one page after the
// other, and the pages asked beyond the stop are dropped unread, failed or
// not. Stops early, keeping what it found, at a listing page with no
// entries or answered 404 or 410, or after kMaxPagesWithoutNewLinks pages
// without a new link; any other failure is a fatal log line. Logs the count
// found. Calls `on_new_links` on this thread whenever the set has grown
// (after the home page and after each listing page that added a link), so
// the links found so far can be put to work at once.
void Crawl(int32_t total, Page& mainPage, pager::Downloader& downloader, const std::function<void()>& on_new_links);

}  // namespace clipcomb

#endif  // CLIPCOMB_CRAWL_H_
