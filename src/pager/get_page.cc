/*
 * Forwards both kinds of page download to the process-wide HTTP client, moving the callbacks into
 * the asynchronous call and keeping no state.
 */
#include "pager/get_page.h"

#include "http/http_client.h"

namespace pager {

Download GetPage(const std::string& url, Priority priority) { return http::DefaultHttpClient().Get(url, priority); }

void GetPageAsync(const std::string& url, std::function<void(Download)> done, Priority priority,
                  http::RetryObserver on_retry) {
  http::DefaultHttpClient().GetAsync(url, std::move(done), priority, std::move(on_retry));
}

}  // namespace pager
