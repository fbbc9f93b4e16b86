#ifndef CLIPCOMB_CRAWL_H_
#define CLIPCOMB_CRAWL_H_

#include <cstdint>
#include <functional>

#include "page.h"

namespace clipcomb {

// After this many listing pages in a row that add no new link, the site is
// taken to have no more posts.
inline constexpr int kMaxPagesWithoutNewLinks = 3;

// Collects the home page's post links, then reads listing pages 1, 2, ...
// one at a time, merging their links into mainPage.Hrefs, until it holds at
// least `total` links. Stops early, keeping what it found, at a listing page
// with no entries or answered 404 or 410, or after kMaxPagesWithoutNewLinks
// pages without a new link. Logs the count found. Calls `on_new_links` on
// this thread whenever the set has grown (after the home page and after
// each listing page that added a link), so the links found so far can be
// put to work at once.
void Crawl(int32_t total, Page& mainPage, const std::function<void()>& on_new_links);

}  // namespace clipcomb

#endif  // CLIPCOMB_CRAWL_H_
