#ifndef CLIPCOMB_HTTP_CURL_HANDLES_H_
#define CLIPCOMB_HTTP_CURL_HANDLES_H_

// Owning wrappers for libcurl handles, so that every exit path frees them.
// Only the pager's .cc files include this (libcurl stays out of public
// headers).

#include <curl/curl.h>

#include <memory>
#include <string>

namespace http {

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlFreeDeleter {
  void operator()(char* text) const { curl_free(text); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlString = std::unique_ptr<char, CurlFreeDeleter>;

// Part `part` of `url` (empty when absent); `flags` as for curl_url_get.
inline std::string GetUrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return std::string();
  CurlString owned(raw);
  return owned ? std::string(owned.get()) : std::string();
}

// Calls curl_global_init once per process; safe from any thread.
void InitCurlOnce();

}  // namespace http

#endif  // CLIPCOMB_HTTP_CURL_HANDLES_H_
