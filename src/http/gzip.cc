/*
 * Decodes gzip bodies with libdeflate under a cap on the decoded size, and reads which coding a
 * Content-Encoding value asks for. ReadHeader steps over a member's variable-length header;
 * libdeflate then decodes the raw deflate data, and an eight-byte trailer follows. Gunzip and
 * GzipPrefixDecodesPast both repeat this for concatenated members. Gunzip verifies each trailer
 * and returns the bytes, while GzipPrefixDecodesPast only adds up lengths, so it can judge a body
 * that is still incomplete.
 */
#include "http/gzip.h"

#include <libdeflate.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>

namespace http {
namespace {

// Header flags (RFC 1952).
constexpr uint8_t kHeaderCrc = 0x02;
constexpr uint8_t kExtra = 0x04;
constexpr uint8_t kName = 0x08;
constexpr uint8_t kComment = 0x10;
constexpr uint8_t kReservedFlags = 0xe0;

constexpr std::size_t kFixedHeaderBytes = 10;
// The CRC-32 of the decoded data, then its length, four bytes each.
constexpr std::size_t kTrailerBytes = 8;
// Deflate writes at most 258 bytes for every 2 bits it reads.
constexpr std::size_t kMostBytesPerInputByte = 1032;
// The least the output grows by when the first guess was short.
constexpr std::size_t kLeastGrowth = std::size_t{64} << 10;

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Put together byte by byte, so neither alignment nor the host's byte order matters: 00 01 00 00
// gives 256.
uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool StartsAMember(std::string_view in) {
  return in.size() >= 2 && static_cast<unsigned char>(in[0]) == 0x1f && static_cast<unsigned char>(in[1]) == 0x8b;
}

// Skips the member header at the start of `in`: sets `*length` to its size,
// or says what is wrong with it.
bool ReadHeader(std::string_view in, std::size_t* length, std::string* why) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  if (!StartsAMember(in)) {
    *why = "not gzip data";
    return false;
  }
  if (in.size() < kFixedHeaderBytes) {
    *why = "gzip header cut short";
    return false;
  }
  if (bytes[2] != 8) {
    *why = "unknown gzip compression method " + std::to_string(bytes[2]);
    return false;
  }
  const uint8_t flags = bytes[3];
  // A reserved bit could announce a field whose size is unknown here, and the start of the deflate
  // data could not be found.
  if ((flags & kReservedFlags) != 0) {
    *why = "reserved gzip header flags set";
    return false;
  }
  std::size_t at = kFixedHeaderBytes;
  if (flags & kExtra) {
    if (in.size() < at + 2) {
      *why = "gzip header cut short";
      return false;
    }
    // The field's own length comes first, low byte first: 05 00 moves `at` from 10 to 17. `at` may
    // now lie past the end, which the steps below allow for.
    at += 2 + (std::size_t{bytes[at]} | std::size_t{bytes[at + 1]} << 8);
  }
  // The name precedes the comment in the header, so the order of this list matters.
  for (uint8_t text_field : {kName, kComment}) {
    if ((flags & text_field) == 0) continue;
    std::size_t end = at < in.size() ? in.find('\0', at) : std::string_view::npos;
    // Without a terminating zero `at` becomes one more than the size, which the last test reports
    // as a short header.
    at = end == std::string_view::npos ? in.size() + 1 : end + 1;
  }
  if (flags & kHeaderCrc) {
    if (in.size() >= at + 2) {
      // The header CRC is the low 16 bits of a CRC-32 over all the header bytes before it. When
      // its two bytes are cut off, nothing is compared and the step over them puts `at` past the
      // end.
      uint32_t crc = libdeflate_crc32(0, bytes, at);
      if ((crc & 0xffff) != (std::size_t{bytes[at]} | std::size_t{bytes[at + 1]} << 8)) {
        *why = "gzip header CRC mismatch";
        return false;
      }
    }
    at += 2;
  }
  if (at > in.size()) {
    *why = "gzip header cut short";
    return false;
  }
  *length = at;
  return true;
}

// The casts matter: std::tolower is undefined for negative values other than EOF, which a plain
// char may hold.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Empty items and "identity" are skipped, so "gzip, identity" is kGzip and an empty value
// kIdentity. "gzip, gzip" is kUnsupported, because Gunzip undoes a single layer.
ContentCoding ContentCodingOf(std::string_view content_encoding) {
  int gzips = 0;
  while (true) {
    std::size_t comma = content_encoding.find(',');
    std::string_view coding = TrimSpace(content_encoding.substr(0, comma));
    if (EqualsNoCase(coding, "gzip") || EqualsNoCase(coding, "x-gzip")) {
      ++gzips;
    } else if (!coding.empty() && !EqualsNoCase(coding, "identity")) {
      return ContentCoding::kUnsupported;
    }
    if (comma == std::string_view::npos) break;
    content_encoding.remove_prefix(comma + 1);
  }
  if (gzips == 0) return ContentCoding::kIdentity;
  return gzips == 1 ? ContentCoding::kGzip : ContentCoding::kUnsupported;
}

// Data that does not compress grows slightly as gzip, so the limit lies a little above the cap:
// 1,048,576 gives 1,048,576 + 128 + 1,024 = 1,049,728.
std::size_t MaxGzipBytesFor(std::size_t max_decoded_bytes) {
  return max_decoded_bytes + max_decoded_bytes / 8192 + 1024;
}

// A cap of 1,048,576 gives 16,384 bytes, which at the highest deflate ratio could already hold
// about 16 times the cap. The result is at least 1, even for a tiny cap.
std::size_t FirstGzipPrefixCheck(std::size_t max_decoded_bytes) {
  return std::max<std::size_t>(max_decoded_bytes / 64, 1);
}

// True means the output overran the cap. False proves nothing about the size: cut-off or corrupt
// data and a failed allocation give it too.
bool GzipPrefixDecodesPast(std::string_view prefix, std::size_t max_decoded_bytes) {
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  // Uninitialised: only the pages written are ever taken from the system.
  std::unique_ptr<char[]> out(new char[max_decoded_bytes]);
  std::size_t written = 0;
  std::string why;
  while (StartsAMember(prefix)) {
    std::size_t header = 0;
    if (!ReadHeader(prefix, &header, &why)) return false;
    prefix.remove_prefix(header);
    // Members are decoded one after another into the same room: only their
    // lengths add up.
    std::size_t read = 0, decoded = 0;
    libdeflate_result result = libdeflate_deflate_decompress_ex(
        decompressor.get(), prefix.data(), prefix.size(), out.get(), max_decoded_bytes - written, &read, &decoded);
    // The room offered is what earlier members left of the cap: with a cap of 100 and 60 bytes
    // written, a second member of 41 bytes ends here.
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return true;
    if (result != LIBDEFLATE_SUCCESS || prefix.size() - read < kTrailerBytes) return false;
    written += decoded;
    // The trailer is skipped unchecked, since only sizes count here.
    prefix.remove_prefix(read + kTrailerBytes);
  }
  return false;
}

// On failure `out` is not cleared and may hold partial output; `why` is set for kCorrupt but not
// for kTooLarge.
GunzipResult Gunzip(std::string_view compressed, std::size_t max_decoded_bytes, std::string* out, std::string* why) {
  out->clear();
  if (compressed.empty()) return GunzipResult::kOk;
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) {
    *why = "out of memory";
    return GunzipResult::kCorrupt;
  }
  // The last member's length (mod 2^32) ends the body: the whole length for
  // the usual single member. Only a first guess at the room needed, bounded
  // by what so many compressed bytes can hold: the decoding itself decides.
  std::size_t guess = 0;
  if (compressed.size() >= kTrailerBytes) {
    guess = Le32(reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size() - 4));
  }
  // A false length cannot claim much memory: 100 compressed bytes get at most 103,200 bytes of
  // room, whatever their last four say.
  guess = std::min({guess, max_decoded_bytes, compressed.size() * kMostBytesPerInputByte});
  out->resize(guess);

  std::size_t written = 0;
  std::string_view rest = compressed;
  do {
    std::size_t header = 0;
    if (!ReadHeader(rest, &header, why)) return GunzipResult::kCorrupt;
    rest.remove_prefix(header);
    std::size_t read = 0, decoded = 0;
    // Each retry starts the member afresh at `written`, and resizing keeps the members before it.
    // From a guess of 0 with a cap of 200,000, the room goes to 65,536, 131,072 and 200,000.
    while (true) {
      libdeflate_result result = libdeflate_deflate_decompress_ex(
          decompressor.get(), rest.data(), rest.size(), out->data() + written, out->size() - written, &read, &decoded);
      if (result == LIBDEFLATE_SUCCESS) break;
      if (result != LIBDEFLATE_INSUFFICIENT_SPACE) {
        *why = "corrupt or cut-short deflate data";
        return GunzipResult::kCorrupt;
      }
      // Tested before growing: at the cap the resize below would change nothing and the loop would
      // not end.
      if (out->size() == max_decoded_bytes) return GunzipResult::kTooLarge;
      // The guess was short: decode this member again with twice the room.
      // At most twice the cap is ever decoded.
      out->resize(std::min(max_decoded_bytes, std::max(out->size() * 2, written + kLeastGrowth)));
    }
    rest.remove_prefix(read);
    if (rest.size() < kTrailerBytes) {
      *why = "gzip trailer cut short";
      return GunzipResult::kCorrupt;
    }
    const auto* trailer = reinterpret_cast<const unsigned char*>(rest.data());
    // Covers this member's bytes alone, so it must come before `written` moves on.
    if (Le32(trailer) != libdeflate_crc32(0, out->data() + written, decoded)) {
      *why = "gzip CRC-32 mismatch";
      return GunzipResult::kCorrupt;
    }
    // The stored length is modulo 2^32, hence the narrowing cast.
    if (Le32(trailer + 4) != static_cast<uint32_t>(decoded)) {
      *why = "gzip length mismatch";
      return GunzipResult::kCorrupt;
    }
    rest.remove_prefix(kTrailerBytes);
    written += decoded;
    if (!rest.empty() && !StartsAMember(rest)) {
      *why = "data after the end of the gzip data";
      return GunzipResult::kCorrupt;
    }
  } while (!rest.empty());
  out->resize(written);
  // Let go of room that a wrong guess left unused.
  if (out->capacity() - written > written / 4 + kLeastGrowth) out->shrink_to_fit();
  return GunzipResult::kOk;
}

}  // namespace http
