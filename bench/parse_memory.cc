// parse_memory: how much memory html::Parse's tree takes per byte of input,
// on the benchmarks' realistic post pages and listing page, and on one post
// page of MB megabytes when asked.
//
//   parse_memory [MB]
//
// Each page is parsed as the program parses a download (parse_as_program.h),
// and for each it prints the input size and, per input byte:
//   held      heap bytes the parsed Document holds beyond the page's text
//             (malloc's count of bytes in use, before the parse and after it
//             with the document alive; a copy of the text counts);
//   new peak  the most bytes allocated with operator new at once during the
//             parse (counted by the replacement operator new below; memory
//             taken with malloc directly, such as an arena's chunks, is not in
//             this column);
//   arena     the bytes the document's arena hands out and reserves, when the
//             Document reports them (bytes_used(), bytes_reserved()).
// A separate program, because the counting operator new must not slow the
// benchmarks down.

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "html/html.h"
#include "parse_as_program.h"

namespace {

// Bytes allocated with operator new and not yet freed, and the most there
// were since the last reset. The tool is single-threaded.
std::size_t g_new_bytes = 0;
std::size_t g_new_peak = 0;

void* CountedAllocate(std::size_t size, std::size_t alignment) {
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size == 0 ? 1 : size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr) throw std::bad_alloc();
  g_new_bytes += malloc_usable_size(p);
  if (g_new_bytes > g_new_peak) g_new_peak = g_new_bytes;
  return p;
}

void CountedFree(void* p) {
  if (p == nullptr) return;
  g_new_bytes -= malloc_usable_size(p);
  std::free(p);
}

std::size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // small blocks, and blocks mmap'd alone
}

// One page's figures, in bytes.
struct Figures {
  double input = 0;
  double held = 0;
  double new_peak = 0;
  double arena_used = -1;  // negative: not reported
  double arena_reserved = -1;

  void Add(const Figures& other) {
    input += other.input;
    held = held < 0 || other.held < 0 ? -1 : held + other.held;
    new_peak += other.new_peak;  // summed, so that the sum row shows the mean ratio
    arena_used = arena_used < 0 ? other.arena_used : arena_used + other.arena_used;
    arena_reserved = arena_reserved < 0 ? other.arena_reserved : arena_reserved + other.arena_reserved;
  }
};

// Sets the arena figures when the Document reports them (Gumbo's does not).
template <class Doc>
void ReadArena(const Doc& doc, Figures* figures) {
  if constexpr (requires {
                  doc.bytes_used();
                  doc.bytes_reserved();
                }) {
    figures->arena_used = static_cast<double>(doc.bytes_used());
    figures->arena_reserved = static_cast<double>(doc.bytes_reserved());
  }
}

Figures Measure(std::string text) {
  const auto page = std::make_shared<const std::string>(std::move(text));
  Figures figures;
  figures.input = static_cast<double>(page->size());
  const std::size_t heap_before = HeapInUse();
  g_new_peak = g_new_bytes;
  const std::size_t new_before = g_new_bytes;
  std::unique_ptr<html::Document> doc = bench_parse::ParseAsProgram(page);
  figures.new_peak = static_cast<double>(g_new_peak - new_before);
  // Zero when malloc keeps no count (under AddressSanitizer): unknown.
  figures.held = heap_before == 0 ? -1 : static_cast<double>(HeapInUse() - heap_before);
  ReadArena(*doc, &figures);
  return figures;
}

void Print(const char* name, const Figures& f) {
  std::printf("%-22s %10.1f", name, f.input / 1024);
  if (f.held >= 0) {
    std::printf(" %9.2f", f.held / f.input);
  } else {
    std::printf(" %9s", "-");
  }
  std::printf(" %9.2f", f.new_peak / f.input);
  if (f.arena_used >= 0) {
    std::printf(" %9.2f %9.2f\n", f.arena_used / f.input, f.arena_reserved / f.input);
  } else {
    std::printf(" %9s %9s\n", "-", "-");
  }
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return CountedAllocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::atoi(argv[1]) <= 0)) {
    std::fprintf(stderr, "usage: parse_memory [MB]   (MB: also measure one post page of that many megabytes)\n");
    return 2;
  }
  std::printf("%-22s %10s %9s %9s %9s %9s\n", "page", "input KB", "held/B", "new peak/B", "arena/B", "reserved/B");
  Figures posts;
  std::vector<std::string> pages = bench_pages::PostPages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    Figures f = Measure(std::move(pages[i]));
    Print(("post page " + std::to_string(i + 1)).c_str(), f);
    posts.Add(f);
  }
  Print("all post pages", posts);
  Print("listing page", Measure(bench_pages::ListingPage()));
  if (argc == 2) {
    const std::size_t mb = static_cast<std::size_t>(std::atoi(argv[1]));
    Print(("post page of " + std::to_string(mb) + " MB").c_str(), Measure(bench_pages::PostPage(7, mb << 20)));
  }
  return 0;
}
