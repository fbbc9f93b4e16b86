#include "pager/pager.h"

namespace pager {

Download GetPage(const std::string& url) { return Download{nullptr, Status::Error("Get " + url + ": no HTTP client yet")}; }

void GetPageAsync(const std::string& url, std::function<void(Download)> done) { done(GetPage(url)); }

}  // namespace pager
