/*
 * Sets up libcurl once per process; concurrent callers wait until the setup has finished.
 */
#include "pager/curl_handles.h"

#include <mutex>

namespace pager {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace pager
