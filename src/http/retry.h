#ifndef CLIPCOMB_HTTP_RETRY_H_
#define CLIPCOMB_HTTP_RETRY_H_

// Which failed requests are passing faults worth another try, and how long
// to wait before it.

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace http {

// 408, 429, 500, 502, 503 and 504: answers that say "not now" rather than
// "never".
bool IsPassingStatus(long status);

// Whether a request that failed with `result` before any byte of its answer
// arrived, on a connection that was reused (`reused`), died of the race
// where the server closes an idle keep-alive connection just as the request
// goes out: sending it again on another connection is safe.
bool DiedOnReusedConnection(CURLcode result, bool reused);

// The wait a Retry-After value asks for at `now`: delta-seconds, or an HTTP
// date (no wait when it has passed), at most `most`; nullopt when the value
// is neither.
std::optional<std::chrono::milliseconds> RetryAfterWait(std::string_view value,
                                                        std::chrono::system_clock::time_point now,
                                                        std::chrono::milliseconds most);

}  // namespace http

#endif  // CLIPCOMB_HTTP_RETRY_H_
