/*
 * A queue under one mutex feeds a fixed set of threads: Submit moves work in and signals, and each
 * thread loops in Work, taking one delivery at a time.
 */
#include "http/delivery_pool.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"

namespace http {

DeliveryPool::DeliveryPool(size_t threads) {
  // With no thread at all, queued deliveries would never run.
  threads = std::max<size_t>(threads, 1);
  threads_.reserve(threads);
  // A callback may write to a socket of its own (a test's server, say).
  for (size_t i = 0; i < threads; ++i) threads_.push_back(platform::StartThreadWithoutSigpipe([this] { Work(); }));
}

DeliveryPool::~DeliveryPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that a thread between testing its wait condition and falling asleep
    // cannot miss the wake-up.
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void DeliveryPool::Submit(std::vector<Delivery>* deliveries) {
  if (deliveries->empty()) return;
  const size_t count = deliveries->size();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Delivery& delivery : *deliveries) queue_.push_back(std::move(delivery));
  }
  deliveries->clear();
  if (count == 1) {
    ready_.notify_one();
  } else {
    ready_.notify_all();
  }
}

bool DeliveryPool::OnPoolThread() const {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(),
                     [&](const std::thread& thread) { return thread.get_id() == self; });
}

void DeliveryPool::Work() {
  for (;;) {
    Delivery delivery;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left
      delivery = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the mutex released, so that other threads can take work meanwhile and a callback
    // may call Submit without deadlocking.
    delivery.Run();
  }
}

}  // namespace http
