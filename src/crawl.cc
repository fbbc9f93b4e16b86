/*
 * Gathers post links into the main page's own set until the wanted number is reached or the
 * listing stops yielding new ones. Listing pages are requested ahead, as many as the links found
 * per page so far suggest, but are taken strictly in page order. An error from reading a page's
 * items goes to the fatal log.
 */
#include "crawl.h"

#include <algorithm>
#include <string>
#include <utility>

#include "listing_pages.h"
#include "logger.h"
#include "progress.h"

namespace clipcomb {
namespace {

void DieOn(const base::Status& error) {
  if (!error.ok()) logger::Fatal(error);
}

// Sites answer a number past their last listing page with "not found".
bool IsPastTheLastListingPage(const pager::Download& download) {
  return !download.error.ok() && (download.status == 404 || download.status == 410);
}

}  // namespace

int ListingPagesToAsk(uint64_t missing, uint64_t links, uint64_t pages_read) {
  if (links == 0) return 1;  // nothing to go by
  // Rounds up, then adds one page to spare: with 50 missing and 20 links from 1 page, (50 * 1 +
  // 19) / 20 = 3, so 4 pages are asked unless the cap is lower.
  uint64_t needed = (missing * pages_read + links - 1) / links;
  return static_cast<int>(std::min<uint64_t>(needed + 1, kMaxListingPagesInFlight));
}

void Crawl(int32_t total, Page& mainPage, pager::Downloader& downloader, const std::function<void()>& on_new_links) {
  DieOn(mainPage.GetItems());
  LinkSet& links = mainPage.Hrefs;
  if (!links.empty()) on_new_links();
  const size_t wanted = static_cast<size_t>(total);
  ListingPages listing(downloader);
  uint64_t last_asked = 0;
  int pages_without_new_links = 0;
  for (uint64_t page = 1; links.size() < wanted; ++page) {
    // The estimate can shrink as links come in; last then falls below last_asked and no further
    // page is asked for.
    uint64_t last = page - 1 + ListingPagesToAsk(wanted - links.size(), links.size(), page);
    while (last_asked < last) listing.Ask(++last_asked);
    pager::Download download = listing.Take(page);
    if (IsPastTheLastListingPage(download)) break;
    Page nextPage = PageCreator(ListingPages::Address(page), std::move(download));
    progress::ListingPageRead();
    DieOn(nextPage.GetItems());
    if (nextPage.Hrefs.empty()) break;  // past the last listing page
    size_t before = links.size();
    for (const std::string& link : nextPage.Hrefs) links.Insert(link);
    if (links.size() > before) {
      pages_without_new_links = 0;
      on_new_links();
    } else if (++pages_without_new_links == kMaxPagesWithoutNewLinks) {
      break;
    }
  }
  logger::Log("Found ", links.size(), " items");
}

}  // namespace clipcomb
