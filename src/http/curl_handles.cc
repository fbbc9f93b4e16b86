/*
 * Sets up libcurl behind a once flag, making concurrent first callers wait.
 */
#include "http/curl_handles.h"

#include <mutex>

namespace http {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace http
