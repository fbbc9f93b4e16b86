#ifndef CLIPCOMB_CHANNEL_H_
#define CLIPCOMB_CHANNEL_H_

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace clipcomb {

// Channel hands values from any number of senders to one receiver with no
// buffer: Send returns only once the receiver has taken its value, so a
// sender knows its message was delivered. A sender still returning from Send
// uses the channel, so the channel must outlive every Send (the fetching
// phase joins its senders before dropping it).
template <typename T>
class Channel {
 public:
  void Send(T value) {
    std::unique_lock<std::mutex> hold(lock_);
    // One value in the slot at a time; later senders queue here.
    slot_free_.wait(hold, [&] { return !slot_.has_value(); });
    slot_ = std::move(value);
    const unsigned long ticket = ++sent_;
    slot_filled_.notify_one();
    taken_.wait(hold, [&] { return received_ >= ticket; });
  }

  T Receive() {
    std::unique_lock<std::mutex> hold(lock_);
    slot_filled_.wait(hold, [&] { return slot_.has_value(); });
    T value = std::move(*slot_);
    slot_.reset();
    ++received_;
    taken_.notify_all();
    slot_free_.notify_one();
    return value;
  }

 private:
  std::mutex lock_;
  std::condition_variable slot_free_;
  std::condition_variable slot_filled_;
  std::condition_variable taken_;
  std::optional<T> slot_;
  unsigned long sent_ = 0;
  unsigned long received_ = 0;
};

}  // namespace clipcomb

#endif  // CLIPCOMB_CHANNEL_H_
