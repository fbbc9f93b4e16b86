#include "html/arena.h"

#include <algorithm>
#include <cstdlib>

namespace html {

Arena::~Arena() {
  while (chunks_ != nullptr) {
    Chunk* previous = chunks_->previous;
    std::free(chunks_);
    chunks_ = previous;
  }
}

void* Arena::AllocateSlow(size_t size, size_t align) {
  constexpr size_t kMinChunk = 16 * 1024;
  constexpr size_t kMaxChunk = 1 << 20;
  constexpr size_t kHeader = (sizeof(Chunk) + 15) / 16 * 16;
  const size_t need = size + align;
  // A block much larger than the chunks gets a chunk of its own, so that the
  // current chunk keeps its free space.
  const bool alone = need > next_chunk_ / 2;
  const size_t chunk_size = alone ? need : next_chunk_;
  if (chunk_size > SIZE_MAX - kHeader) throw std::bad_alloc();
  auto* chunk = static_cast<Chunk*>(std::malloc(kHeader + chunk_size));
  if (chunk == nullptr) throw std::bad_alloc();
  chunk->previous = chunks_;
  chunk->size = chunk_size;
  chunks_ = chunk;
  reserved_ += chunk_size;
  char* begin = reinterpret_cast<char*>(chunk) + kHeader;
  char* p = begin + (align - reinterpret_cast<size_t>(begin) % align) % align;
  if (alone) {
    wasted_ += chunk_size - size;
    return p;
  }
  wasted_ += static_cast<size_t>(end_ - cursor_);
  cursor_ = p + size;
  end_ = begin + chunk_size;
  // Each new chunk adds an eighth to what is held: few chunks, and at most
  // about an eighth left unused at the end.
  next_chunk_ = std::clamp(reserved_ / 8, kMinChunk, kMaxChunk);
  return p;
}

}  // namespace html
