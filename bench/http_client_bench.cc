// Throughput of the HTTP client against the in-process fake site through
// its proxy port: one download at a time, and a thousand queued at once
// with different transfer limits.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "fake_site.h"
#include "http/http_client.h"

namespace {

constexpr int kPages = 1000;

std::string PageUrl(int i) { return "http://clips.example/page/" + std::to_string(i); }

void FillSite(FakeSite& site, size_t body_size) {
  for (int i = 0; i < kPages; ++i) site.Page(PageUrl(i), std::string(body_size, 'x'));
}

// Sets both limits to the same number, so that neither holds the client below the other.
http::HttpOptions Options(const FakeSite& site, int active) {
  http::HttpOptions options;
  options.proxy = http::ProxyConfigVia(site.proxy_url());
  options.max_active_transfers = active;
  options.max_connections = active;
  return options;
}

void BM_HttpClientGetOneAtATime(benchmark::State& state) {
  // Declared before the client, so it is destroyed after it and outlives the client's use of its
  // proxy port.
  FakeSite site;
  FillSite(site, 4096);
  http::HttpClient client(Options(site, 1));
  int i = 0;
  for (auto _ : state) {
    // The index wraps: request 1000 asks for page 0 again.
    http::Download download = client.Get(PageUrl(i++ % kPages));
    if (!download.error.ok()) state.SkipWithError(download.error.message().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpClientGetOneAtATime)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A thousand downloads queued at once; argument: transfers in progress.
void BM_HttpClientThousandQueued(benchmark::State& state) {
  FakeSite site;
  FillSite(site, 4096);
  http::HttpClient client(Options(site, static_cast<int>(state.range(0))));
  for (auto _ : state) {
    // Fresh for each iteration and captured by reference in the callbacks, so the iteration must
    // not end before the last callback has counted itself.
    std::mutex mutex;
    std::condition_variable all_done;
    int finished = 0;
    int failed = 0;
    for (int i = 0; i < kPages; ++i) {
      client.GetAsync(PageUrl(i), [&](http::Download download) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!download.error.ok()) ++failed;
        // Notifying with the lock held keeps all_done alive during the call: the waiter cannot see
        // the full count and leave the scope until the lock is released.
        if (++finished == kPages) all_done.notify_one();
      });
    }
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate also covers downloads that all finish before the wait begins, when the
    // notification has no one to wake.
    all_done.wait(lock, [&] { return finished == kPages; });
    if (failed > 0) state.SkipWithError("some downloads failed");
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  state.counters["peak_connections"] = site.PeakConnections();
}
// Real time, because this thread sleeps while the downloads run and its own CPU time would leave
// that out.
BENCHMARK(BM_HttpClientThousandQueued)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
