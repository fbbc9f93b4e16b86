// The gzip decoder on data made by zlib, then damaged shape by shape.

#include "http/gzip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

namespace http {
namespace {

// A header without optional fields: magic, deflate, no flags, no time,
// no extra flags, unknown system.
const std::string kPlainHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);

// Puts the low byte first, the order gzip uses for both trailer fields: 0x01020304 becomes the
// bytes 04 03 02 01.
std::string Le32(uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

// Compresses in a single call and returns bare deflate data, so that Member can put any header in
// front and its own trailer behind.
std::string RawDeflate(const std::string& text) {
  z_stream stream{};
  // Negative window bits: raw deflate, no wrapper.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound depends on the stream's settings, so it is asked for after deflateInit2. A buffer
  // this large lets one deflate call with Z_FINISH reach Z_STREAM_END, which the check below
  // requires.
  std::string out(deflateBound(&stream, text.size()), '\0');
  // zlib declares next_in without const by default, though deflate only reads from it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // The bound is usually more than was written. Left in place, the spare zero bytes would sit
  // between the deflate data and the trailer.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The same CRC-32 serves twice: over the uncompressed text for a member's trailer, and over the
// header bytes for the header CRC.
uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// One gzip member holding `text` behind `header`.
std::string Member(const std::string& text, const std::string& header = kPlainHeader) {
  // The trailer is always eight bytes, CRC first and then the length of the uncompressed text. The
  // tests below count back from the end to damage either field: the CRC starts at size - 8, the
  // length at size - 4.
  return header + RawDeflate(text) + Le32(Crc(text)) + Le32(static_cast<uint32_t>(text.size()));
}

// `header` with its CRC-16 appended (the FHCRC flag must be set in it).
std::string WithHeaderCrc(const std::string& header) {
  // The header CRC is the low half of the CRC-32, low byte first: 0x12345678 would append 78 56.
  uint32_t crc = Crc(header);
  return header + static_cast<char>(crc & 0xff) + static_cast<char>((crc >> 8) & 0xff);
}

// Works on its own copy, so one good member can be damaged in many rows. `at` must be below the
// size.
std::string WithByte(std::string bytes, size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

struct Outcome {
  GunzipResult result;
  std::string text;  // the decoded text, or why it failed
};

// The default cap, 1 MiB, is far above the texts of the tests that use it (about 5000 bytes at
// most), so there a failure comes from the format and not from the cap.
Outcome Decode(const std::string& compressed, size_t cap = 1 << 20) {
  std::string out, why;
  GunzipResult result = Gunzip(compressed, cap, &out, &why);
  return {result, result == GunzipResult::kOk ? out : why};
}

TEST(GunzipTest, ReadsWhatTheFormatAllows) {
  const std::string text = "<p>" + std::string(5000, 'a') + "</p>";
  const std::string a = Member("first "), b = Member("second");
  // The flags byte 0x1c is 0x04 + 0x08 + 0x10. The row using it appends the fields in the order
  // the format fixes: a two-byte length of 3 with "xyz", then the name and the comment, each ended
  // by a zero byte. The explicit length 10 is needed because a string built from the literal alone
  // would stop at its first zero byte.
  const std::string flags_header("\x1f\x8b\x08\x1c\x00\x00\x00\x00\x00\xff", 10);  // extra, name, comment
  const std::string crc_header("\x1f\x8b\x08\x02\x00\x00\x00\x00\x00\xff", 10);
  struct Case {
    const char* name;
    std::string compressed;
    std::string want;
  } cases[] = {
      {"one member", Member(text), text},
      {"nothing at all", "", ""},
      {"an empty member", Member(""), ""},
      {"concatenated members", a + b, "first second"},
      {"a member after an empty one", Member("") + b, "second"},
      {"extra field, name and comment",
       Member(text, flags_header + std::string("\x03\x00xyz", 5) + "page.html" + '\0' + "a comment" + '\0'), text},
      {"header CRC", Member(text, WithHeaderCrc(crc_header)), text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = Decode(c.compressed);
    // On failure the outcome's text holds the decoder's reason, so printing it explains the
    // mismatch.
    EXPECT_EQ(outcome.result, GunzipResult::kOk) << outcome.text;
    EXPECT_EQ(outcome.text, c.want);
  }
}

// Rows spoil a valid member in one place, or build a bad one, and pin the reason given. Offsets
// follow from the ten-byte header: byte 2 is the method, 3 the flags, and 10 the first deflate
// byte, where 0xff selects a block type that deflate reserves.
TEST(GunzipTest, CorruptShapesSayWhatIsWrong) {
  const std::string text = "<html>" + std::string(3000, 'x') + "</html>";
  const std::string good = Member(text);
  // The text is 3013 bytes, 0x0bc5, so the byte at size_at is 0xc5. Adding one claims 3014 bytes,
  // and setting it to 0 claims 2816; either must be reported as a length mismatch.
  const size_t crc_at = good.size() - 8, size_at = good.size() - 4;
  const std::string crc_header("\x1f\x8b\x08\x02\x00\x00\x00\x00\x00\xff", 10);
  struct Case {
    const char* name;
    std::string compressed;
    std::string why;
  } cases[] = {
      {"plain text", "<html>not compressed</html>", "not gzip data"},
      {"bad magic", WithByte(good, 1, '\x8c'), "not gzip data"},
      {"one byte", good.substr(0, 1), "not gzip data"},
      {"header cut short", good.substr(0, 6), "gzip header cut short"},
      {"unknown method", WithByte(good, 2, 7), "unknown gzip compression method 7"},
      {"reserved flags", WithByte(good, 3, '\x20'), "reserved gzip header flags set"},
      {"name never ends", kPlainHeader.substr(0, 3) + '\x08' + kPlainHeader.substr(4) + "page.html",
       "gzip header cut short"},
      // XLEN 255, then two bytes of the field.
      {"extra field longer than the data",
       kPlainHeader.substr(0, 3) + '\x04' + kPlainHeader.substr(4) + std::string("\xff\x00xy", 4),
       "gzip header cut short"},
      {"bad header CRC", Member(text, crc_header + std::string("\x00\x00", 2)), "gzip header CRC mismatch"},
      {"bad CRC", WithByte(good, crc_at, static_cast<char>(good[crc_at] ^ 1)), "gzip CRC-32 mismatch"},
      {"bad size", WithByte(good, size_at, static_cast<char>(good[size_at] + 1)), "gzip length mismatch"},
      {"cut in the deflate data", good.substr(0, good.size() / 2), "corrupt or cut-short deflate data"},
      {"cut in the trailer", good.substr(0, good.size() - 3), "gzip trailer cut short"},
      {"trailer missing", good.substr(0, good.size() - 8), "gzip trailer cut short"},
      {"damaged deflate data", WithByte(good, 10, '\xff'), "corrupt or cut-short deflate data"},
      {"trailing garbage", good + "garbage", "data after the end of the gzip data"},
      {"trailing zeros", good + std::string(4, '\0'), "data after the end of the gzip data"},
      {"second member cut short", good + good.substr(0, 20), "corrupt or cut-short deflate data"},
      {"second member damaged", good + WithByte(good, crc_at, 0), "gzip CRC-32 mismatch"},
      {"first member's length wrong", WithByte(good, size_at, 0) + good, "gzip length mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = Decode(c.compressed);
    EXPECT_EQ(outcome.result, GunzipResult::kCorrupt);
    // Compares the whole message, so rewording one in the decoder means changing its rows here.
    EXPECT_EQ(outcome.text, c.why);
  }
}

TEST(GunzipTest, StopsAtTheCapWhateverTheLengthFieldSays) {
  const size_t cap = 100000;
  const std::string fits(cap, 'f'), over(cap + 1, 'o');
  // 8 MiB is about 84 times the cap.
  const std::string bomb_text(8 << 20, 'b');  // a few kilobytes compressed
  const std::string bomb = Member(bomb_text);
  // Rewrites only the last four bytes, leaving data and CRC intact, so the length field is the one
  // thing that lies. For a bomb the cap must win over the mismatch; for "tiny" the huge claim
  // alone must not count as too large.
  auto with_length = [](std::string member, uint32_t length) {
    return member.replace(member.size() - 4, 4, Le32(length));
  };
  struct Case {
    const char* name;
    std::string compressed;
    GunzipResult want;
  } cases[] = {
      {"exactly the cap", Member(fits), GunzipResult::kOk},
      {"one byte over", Member(over), GunzipResult::kTooLarge},
      {"a bomb", bomb, GunzipResult::kTooLarge},
      {"a bomb claiming to be small", with_length(bomb, 10), GunzipResult::kTooLarge},
      {"a bomb claiming nothing", with_length(bomb, 0), GunzipResult::kTooLarge},
      {"members that add up to more", Member(std::string(cap / 2, 'a')) + Member(std::string(cap / 2 + 1, 'b')),
       GunzipResult::kTooLarge},
      {"members that add up to the cap", Member(std::string(cap / 2, 'a')) + Member(std::string(cap / 2, 'b')),
       GunzipResult::kOk},
      {"a small body claiming to be huge", with_length(Member("tiny"), 0xffffffff), GunzipResult::kCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out, why;
    // Calls Gunzip directly instead of through Decode, because the capacity of `out` itself is
    // checked below.
    EXPECT_EQ(Gunzip(c.compressed, cap, &out, &why), c.want) << why;
    if (c.want == GunzipResult::kOk) {
      // Both rows that succeed decode to exactly the cap: 100000 bytes at once, or 50000 + 50000.
      EXPECT_EQ(out.size(), cap);
    }
    // Room a wrong length field asked for is given back.
    EXPECT_LE(out.capacity(), 2 * cap);
  }
  // A lying length field costs the room, never more than the data can hold.
  std::string out, why;
  ASSERT_EQ(Gunzip(with_length(Member("tiny"), 0xffffffff), 64 << 20, &out, &why), GunzipResult::kCorrupt);
  // Deflate expands at most about 1032 times and this member is under 64 bytes, so the room stays
  // below 66048 bytes although the field claims 4 GiB and the cap would allow 64 MiB.
  EXPECT_LE(out.capacity(), 64u * 1032);
}

// The start of a body still arriving: too large already, or not yet known.
TEST(GzipPrefixTest, TellsABodyTooLargeBeforeItEnds) {
  const size_t cap = 100000;
  // The first 40 bytes hold a ten-byte header and 30 of data, which can decode to at most 30 *
  // 1032 = 30960 bytes, under the cap. A quarter of the member already decodes to far more than
  // it.
  const std::string bomb = Member(std::string(8 << 20, 'b'));
  const std::string fits = Member(std::string(cap, 'f'));
  const std::string over = Member(std::string(cap + 1, 'o'));
  // Two of these make exactly 100000 bytes, which is not past the cap; any output from a third
  // tips it over.
  const std::string half = Member(std::string(cap / 2, 'h'));
  struct Case {
    const char* name;
    std::string prefix;
    bool too_large;
  } cases[] = {
      {"the start of a bomb", bomb.substr(0, bomb.size() / 4), true},
      {"a bomb's first bytes only", bomb.substr(0, 40), false},
      {"a whole body at the cap", fits, false},
      {"a whole body over it", over, true},
      {"the cap reached, its trailer still missing", over.substr(0, over.size() - 8), true},
      {"half the cap, cut short", half.substr(0, half.size() / 2), false},
      {"two members past the cap", half + half + half.substr(0, half.size() / 2 + 20), true},
      {"two members at the cap", half + half, false},
      {"not gzip", std::string(cap * 2, 'x'), false},
      {"a damaged header", WithByte(bomb, 2, 7), false},
      {"nothing yet", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // False means only "not shown to be too large": it covers bodies that fit, that are still too
    // short to tell, and that are damaged.
    EXPECT_EQ(GzipPrefixDecodesPast(c.prefix, cap), c.too_large);
  }
  EXPECT_EQ(FirstGzipPrefixCheck(size_t{64} << 20), size_t{1} << 20);
}

// Identity entries drop out on either side of gzip, with or without a space after the comma, while
// a second gzip or an unknown coding makes the whole value unsupported.
TEST(GunzipTest, ContentCodings) {
  struct Case {
    const char* value;
    ContentCoding want;
  } cases[] = {
      {"", ContentCoding::kIdentity},
      {"identity", ContentCoding::kIdentity},
      {"gzip", ContentCoding::kGzip},
      {"GZip", ContentCoding::kGzip},
      {"x-gzip", ContentCoding::kGzip},
      {"identity, gzip", ContentCoding::kGzip},
      {"gzip,identity", ContentCoding::kGzip},
      {"gzip, gzip", ContentCoding::kUnsupported},
      {"br", ContentCoding::kUnsupported},
      {"deflate", ContentCoding::kUnsupported},
      {"gzip, br", ContentCoding::kUnsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(ContentCodingOf(c.value), c.want) << c.value;
}

}  // namespace
}  // namespace http
