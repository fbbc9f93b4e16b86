#include "http/http_client.h"
#include "pager/pager.h"

namespace pager {

Download GetPage(const std::string& url) { return http::DefaultHttpClient().Get(url); }

void GetPageAsync(const std::string& url, std::function<void(Download)> done) {
  http::DefaultHttpClient().GetAsync(url, std::move(done));
}

}  // namespace pager
