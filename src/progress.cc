/*
 * Counts a run's events in process-wide atomics and has one background thread turn them into a
 * status line. The bump functions touch only the atomics, so they never wait for a redraw. Start
 * launches the thread, which formats the counters through Line and hands the text to the logger;
 * Stop wakes it, joins it and clears the line. The thread handle itself has no lock, so Start and
 * Stop must not overlap.
 */
#include "progress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "logger.h"
#include "platform/platform.h"

namespace progress {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRedrawEvery(100);

struct Counters {
  std::atomic<uint64_t> listing_pages{0};
  std::atomic<uint64_t> found{0};
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> retries{0};
  std::atomic<uint64_t> bytes{0};
};

Counters& Figures() {
  static Counters counters;
  return counters;
}

// The drawing thread and how it is told to stop.
struct Drawer {
  std::mutex mutex;
  std::condition_variable stop_asked;
  bool stopping = false;  // guarded by mutex
  std::thread thread;
};

// If Start launched the thread, Stop must run before a normal exit: destroying a std::thread that
// is still joinable calls std::terminate.
Drawer& TheDrawer() {
  static Drawer drawer;
  return drawer;
}

std::string Bytes(uint64_t bytes) {
  // From here on KiB would round up to "1024.0 KiB".
  constexpr uint64_t kShownInMiB = 1048525;
  char text[32];
  if (bytes < kShownInMiB) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    // 1048525 bytes give 0.99995 here, printed as "1.0 MiB".
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  }
  return text;
}

}  // namespace

std::string Line(uint64_t listing_pages, uint64_t found, uint64_t done, int32_t total, uint64_t retries, uint64_t bytes,
                 double seconds) {
  char text[160];
  std::snprintf(text, sizeof text, "listing pages %llu, links %llu, posts %llu/%ld, retries %llu, %s, %.1f s",
                static_cast<unsigned long long>(listing_pages), static_cast<unsigned long long>(found),
                static_cast<unsigned long long>(done), static_cast<long>(total),
                static_cast<unsigned long long>(retries), Bytes(bytes).c_str(), seconds);
  return text;
}

void Start(int32_t total) {
  if (!platform::StderrIsTerminal()) return;
  Drawer& drawer = TheDrawer();
  Clock::time_point start = Clock::now();
  drawer.thread = std::thread([&drawer, start, total] {
    std::unique_lock<std::mutex> lock(drawer.mutex);
    // A timeout with `stopping` still false returns false and redraws; true ends the loop. The
    // predicate is tested before waiting, so a stop set early is not missed.
    while (!drawer.stop_asked.wait_for(lock, kRedrawEvery, [&drawer] { return drawer.stopping; })) {
      const Counters& figures = Figures();
      std::chrono::duration<double> elapsed = Clock::now() - start;
      logger::SetStatusLine(Line(figures.listing_pages, figures.found, figures.done, total, figures.retries,
                                 figures.bytes, elapsed.count()));
    }
  });
}

void Stop() {
  Drawer& drawer = TheDrawer();
  // Covers a Start that drew nothing, and a second Stop.
  if (!drawer.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(drawer.mutex);
    drawer.stopping = true;
  }
  drawer.stop_asked.notify_all();
  // Joined before clearing, or a last redraw could put the line back.
  drawer.thread.join();
  logger::SetStatusLine("");
}

void ListingPageRead() { ++Figures().listing_pages; }
// Replaces the figure, unlike its neighbours, so `count` has to be the running total.
void LinksFound(size_t count) { Figures().found = count; }
void PostDone() { ++Figures().done; }
void Retried() { ++Figures().retries; }
void BytesReceived(size_t count) { Figures().bytes += count; }

}  // namespace progress
