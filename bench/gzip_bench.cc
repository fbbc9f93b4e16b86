// gzip decoding of post pages: libcurl's way (zlib inflating each piece as
// it arrives, into a growing body) next to ours (http::Gunzip on the whole
// body at once with libdeflate). Both report decoded bytes per second.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "http/gzip.h"

namespace {

// libcurl's receive buffer and its inflate output buffer.
constexpr std::size_t kPieceBytes = 16384;
constexpr std::size_t kInflateBuffer = 16384;

std::string Gzip(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Packed {
  std::vector<std::string> pages;
  std::size_t decoded_bytes = 0;
};

const Packed& PackedPostPages() {
  static const Packed packed = [] {
    Packed p;
    for (const std::string& page : bench_pages::PostPages()) {
      p.pages.push_back(Gzip(page));
      p.decoded_bytes += page.size();
    }
    return p;
  }();
  return packed;
}

// As libcurl 7.88 does it: inflate (gzip header detected by zlib) with
// Z_BLOCK, a piece of the wire at a time, each output buffer appended.
std::string InflateLikeLibcurl(const std::string& compressed) {
  std::string body;
  z_stream stream{};
  inflateInit2(&stream, MAX_WBITS + 32);
  unsigned char out[kInflateBuffer];
  for (std::size_t at = 0; at < compressed.size(); at += kPieceBytes) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + at));
    stream.avail_in = static_cast<uInt>(std::min(kPieceBytes, compressed.size() - at));
    int status = Z_OK;
    while (status == Z_OK) {
      stream.next_out = out;
      stream.avail_out = sizeof out;
      status = inflate(&stream, Z_BLOCK);
      body.append(reinterpret_cast<char*>(out), sizeof out - stream.avail_out);
      if (stream.avail_in == 0 && stream.avail_out != 0) break;
    }
  }
  inflateEnd(&stream);
  return body;
}

void BM_GunzipZlibStream(benchmark::State& state) {
  const Packed& packed = PackedPostPages();
  for (auto _ : state) {
    for (const std::string& page : packed.pages) benchmark::DoNotOptimize(InflateLikeLibcurl(page));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packed.decoded_bytes));
}
BENCHMARK(BM_GunzipZlibStream)->Unit(benchmark::kMicrosecond);

void BM_GunzipLibdeflateWhole(benchmark::State& state) {
  const Packed& packed = PackedPostPages();
  std::string out, why;
  for (auto _ : state) {
    for (const std::string& page : packed.pages) {
      if (http::Gunzip(page, std::size_t{64} << 20, &out, &why) != http::GunzipResult::kOk) {
        state.SkipWithError(why.c_str());
        return;
      }
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packed.decoded_bytes));
}
BENCHMARK(BM_GunzipLibdeflateWhole)->Unit(benchmark::kMicrosecond);

}  // namespace
