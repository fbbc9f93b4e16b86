#ifndef CLIPCOMB_PAGER_GET_PAGE_H_
#define CLIPCOMB_PAGER_GET_PAGE_H_

// Page download: GetPage and GetPageAsync. Nothing here logs or ends the
// process: every failure comes back as a value.

#include <functional>
#include <string>

#include "http/http_client.h"

namespace pager {

// GetPage's result types; see http::Text and http::Download.
using Text = http::Text;
using Download = http::Download;
using Priority = http::Priority;

// Downloads `url` with one GET through the process-wide HTTP client and
// returns the whole body of the final answer. An answer whose status is not
// 2xx is a failure ("Get URL: 404 Not Found") with that status in
// Download::status; passing faults are tried again first (see
// http::HttpOptions). Callable from any thread. `priority` orders it among
// downloads waiting for a free transfer slot.
Download GetPage(const std::string& url, Priority priority = Priority::kNormal);

// Starts downloading `url` like GetPage and returns at once; `done` runs
// later on the client's I/O thread with the outcome, so it must be quick
// (hand real work to another thread).
// `on_retry`, when set, is told of this download's retries instead of the
// client's own observer.
void GetPageAsync(const std::string& url, std::function<void(Download)> done,
                  Priority priority = Priority::kNormal, http::RetryObserver on_retry = nullptr);

}  // namespace pager

#endif  // CLIPCOMB_PAGER_GET_PAGE_H_
