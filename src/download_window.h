#ifndef CLIPCOMB_DOWNLOAD_WINDOW_H_
#define CLIPCOMB_DOWNLOAD_WINDOW_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace clipcomb {

// DownloadWindow lets at most `limit` jobs be inside at once; the others wait
// their turn in arrival order. The fetching phase keeps the number of post
// bodies downloaded but not yet parsed bounded this way: downloads can
// outrun parsing by far, and ten thousand waiting bodies would fill memory.
class DownloadWindow {
 public:
  explicit DownloadWindow(size_t limit) : limit_(limit == 0 ? 1 : limit) {}

  // Runs `enter` now if there is room, else once a place is left.
  void Enter(std::function<void()> enter) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (inside_ == limit_) {
        waiting_.push_back(std::move(enter));
        return;
      }
      ++inside_;
    }
    enter();
  }

  // Gives up one place, to the longest waiting job if there is one.
  void Leave() {
    std::function<void()> next;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (waiting_.empty()) {
        --inside_;
        return;
      }
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    next();
  }

 private:
  std::mutex lock_;
  const size_t limit_;
  size_t inside_ = 0;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace clipcomb

#endif  // CLIPCOMB_DOWNLOAD_WINDOW_H_
