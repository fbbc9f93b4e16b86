#ifndef CLIPCOMB_HTTP_DELIVERY_POOL_H_
#define CLIPCOMB_HTTP_DELIVERY_POOL_H_

// DeliveryPool hands finished downloads to their callers on a few threads of
// its own, so that the HTTP client's I/O thread only moves bytes: decoding a
// gzip body and running the callback (which hands the body on) would hold
// up the next requests there.
//
// Thread-safe. The destructor runs every delivery still queued, then joins
// the threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "http/transfer.h"

namespace http {

class DeliveryPool {
 public:
  explicit DeliveryPool(size_t threads);
  ~DeliveryPool();
  DeliveryPool(const DeliveryPool&) = delete;
  DeliveryPool& operator=(const DeliveryPool&) = delete;

  // Queues `deliveries`, in order; each runs once on one of the threads.
  void Submit(std::vector<Delivery>* deliveries);
  // Whether the calling thread is one of the pool's.
  bool OnPoolThread() const;

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Delivery> queue_;  // guarded by mutex_
  bool stopping_ = false;       // guarded by mutex_
  // Set in the constructor, read-only after.
  std::vector<std::thread> threads_;
};

}  // namespace http

#endif  // CLIPCOMB_HTTP_DELIVERY_POOL_H_
