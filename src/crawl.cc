#include "crawl.h"

#include <string>

#include "logger.h"
#include "site.h"

namespace clipcomb {

void Crawl(int32_t total, Page& mainPage, const std::function<void()>& on_new_links) {
  LinkSet& links = mainPage.GetItems();
  if (!links.empty()) on_new_links();
  int pages_without_new_links = 0;
  for (uint64_t page = 1; links.size() < static_cast<size_t>(total); ++page) {
    std::optional<Page> nextPage = ListingPageCreator(std::string(SiteRoot) + "/" + std::to_string(page));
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
