#include "fetch.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "held_log.h"
#include "http/url.h"
#include "logger.h"
#include "platform/platform.h"
#include "progress.h"

namespace clipcomb {

// What every task shares.
struct FetchContext {
  Page& mainPage;
  pager::Downloader& downloader;
  Channel<std::string>& ch;
  std::mutex& filing_lock;
  WorkerPool& pool;
  DownloadWindow& window;
};

// One post's task. Its downloads wait in the HTTP client without holding a
// thread; each step after a download runs as a job on the pool. Until the
// main thread starts it (after the crawl's count line), the task keeps its
// report lines, a failure and its message to itself.
class Fetcher : public std::enable_shared_from_this<Fetcher> {
 public:
  Fetcher(std::string url, FetchContext context) : url_(std::move(url)), context_(context) {}

  // Main thread: the work begins once the window has room.
  void Begin() {
    auto self = shared_from_this();
    context_.window.Enter([self] { self->Download(self->url_, kPostPriority, &Fetcher::OnPostPage); });
  }

  // Main thread: the task starts in the log. Writes its "Fetcher:" line and
  // what it held; a held failure ends the run now. From here on the task
  // logs as it goes, and posts once filed.
  void Start() {
    logger::Log("Fetcher: ", http::RedactedAddress(url_));
    log_.Release();
    bool filed;
    {
      std::lock_guard<std::mutex> hold(lock_);
      started_ = true;
      filed = filed_;
    }
    if (filed) {
      // Posting waits for the main thread, which is busy starting tasks.
      auto self = shared_from_this();
      context_.pool.Submit([self] { self->context_.ch.Send(self->url_); });
    }
  }

 private:
  using Step = void (Fetcher::*)(pager::Download);

  // Downloads the page whose link is `link`, then runs `next` on the pool.
  void Download(const std::string& link, pager::Priority priority, Step next) {
    auto self = shared_from_this();
    context_.downloader.GetAsync(
        AddressOfLink(link),
        [self, next](pager::Download download) {
          self->context_.pool.Submit(
              [self, next, download = std::move(download)]() mutable { ((*self).*next)(std::move(download)); });
        },
        priority, nullptr);
  }

  void OnPostPage(pager::Download download) {
    if (!download.error.ok()) {
      context_.window.Leave();
      log_.Fatal(std::move(download.error));
      return;
    }
    subPage_ = std::make_unique<Page>(PageCreator(url_, std::move(download)));
    PostDetails details = subPage_->GetByType();
    // Nothing reads the post's body or tree any more: let them go before
    // waiting for the embed page.
    subPage_->DropBody();
    context_.window.Leave();
    if (!details.note.empty()) log_.Log(std::move(details.note));
    if (!details.error.ok()) {
      log_.Fatal(std::move(details.error));
      return;
    }
    if (details.embed) {
      embed_link_ = LinkFromAddress(*details.embed);
      Download(embed_link_, kEmbedPriority, &Fetcher::OnEmbedPage);
      return;
    }
    FileAndPost();
  }

  void OnEmbedPage(pager::Download download) {
    if (!download.error.ok()) {
      log_.Fatal(std::move(download.error));
      return;
    }
    subPage_->GetVideo(PageCreator(embed_link_, std::move(download)));
    FileAndPost();
  }

  void FileAndPost() {
    {
      std::lock_guard<std::mutex> hold(context_.filing_lock);
      context_.mainPage.SubPages[subPage_->Url] = std::move(subPage_);
    }
    progress::PostDone();
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!started_) {
        filed_ = true;  // Start posts
        return;
      }
    }
    context_.ch.Send(url_);
  }

  const std::string url_;
  FetchContext context_;
  std::unique_ptr<Page> subPage_;
  std::string embed_link_;

  // Its report lines and a failure, until the task is started.
  HeldLog log_;
  // Whether the task was started and whether its page is filed: the one of
  // Start and FileAndPost that comes second posts.
  std::mutex lock_;
  bool started_ = false;  // guarded by lock_
  bool filed_ = false;    // guarded by lock_
};

namespace {

// Post pages downloaded but not yet parsed, at most. Twice the HTTP client's
// simultaneous transfers, so the window never starves it; when downloads
// outrun parsing (a fast site), this many bodies wait in memory.
constexpr size_t kPostsInHand = 128;

// One parse thread per processor the run may use (its affinity mask, not
// the machine's count), at least two.
unsigned PoolSize() { return std::max(2u, platform::UsableProcessorCount()); }

}  // namespace

Fetching::Fetching(int32_t total, Page& mainPage, pager::Downloader& downloader)
    : total_(total), mainPage_(mainPage), downloader_(downloader), window_(kPostsInHand), pool_(PoolSize()) {}

Fetching::~Fetching() = default;

void Fetching::BeginNewLinks() {
  progress::LinksFound(mainPage_.Hrefs.size());
  auto next = mainPage_.Hrefs.begin() + static_cast<std::ptrdiff_t>(tasks_.size());
  for (; next != mainPage_.Hrefs.end() && tasks_.size() < static_cast<size_t>(total_); ++next) {
    FetchContext context{mainPage_, downloader_, ch_, filing_lock_, pool_, window_};
    tasks_.push_back(std::make_shared<Fetcher>(*next, context));
    tasks_.back()->Begin();
  }
}

void Fetching::ReportAll() {
  for (const std::shared_ptr<Fetcher>& task : tasks_) task->Start();
  logger::Log("Waiting ...");
  for (size_t received = 0; received < tasks_.size(); ++received) {
    logger::Log("Received: ", http::RedactedAddress(ch_.Receive()));
  }
}

}  // namespace clipcomb
