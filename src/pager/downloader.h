#ifndef CLIPCOMB_PAGER_DOWNLOADER_H_
#define CLIPCOMB_PAGER_DOWNLOADER_H_

// Page download: the Downloader the crawl and the fetching phase get their
// pages from. Nothing here logs or ends the process: every failure comes
// back as a value.

#include <functional>
#include <string>

#include "http/http_client.h"

namespace pager {

// A download's result types; see http::Text and http::Download.
using Text = http::Text;
using Download = http::Download;
using Priority = http::Priority;

// Downloader gets pages by address: the process-wide HTTP client in a run
// (DefaultDownloader), a scripted one in tests. Both calls may be made from
// any thread.
class Downloader {
 public:
  virtual ~Downloader() = default;

  // Downloads `url` with one GET and returns the whole body of the final
  // answer. An answer whose status is not 2xx is a failure ("Get URL: 404
  // Not Found") with that status in Download::status; passing faults are
  // tried again first (see http::HttpOptions). `priority` orders it among
  // downloads waiting for a free transfer slot. Must not be called from a
  // GetAsync callback.
  virtual Download Get(const std::string& url, Priority priority) = 0;

  // Starts downloading `url` like Get and returns at once; `done` runs
  // later with the outcome, on a thread of the downloader's (one of the
  // HTTP client's delivery threads), so it must be quick: hand real work to
  // another thread. `on_retry`, when set, is told this download's retry lines
  // instead of the downloader's own observer (the client still counts them).
  virtual void GetAsync(const std::string& url, std::function<void(Download)> done, Priority priority,
                        http::RetryObserver on_retry) = 0;
};

// The process-wide HTTP client (http::DefaultHttpClient) as a Downloader.
Downloader& DefaultDownloader();

}  // namespace pager

#endif  // CLIPCOMB_PAGER_DOWNLOADER_H_
