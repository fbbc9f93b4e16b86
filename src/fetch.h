#ifndef CLIPCOMB_FETCH_H_
#define CLIPCOMB_FETCH_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel.h"
#include "download_window.h"
#include "page.h"
#include "worker_pool.h"

namespace clipcomb {

class Fetcher;

// Fetching runs the post tasks of a run: one per link among the first
// `total` links of mainPage.Hrefs in discovery order. Each task downloads its
// post page and, for a video, the embed page, takes the details, files the
// page in mainPage.SubPages and reports on a completion channel.
//
// A task's work begins as soon as its link is known, while the crawl goes on
// (every link among the first `total` is fetched in the end, and links are
// only ever added). What the task has to say is held until the crawl has
// logged its count: its "Fetcher:" line, its report lines and a failure come
// out in ReportAll, as if the task had started only then. So a post that
// fails during the crawl ends the run only after the count line, and a
// listing page that fails later ends it first.
//
// Threads: the constructor, BeginNewLinks and ReportAll are for the main
// thread, which alone touches mainPage.Hrefs. Task work runs on the
// downloader's delivery threads (briefly) and on a worker pool owned here.
class Fetching {
 public:
  // Pages come from `downloader`, which must outlive this object.
  Fetching(int32_t total, Page& mainPage, pager::Downloader& downloader);
  // Waits for the pool's jobs; call after ReportAll returned.
  ~Fetching();
  Fetching(const Fetching&) = delete;
  Fetching& operator=(const Fetching&) = delete;

  // Begins a task for every link of mainPage.Hrefs that has none yet, until
  // `total` tasks exist.
  void BeginNewLinks();
  // After the crawl's count line: writes each task's "Fetcher:" line and
  // what it held (a held failure is fatal here), then "Waiting ...", then
  // takes one message per task, logging "Received:". Returns once every task
  // has reported.
  void ReportAll();

 private:
  const int32_t total_;
  Page& mainPage_;
  pager::Downloader& downloader_;
  Channel<std::string> ch_;
  std::mutex filing_lock_;
  DownloadWindow window_;
  std::vector<std::shared_ptr<Fetcher>> tasks_;
  // Last, so its threads are joined before anything they use goes.
  WorkerPool pool_;
};

}  // namespace clipcomb

#endif  // CLIPCOMB_FETCH_H_
