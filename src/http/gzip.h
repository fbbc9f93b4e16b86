#ifndef CLIPCOMB_HTTP_GZIP_H_
#define CLIPCOMB_HTTP_GZIP_H_

// Gunzip decodes a whole gzip body at once with libdeflate, far faster than
// inflating it piece by piece as it arrives. It checks what the format
// carries (header, CRC-32, length) and never writes more than a given cap,
// so a small body that would inflate to gigabytes costs at most the cap.
// Thread-compatible: each call uses its own decompressor.

#include <cstddef>
#include <string>
#include <string_view>

namespace http {

// How a body is encoded, from its Content-Encoding values (several header
// lines joined with commas): identity when there is none, gzip for one
// "gzip" or "x-gzip" (any case); "identity" entries count for nothing.
// Anything else we did not ask for and cannot read.
enum class ContentCoding { kIdentity, kGzip, kUnsupported };
ContentCoding ContentCodingOf(std::string_view content_encoding);

enum class GunzipResult {
  kOk,
  kTooLarge,  // it decodes to more than the cap
  kCorrupt,   // not gzip, or damaged, or cut short
};

// Decodes `compressed`, one gzip member or several one after another (as
// gzip -d reads them), into `*out`, which is replaced. An empty input is an
// empty text. On kTooLarge at most `max_decoded_bytes` are decoded before it
// stops; on kCorrupt, `*why` (not null) says what is wrong. `*out` is
// unspecified unless kOk.
GunzipResult Gunzip(std::string_view compressed, std::size_t max_decoded_bytes, std::string* out, std::string* why);

// Whether `prefix`, the bytes of a gzip body that have arrived so far,
// already decode to more than `max_decoded_bytes`, so that the body is too
// large whatever follows. libdeflate cannot decode piece by piece: this
// decodes the prefix from its start (into memory it lets go of), up to the
// cap. A damaged or cut-short member only ends the count: Gunzip judges the
// whole body once it is there.
bool GzipPrefixDecodesPast(std::string_view prefix, std::size_t max_decoded_bytes);

// When to ask GzipPrefixDecodesPast about a gzip body still arriving: first
// once its compressed bytes reach this, 1/64 of the cap (1 MiB of the usual
// 64 MiB; ordinary pages, which compress five to ten times, never get
// there and cost nothing), then each time they have doubled, so that a
// body decoded in all costs at most twice its decoding more. An endless
// stream that decodes to a thousand times its size is stopped there, where
// its compressed bytes alone would reach the cap only much later.
std::size_t FirstGzipPrefixCheck(std::size_t max_decoded_bytes);

// The most compressed bytes that can decode to `max_decoded_bytes` or fewer,
// but for absurd gzip headers: deflate's stored blocks add 5 bytes per
// 65535, a member's header and trailer 18. A longer body may be refused as
// too large before it has all arrived.
std::size_t MaxGzipBytesFor(std::size_t max_decoded_bytes);

}  // namespace http

#endif  // CLIPCOMB_HTTP_GZIP_H_
