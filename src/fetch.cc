#include "fetch.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "channel.h"
#include "download_window.h"
#include "http/url.h"
#include "logger.h"
#include "worker_pool.h"

namespace clipcomb {
namespace {

// What every task shares.
struct FetchContext {
  Page& mainPage;
  Channel<std::string>& ch;
  std::mutex& filing_lock;
  WorkerPool& pool;
  DownloadWindow& window;
};

// Post pages downloaded but not yet parsed, at most. Far more than the HTTP
// client's simultaneous transfers, so the window never starves it.
constexpr size_t kPostsInHand = 256;

// One post's task. Its downloads wait in the HTTP client without holding a
// thread; each step after a download runs as a job on the pool.
class Fetcher : public std::enable_shared_from_this<Fetcher> {
 public:
  Fetcher(std::string url, FetchContext context) : url_(std::move(url)), context_(context) {}

  void Start() {
    logger::Log("Fetcher: ", http::RedactedAddress(url_));
    auto self = shared_from_this();
    context_.window.Enter([self] { self->Download(self->url_, &Fetcher::OnPostPage); });
  }

 private:
  using Step = void (Fetcher::*)(pager::Download);

  // Downloads the page whose link is `link`, then runs `next` on the pool.
  void Download(const std::string& link, Step next) {
    auto self = shared_from_this();
    pager::GetPageAsync(AddressOfLink(link), [self, next](pager::Download download) {
      self->context_.pool.Submit(
          [self, next, download = std::move(download)]() mutable { ((*self).*next)(std::move(download)); });
    });
  }

  void OnPostPage(pager::Download download) {
    subPage_ = std::make_unique<Page>(MakePage(url_, std::move(download)));
    std::optional<std::string> embed = subPage_->DetailsBeforeEmbed();
    // Nothing reads the post's body or tree any more: let them go before
    // waiting for the embed page behind every other queued download.
    subPage_->DropBody();
    context_.window.Leave();
    if (embed) {
      embed_link_ = LinkFromAddress(*embed);
      Download(embed_link_, &Fetcher::OnEmbedPage);
      return;
    }
    FileAndPost();
  }

  void OnEmbedPage(pager::Download download) {
    subPage_->TakeVideoUri(MakePage(embed_link_, std::move(download)));
    FileAndPost();
  }

  void FileAndPost() {
    {
      std::lock_guard<std::mutex> hold(context_.filing_lock);
      context_.mainPage.SubPages[subPage_->Url] = std::move(subPage_);
    }
    context_.ch.Send(url_);
  }

  const std::string url_;
  FetchContext context_;
  std::unique_ptr<Page> subPage_;
  std::string embed_link_;
};

unsigned PoolSize() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace

void FetchAll(int32_t total, Page& mainPage) {
  Channel<std::string> ch;
  std::mutex filing_lock;
  DownloadWindow window(kPostsInHand);
  WorkerPool pool(PoolSize());
  FetchContext context{mainPage, ch, filing_lock, pool, window};

  int32_t size = total;
  for (const std::string& link : mainPage.Hrefs) {
    auto task = std::make_shared<Fetcher>(link, context);
    pool.Submit([task] { task->Start(); });
    if (--size == 0) break;
  }
  logger::Log("Waiting ...");
  for (; size < total; ++size) {
    logger::Log("Received: ", http::RedactedAddress(ch.Receive()));
  }
}

}  // namespace clipcomb
