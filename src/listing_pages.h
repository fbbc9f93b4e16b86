#ifndef CLIPCOMB_LISTING_PAGES_H_
#define CLIPCOMB_LISTING_PAGES_H_

#include <cstdint>
#include <memory>
#include <string>

#include "pager/downloader.h"

namespace clipcomb {

// ListingPages downloads numbered listing pages ahead of the crawl and
// hands them over strictly in order, so the crawl reads them as if it had
// asked for each one only after the last. A page's retry lines are held
// until the crawl takes it (then written, and later ones at once); a page
// never taken is dropped unread, its failure and its retry lines with it.
//
// Threads: Ask, Take and the destructor are for one thread (the crawl's);
// the downloads report on the HTTP client's threads. The object may go
// while pages are still in flight: they are dropped when they come.
class ListingPages {
 public:
  // Pages come from `downloader`, which must outlive every download asked.
  explicit ListingPages(pager::Downloader& downloader);
  // Drops every page asked for and not taken.
  ~ListingPages();
  ListingPages(const ListingPages&) = delete;
  ListingPages& operator=(const ListingPages&) = delete;

  // Starts downloading listing page `page` (at the listing pages' priority).
  // Each page is asked for once.
  void Ask(uint64_t page);
  // Waits for page `page`, asked for before, and hands its download over:
  // its retry lines are written first.
  pager::Download Take(uint64_t page);

  // The address of listing page `page`: the site's root, "/" and the number.
  static std::string Address(uint64_t page);

 private:
  struct State;
  pager::Downloader& downloader_;
  std::shared_ptr<State> state_;
};

}  // namespace clipcomb

#endif  // CLIPCOMB_LISTING_PAGES_H_
