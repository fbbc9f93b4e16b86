#ifndef CLIPCOMB_HTTP_TRANSFER_H_
#define CLIPCOMB_HTTP_TRANSFER_H_

// Transfer is one download from its first request to its outcome, redirects
// included, on one libcurl easy handle. The HTTP client's I/O thread drives
// it: Start, add the handle to the multi handle, and on each finished
// request call OnRequestDone, which either sets up the next request of a
// redirect chain or settles the outcome; Finish then hands it over.

#include <curl/curl.h>

#include <functional>
#include <string>

#include "http/curl_handles.h"
#include "http/http_client.h"
#include "http/url.h"

namespace http {

class Transfer {
 public:
  // `options` must outlive the transfer.
  Transfer(const HttpOptions& options, std::string url, std::function<void(Download)> done);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sets up the first request. False when the download failed at once (a bad
  // address or proxy); the outcome is then settled.
  bool Start();
  CURL* easy() const { return easy_.get(); }
  // libcurl finished the current request with `result`. True when the next
  // request of a redirect chain is set up and the handle must be added again.
  bool OnRequestDone(CURLcode result);
  // Settles the outcome as a failure of the current request with `cause`.
  void Abandon(const std::string& cause);
  // Runs the callback with the outcome; call once, after the outcome settled.
  void Finish();

 private:
  // Sets up a request for `url`; false when it failed before being sent.
  bool Begin(const std::string& url, const std::string& referer);
  bool FollowRedirect();
  void Fail(base::Status error);
  // libcurl's description of `result` for the current request.
  std::string Cause(CURLcode result) const;
  // The error for a request that failed after the final response's headers.
  base::Status BodyFailure(CURLcode result) const;

  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);

  const HttpOptions& options_;
  std::string first_url_;
  std::function<void(Download)> done_;
  CurlEasy easy_;
  CurlSlist headers_;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  // The current request.
  Address address_;
  std::string referer_;
  int redirects_followed_ = 0;
  // The current response, filled by the callbacks.
  bool headers_done_ = false;
  long status_ = 0;
  bool location_seen_ = false;
  std::string location_;
  std::string body_;
  bool body_too_large_ = false;

  Download outcome_;
};

}  // namespace http

#endif  // CLIPCOMB_HTTP_TRANSFER_H_
