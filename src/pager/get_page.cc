#include "pager/http_client.h"
#include "pager/pager.h"

namespace pager {

Download GetPage(const std::string& url) { return DefaultHttpClient().Get(url); }

void GetPageAsync(const std::string& url, std::function<void(Download)> done) {
  DefaultHttpClient().GetAsync(url, std::move(done));
}

}  // namespace pager
