// Fuzz target: the gzip decoder every compressed body goes through
// (http::Gunzip), on bytes a site sends as "Content-Encoding: gzip".
//
// Property:
//  - Gunzip never crashes and never gives more than the cap.
//  - It agrees with zlib, read member after member as gzip -d reads them
//    (each member whole and sound, nothing but members after the first):
//    what Gunzip decodes, zlib decodes to the same bytes; what zlib
//    decodes within the cap, Gunzip decodes; what zlib refuses, Gunzip
//    refuses (as corrupt, or as too large when the cap comes first).
//  - All of it takes at most 100 ms of CPU time for an input of up to
//    64 KB.
//
// Input: the body, whole.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "http/gzip.h"

namespace {

using fuzz::Expect;

// Enough for a bomb to reach, small enough to stay quick.
constexpr size_t kCap = 256 * 1024;

enum class Verdict { kOk, kTooLarge, kRefused };

// zlib's reading of `in`: each member inflated whole, the next one starting
// where it ended.
Verdict ZlibGunzip(std::string_view in, std::string* out) {
  out->clear();
  while (!in.empty()) {
    if (in.size() < 2 || static_cast<unsigned char>(in[0]) != 0x1f || static_cast<unsigned char>(in[1]) != 0x8b) {
      return Verdict::kRefused;
    }
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return Verdict::kRefused;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    int status = Z_OK;
    unsigned char buffer[16384];
    while (status == Z_OK) {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      status = inflate(&stream, Z_NO_FLUSH);
      out->append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
      if (out->size() > kCap) {
        inflateEnd(&stream);
        return Verdict::kTooLarge;
      }
      if (status == Z_BUF_ERROR && stream.avail_out != 0) break;  // input ran out
      if (status == Z_BUF_ERROR) status = Z_OK;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return Verdict::kRefused;
    in.remove_prefix(in.size() - stream.avail_in);
  }
  return Verdict::kOk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  fuzz::TimeLimit limit(data, size);
  std::string ours, why;
  const http::GunzipResult result = limit.Run([&] { return http::Gunzip(body, kCap, &ours, &why); });
  std::string theirs;
  const Verdict verdict = ZlibGunzip(body, &theirs);

  if (result == http::GunzipResult::kOk) {
    Expect(ours.size() <= kCap, "Gunzip gives no more than the cap", body);
    Expect(verdict == Verdict::kOk, "what Gunzip decodes, zlib decodes", body);
    Expect(ours == theirs, "Gunzip decodes to zlib's bytes", body);
  } else {
    Expect(verdict != Verdict::kOk, "what zlib decodes within the cap, Gunzip decodes",
           why + " | " + std::string(body));
    if (result == http::GunzipResult::kCorrupt) Expect(!why.empty(), "a refusal says why", body);
  }
  limit.Check();
  return 0;
}
