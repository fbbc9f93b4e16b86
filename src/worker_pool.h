#ifndef CLIPCOMB_WORKER_POOL_H_
#define CLIPCOMB_WORKER_POOL_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace clipcomb {

// WorkerPool runs submitted jobs on a fixed set of threads, in submission
// order. The page work of thousands of posts (parsing, extraction) runs here
// while their downloads wait in the HTTP client, so the thread count does not
// grow with the number of posts.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  // Runs the jobs still queued, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`; callable from any thread, jobs included.
  void Submit(std::function<void()> job);

 private:
  void Work();

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace clipcomb

#endif  // CLIPCOMB_WORKER_POOL_H_
