#ifndef CLIPCOMB_HTML_ARENA_H_
#define CLIPCOMB_HTML_ARENA_H_

// Arena hands out memory for one parsed document (nodes, attribute arrays and
// the strings that cannot point into the input) from a few large chunks, and
// releases all of it at once when it is destroyed. Nothing allocated here has
// its destructor run: only trivially destructible objects belong in it. Not
// thread-safe.

#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace html {

class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Makes the next chunk at least `bytes` large.
  void SizeHint(size_t bytes) { next_chunk_ = bytes > next_chunk_ ? bytes : next_chunk_; }

  // `size` bytes aligned to `align` (a power of two, at most 16).
  void* Allocate(size_t size, size_t align) {
    size_t pad = (align - reinterpret_cast<size_t>(cursor_) % align) % align;
    if (static_cast<size_t>(end_ - cursor_) < size + pad) return AllocateSlow(size, align);
    char* p = cursor_ + pad;
    cursor_ = p + size;
    return p;
  }

  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // Room for `count` objects, not yet constructed.
  template <class T>
  T* NewArray(size_t count) {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    return static_cast<T*>(Allocate(sizeof(T) * count, alignof(T)));
  }

  std::string_view Copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(Allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  // Grows the newest allocation, which must end at `end`, by `more` bytes in
  // place; false when `end` is not the newest allocation's end or the chunk
  // has no room left.
  bool TryExtend(const char* end, size_t more) {
    if (end != cursor_ || static_cast<size_t>(end_ - cursor_) < more) return false;
    cursor_ += more;
    return true;
  }

  // Bytes taken from the system for this arena, and bytes handed out.
  size_t bytes_reserved() const { return reserved_; }
  size_t bytes_used() const { return reserved_ - static_cast<size_t>(end_ - cursor_) - wasted_; }

 private:
  struct Chunk {
    Chunk* previous;
    size_t size;
  };

  void* AllocateSlow(size_t size, size_t align);

  Chunk* chunks_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  size_t next_chunk_ = 16 * 1024;
  size_t reserved_ = 0;
  size_t wasted_ = 0;  // left unused at the ends of full chunks
};

}  // namespace html

#endif  // CLIPCOMB_HTML_ARENA_H_
