#include "listing_pages.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "held_log.h"
#include "page.h"
#include "site.h"

namespace clipcomb {

// What the crawl's thread and the downloads' callbacks share; the callbacks
// hold it, so it outlives the ListingPages that dropped their pages.
struct ListingPages::State {
  struct Slot {
    std::optional<pager::Download> download;
    HeldLog retry_lines;  // released when the crawl takes the page
  };

  std::mutex mutex;
  std::condition_variable arrived;
  std::map<uint64_t, Slot> slots;  // guarded by mutex: pages asked and not yet handed over
  bool closed = false;             // guarded by mutex: the crawl wants no more pages
};

ListingPages::ListingPages(pager::Downloader& downloader)
    : downloader_(downloader), state_(std::make_shared<State>()) {}

ListingPages::~ListingPages() {
  std::map<uint64_t, State::Slot> dropped;
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->slots);
  }
}

std::string ListingPages::Address(uint64_t page) { return std::string(SiteRoot) + "/" + std::to_string(page); }

void ListingPages::Ask(uint64_t page) {
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->slots.try_emplace(page);
  }
  std::shared_ptr<State> state = state_;
  auto done = [state, page](pager::Download download) {
    {
      std::lock_guard<std::mutex> hold(state->mutex);
      auto slot = state->slots.find(page);
      if (state->closed || slot == state->slots.end()) return;
      slot->second.download = std::move(download);
    }
    state->arrived.notify_all();
  };
  auto on_retry = [state, page](const std::string& message) {
    std::lock_guard<std::mutex> hold(state->mutex);
    auto slot = state->slots.find(page);
    if (state->closed || slot == state->slots.end()) return;
    slot->second.retry_lines.Log(message);
  };
  downloader_.GetAsync(AddressOfLink(Address(page)), std::move(done), kListingPriority, std::move(on_retry));
}

pager::Download ListingPages::Take(uint64_t page) {
  std::unique_lock<std::mutex> hold(state_->mutex);
  auto slot = state_->slots.find(page);
  slot->second.retry_lines.Release();
  state_->arrived.wait(hold, [&] { return slot->second.download.has_value(); });
  pager::Download download = std::move(*slot->second.download);
  state_->slots.erase(slot);
  return download;
}

}  // namespace clipcomb
