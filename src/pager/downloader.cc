#include "pager/downloader.h"

#include <utility>

#include "http/http_client.h"

namespace pager {
namespace {

class ProcessDownloader : public Downloader {
 public:
  Download Get(const std::string& url, Priority priority) override {
    return http::DefaultHttpClient().Get(url, priority);
  }
  void GetAsync(const std::string& url, std::function<void(Download)> done, Priority priority,
                http::RetryObserver on_retry) override {
    http::DefaultHttpClient().GetAsync(url, std::move(done), priority, std::move(on_retry));
  }
};

}  // namespace

Downloader& DefaultDownloader() {
  static ProcessDownloader downloader;
  return downloader;
}

}  // namespace pager
