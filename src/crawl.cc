/*
 * Grows the main page's link set to the wanted total by taking numbered listing pages in order
 * while later ones are already requested. The set's size drives the loop, the estimate of how many
 * pages to request ahead and the callback for new links. Reading also stops at a missing or empty
 * page, or after a run of pages that add nothing new.
 */
#include "crawl.h"

#include <algorithm>
#include <string>

#include "listing_pages.h"
#include "logger.h"

namespace clipcomb {

int ListingPagesToAsk(uint64_t missing, uint64_t links, uint64_t pages_read) {
  if (links == 0) return 1;  // nothing to go by
  // Rounds up at the average yield so far: 50 missing with 40 links from 1 page gives 89 / 40 = 2,
  // and the spare page makes 3 before the cap.
  uint64_t needed = (missing * pages_read + links - 1) / links;
  return static_cast<int>(std::min<uint64_t>(needed + 1, kMaxListingPagesInFlight));
}

void Crawl(int32_t total, Page& mainPage, const std::function<void()>& on_new_links) {
  LinkSet& links = mainPage.GetItems();
  if (!links.empty()) on_new_links();
  const size_t wanted = static_cast<size_t>(total);
  ListingPages listing;
  uint64_t last_asked = 0;
  int pages_without_new_links = 0;
  for (uint64_t page = 1; links.size() < wanted; ++page) {
    uint64_t last = page - 1 + ListingPagesToAsk(wanted - links.size(), links.size(), page);
    while (last_asked < last) listing.Ask(++last_asked);
    std::optional<Page> nextPage = MakeListingPage(ListingPages::Address(page), listing.Take(page));
    if (!nextPage) break;  // past the last listing page: not found
    const LinkSet& found = nextPage->GetItems();
    if (found.empty()) break;  // past the last listing page
    size_t before = links.size();
    for (const std::string& link : found) links.Insert(link);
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
