#include "html/tokenizer.h"

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "html/attribute_names.h"
#include "html/char_ref.h"
#include "html/token_text.h"

// The whole input is at hand, so each call of Next() reads one token from
// start to end: the standard's states inside a tag, comment or doctype are
// places in the code below, and only the text states (data, RCDATA, RAWTEXT,
// script data, PLAINTEXT, CDATA section) persist between calls. Text runs
// stop before every '<' in the data state, so that the tree builder has seen
// everything before a markup declaration when the tokenizer asks whether
// CDATA is allowed there.
//
// CR and CR LF read as LF: in text they are appended as LF, and in markup a
// CR is whitespace wherever LF is (a following LF is then skipped as more
// whitespace, which changes nothing in any of those states).

namespace html {
namespace {

// Byte classes for the scanning loops: each bit is the set of bytes that
// stops one loop.
enum : uint32_t {
  kStopData = 1u << 0,            // < & CR NUL
  kStopRawtext = 1u << 1,         // < CR NUL
  kStopNormalize = 1u << 2,       // CR NUL
  kStopTagName = 1u << 3,         // whitespace / > NUL A-Z
  kStopAttributeName = 1u << 4,   // whitespace / > = NUL A-Z
  kStopDoubleQuoted = 1u << 5,    // " & CR NUL
  kStopSingleQuoted = 1u << 6,    // ' & CR NUL
  kStopUnquoted = 1u << 7,        // whitespace & > NUL
  kStopComment = 1u << 8,         // < - CR NUL
  kStopBogusComment = 1u << 9,    // > CR NUL
  kStopDoctypeName = 1u << 10,    // whitespace > NUL A-Z
  kStopDoctypeDouble = 1u << 11,  // " > CR NUL
  kStopDoctypeSingle = 1u << 12,  // ' > CR NUL
  kStopCdata = 1u << 13,          // ] CR NUL
  kStopDashOrLess = 1u << 14,     // - <
  kWhitespace = 1u << 15,         // TAB LF FF CR SPACE
  kAlpha = 1u << 16,              // A-Z a-z
  kUpper = 1u << 17,              // A-Z
  kTargetChar = 1u << 18,         // A-Z a-z 0-9 - _ (a processing instruction's target)
};

constexpr std::array<uint32_t, 256> MakeClasses() {
  std::array<uint32_t, 256> t{};
  auto add = [&t](std::string_view bytes, uint32_t bits) {
    for (char c : bytes) t[static_cast<unsigned char>(c)] |= bits;
  };
  using namespace std::string_view_literals;
  const std::string_view cr_nul = "\r\0"sv;
  const std::string_view space = "\t\n\f\r "sv;
  const uint32_t upper_stops = kStopTagName | kStopAttributeName | kStopDoctypeName;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kAlpha | kUpper | upper_stops;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kAlpha;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kTargetChar;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kTargetChar;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kTargetChar;
  add("-_", kTargetChar);
  add(space, kWhitespace | kStopTagName | kStopAttributeName | kStopUnquoted | kStopDoctypeName);
  add(cr_nul, kStopData | kStopRawtext | kStopNormalize | kStopDoubleQuoted | kStopSingleQuoted | kStopComment |
                  kStopBogusComment | kStopDoctypeDouble | kStopDoctypeSingle | kStopCdata);
  add("\0"sv, kStopTagName | kStopAttributeName | kStopUnquoted | kStopDoctypeName);
  add("<", kStopData | kStopRawtext | kStopComment | kStopDashOrLess);
  add("&", kStopData | kStopDoubleQuoted | kStopSingleQuoted | kStopUnquoted);
  add("/", kStopTagName | kStopAttributeName);
  add(">", kStopTagName | kStopAttributeName | kStopUnquoted | kStopBogusComment | kStopDoctypeName |
               kStopDoctypeDouble | kStopDoctypeSingle);
  add("=", kStopAttributeName);
  add("\"", kStopDoubleQuoted | kStopDoctypeDouble);
  add("'", kStopSingleQuoted | kStopDoctypeSingle);
  add("-", kStopComment | kStopDashOrLess);
  add("]", kStopCdata);
  return t;
}

constexpr std::array<uint32_t, 256> kClasses = MakeClasses();

inline bool Is(char c, uint32_t bits) { return (kClasses[static_cast<unsigned char>(c)] & bits) != 0; }

// The first byte in [p, end) of a class in `bits`, or end.
inline const char* Scan(const char* p, const char* end, uint32_t bits) {
  while (end - p >= 4) {
    if (Is(p[0], bits)) return p;
    if (Is(p[1], bits)) return p + 1;
    if (Is(p[2], bits)) return p + 2;
    if (Is(p[3], bits)) return p + 3;
    p += 4;
  }
  while (p != end && !Is(*p, bits)) ++p;
  return p;
}

// Scan for a class of at most four bytes, the text loops' case: sixteen
// bytes at a time where SSE2 is at hand (always on x86-64), then Scan.
struct StopBytes {
  uint32_t bits;
  char a, b, c, d;
};
constexpr StopBytes kDataStops{kStopData, '<', '&', '\r', '\0'};
constexpr StopBytes kRawtextStops{kStopRawtext, '<', '\r', '\0', '\0'};
constexpr StopBytes kNormalizeStops{kStopNormalize, '\r', '\0', '\0', '\0'};
constexpr StopBytes kDoubleQuotedStops{kStopDoubleQuoted, '"', '&', '\r', '\0'};
constexpr StopBytes kSingleQuotedStops{kStopSingleQuoted, '\'', '&', '\r', '\0'};
constexpr StopBytes kCommentStops{kStopComment, '<', '-', '\r', '\0'};
constexpr StopBytes kCdataStops{kStopCdata, ']', '\r', '\0', '\0'};
constexpr StopBytes kDashOrLessStops{kStopDashOrLess, '-', '<', '-', '<'};

inline const char* ScanText(const char* p, const char* end, const StopBytes& stops) {
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(stops.a);
  const __m128i b = _mm_set1_epi8(stops.b);
  const __m128i c = _mm_set1_epi8(stops.c);
  const __m128i d = _mm_set1_epi8(stops.d);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(x, b)),
                                      _mm_or_si128(_mm_cmpeq_epi8(x, c), _mm_cmpeq_epi8(x, d)));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  return Scan(p, end, stops.bits);
}

inline const char* SkipWhitespace(const char* p, const char* end) {
  while (p != end && Is(*p, kWhitespace)) ++p;
  return p;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool StartsWith(const char* p, const char* end, std::string_view word) {
  return static_cast<size_t>(end - p) >= word.size() && std::memcmp(p, word.data(), word.size()) == 0;
}

// `word` is lower case.
bool StartsWithIgnoreCase(const char* p, const char* end, std::string_view word) {
  if (static_cast<size_t>(end - p) < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = p[i];
    if (Is(c, kUpper)) c = static_cast<char>(c | 0x20);
    if (c != word[i]) return false;
  }
  return true;
}

// Letters from p on, then a byte that ends a tag name; true when the letters
// spell `word` (lower case) in any case.
bool TagNameAt(const char* p, const char* end, std::string_view word) {
  if (static_cast<size_t>(end - p) <= word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (!Is(p[i], kAlpha) || static_cast<char>(p[i] | 0x20) != word[i]) return false;
  }
  const char next = p[word.size()];
  return Is(next, kWhitespace) || next == '/' || next == '>';
}

// Past the letters that start at p.
const char* SkipLetters(const char* p, const char* end) {
  while (p != end && Is(*p, kAlpha)) ++p;
  return p;
}

}  // namespace

class Tokenizer::Impl {
 public:
  explicit Impl(std::string_view input) : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}

  const Token& Next();

  void SetState(State state) { mode_ = state; }
  void SetCdataAllowed(bool allowed) { cdata_allowed_ = allowed; }
  void SetLastStartTag(std::string_view name) {
    last_start_tag_copy_.assign(name);
    for (char& c : last_start_tag_copy_) {
      if (Is(c, kUpper)) c = static_cast<char>(c | 0x20);
    }
    last_start_tag_ = last_start_tag_copy_;
  }

 private:
  // What reading "<..." in the data state gave.
  enum class Markup { kToken, kNothing, kText };

  bool DataToken();
  bool RcdataToken(bool references);
  bool ScriptDataToken();
  bool PlaintextToken();
  bool CdataToken();

  Markup TagOpen();
  Markup MarkupDeclaration();
  bool Tag(bool end_tag);
  bool AttributeName();
  bool QuotedValue(char quote, const StopBytes& stops);
  void Comment();
  void BogusComment();
  bool TextUpToGreaterThan();
  Markup ProcessingInstruction();
  void Doctype();
  bool DoctypeIdentifier(bool system);
  void BogusDoctype();

  bool AppropriateEndTagAt(const char* p) const;
  const char* ScriptDataEnd(const char* p) const;

  void AppendNewline();
  void AppendCharRef(bool in_attribute);
  void AppendNormalized(const char* p, const char* end);
  const char* NulRunEnd() const;

  bool EmitCharacters(std::string_view data) {
    token_.type = TokenType::kCharacter;
    token_.data = data;
    return true;
  }
  bool EmitEndOfFile() {
    p_ = end_;
    ClearToken();
    return true;
  }
  // Field by field: assigning a fresh Token compiles to a block fill that
  // costs more than the rest of a short token.
  void ClearToken() {
    token_.type = TokenType::kEndOfFile;
    token_.name = {};
    token_.data = {};
    token_.attributes = {};
    token_.self_closing = false;
    token_.force_quirks = false;
    token_.has_name = false;
    token_.has_public_id = false;
    token_.has_system_id = false;
    token_.processing_instruction = false;
    token_.public_id = {};
    token_.system_id = {};
  }
  void EmitComment() {
    token_.type = TokenType::kComment;
    token_.data = text_.View();
  }
  bool EmitTag() {
    names_.RemoveRepeats(attributes_);
    token_.attributes = attributes_;
    if (token_.type == TokenType::kStartTag) {
      // A view of the input stays valid; a name the tokenizer copied must be
      // copied again to outlive this token.
      const std::less<> before;
      if (!before(token_.name.data(), begin_) && before(token_.name.data(), end_)) {
        last_start_tag_ = token_.name;
      } else {
        SetLastStartTag(token_.name);
      }
    }
    return true;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  State mode_ = State::kData;
  bool cdata_allowed_ = false;
  std::string_view last_start_tag_;  // lower case; empty: none yet
  std::string last_start_tag_copy_;

  Token token_;
  TextBuilder text_;
  StringStore store_;
  std::vector<TokenAttribute> attributes_;
  AttributeNames names_;
};

const Token& Tokenizer::Impl::Next() {
  ClearToken();
  store_.Reset();
  attributes_.clear();
  names_.Forget();
  for (;;) {
    if (p_ == end_) {
      EmitEndOfFile();
      return token_;
    }
    bool emitted = false;
    switch (mode_) {
      case State::kData:
        emitted = DataToken();
        break;
      case State::kRcdata:
        emitted = RcdataToken(true);
        break;
      case State::kRawtext:
        emitted = RcdataToken(false);
        break;
      case State::kScriptData:
        emitted = ScriptDataToken();
        break;
      case State::kPlaintext:
        emitted = PlaintextToken();
        break;
      case State::kCdataSection:
        emitted = CdataToken();
        break;
    }
    if (emitted) return token_;
  }
}

// ---- Text states -----------------------------------------------------------

bool Tokenizer::Impl::DataToken() {
  text_.Reset();
  if (*p_ == '<') {
    switch (TagOpen()) {
      case Markup::kToken:
        return true;
      case Markup::kNothing:
        return false;
      case Markup::kText:
        text_.AppendInput(p_++, 1);
        break;
    }
  } else if (*p_ == '\0') {
    // NUL stays as it is here, in a token of its own: the tree builder
    // decides what becomes of it.
    const char* nul_end = NulRunEnd();
    EmitCharacters({p_, static_cast<size_t>(nul_end - p_)});
    p_ = nul_end;
    return true;
  }
  for (;;) {
    const char* stop = ScanText(p_, end_, kDataStops);
    text_.AppendInput(p_, stop - p_);
    p_ = stop;
    if (p_ == end_ || *p_ == '<' || *p_ == '\0') break;
    if (*p_ == '\r') {
      AppendNewline();
    } else {
      AppendCharRef(false);
    }
  }
  return EmitCharacters(text_.View());
}

bool Tokenizer::Impl::RcdataToken(bool references) {
  if (*p_ == '<' && AppropriateEndTagAt(p_)) {
    p_ += 2;
    return Tag(true);
  }
  text_.Reset();
  const StopBytes& stops = references ? kDataStops : kRawtextStops;
  for (;;) {
    const char* stop = ScanText(p_, end_, stops);
    text_.AppendInput(p_, stop - p_);
    p_ = stop;
    if (p_ == end_) break;
    switch (*p_) {
      case '<':
        if (AppropriateEndTagAt(p_)) return EmitCharacters(text_.View());
        text_.AppendInput(p_++, 1);
        break;
      case '&':
        AppendCharRef(false);
        break;
      case '\r':
        AppendNewline();
        break;
      default:  // NUL
        text_.AppendOther(kReplacement);
        ++p_;
        break;
    }
  }
  return EmitCharacters(text_.View());
}

bool Tokenizer::Impl::ScriptDataToken() {
  if (*p_ == '<' && AppropriateEndTagAt(p_)) {
    p_ += 2;
    return Tag(true);
  }
  // Script text is the input itself (NUL as U+FFFD, CR LF as LF); the
  // escape states only decide which "</script" ends it.
  const char* stop = ScriptDataEnd(p_);
  text_.Reset();
  AppendNormalized(p_, stop);
  p_ = stop;
  return EmitCharacters(text_.View());
}

bool Tokenizer::Impl::PlaintextToken() {
  text_.Reset();
  AppendNormalized(p_, end_);
  p_ = end_;
  return EmitCharacters(text_.View());
}

bool Tokenizer::Impl::CdataToken() {
  if (*p_ == '\0') {  // kept, but alone, as in the data state
    const char* nul_end = NulRunEnd();
    EmitCharacters({p_, static_cast<size_t>(nul_end - p_)});
    p_ = nul_end;
    return true;
  }
  text_.Reset();
  for (;;) {
    const char* stop = ScanText(p_, end_, kCdataStops);
    text_.AppendInput(p_, stop - p_);
    p_ = stop;
    if (p_ == end_ || *p_ == '\0') break;
    if (*p_ == '\r') {
      AppendNewline();
    } else if (StartsWith(p_, end_, "]]>")) {
      p_ += 3;
      mode_ = State::kData;
      break;
    } else {
      text_.AppendInput(p_++, 1);
    }
  }
  if (text_.empty()) return false;
  return EmitCharacters(text_.View());
}

// Where the text that starts at p in the script data state ends: at the
// "</" of an appropriate end tag that is not inside a double-escaped part,
// or at the end of the input. Follows the script data states (escaped and
// double-escaped, with their dash and less-than states) without emitting:
// every byte they read is text.
const char* Tokenizer::Impl::ScriptDataEnd(const char* p) const {
  enum class S {
    kData,
    kEscaped,
    kEscapedDash,
    kEscapedDashDash,
    kEscapedLess,  // at the '<'
    kDoubleEscaped,
    kDoubleEscapedDash,
    kDoubleEscapedDashDash,
    kDoubleEscapedLess,  // after the '<'
  };
  S s = S::kData;
  for (;;) {
    switch (s) {
      case S::kData: {
        p = static_cast<const char*>(std::memchr(p, '<', end_ - p));
        if (p == nullptr) return end_;
        if (AppropriateEndTagAt(p)) return p;
        if (StartsWith(p, end_, "<!--")) {
          p += 4;
          s = S::kEscapedDashDash;
        } else {
          ++p;
        }
        break;
      }
      case S::kEscaped:
        p = ScanText(p, end_, kDashOrLessStops);
        if (p == end_) return end_;
        if (*p == '-') {
          ++p;
          s = S::kEscapedDash;
        } else {
          s = S::kEscapedLess;
        }
        break;
      case S::kEscapedDash:
      case S::kEscapedDashDash:
        if (p == end_) return end_;
        if (*p == '-') {
          ++p;
          s = S::kEscapedDashDash;
        } else if (*p == '<') {
          s = S::kEscapedLess;
        } else {
          if (*p == '>' && s == S::kEscapedDashDash) {
            s = S::kData;
          } else {
            s = S::kEscaped;
          }
          ++p;
        }
        break;
      case S::kEscapedLess: {
        if (AppropriateEndTagAt(p)) return p;
        ++p;
        s = S::kEscaped;
        if (p == end_) return end_;
        if (*p == '/') {
          ++p;  // "</" and no appropriate end tag: text
        } else if (Is(*p, kAlpha)) {
          const char* letters_end = SkipLetters(p, end_);
          if (TagNameAt(p, end_, "script") && letters_end - p == 6) {
            s = S::kDoubleEscaped;
            p = letters_end + 1;
          } else {
            p = letters_end;
          }
        }
        break;
      }
      case S::kDoubleEscaped:
        p = ScanText(p, end_, kDashOrLessStops);
        if (p == end_) return end_;
        s = *p == '-' ? S::kDoubleEscapedDash : S::kDoubleEscapedLess;
        ++p;
        break;
      case S::kDoubleEscapedDash:
      case S::kDoubleEscapedDashDash:
        if (p == end_) return end_;
        if (*p == '-') {
          s = S::kDoubleEscapedDashDash;
        } else if (*p == '<') {
          s = S::kDoubleEscapedLess;
        } else if (*p == '>' && s == S::kDoubleEscapedDashDash) {
          s = S::kData;
        } else {
          s = S::kDoubleEscaped;
        }
        ++p;
        break;
      case S::kDoubleEscapedLess:
        s = S::kDoubleEscaped;
        if (p != end_ && *p == '/') {
          ++p;
          const char* letters_end = SkipLetters(p, end_);
          if (TagNameAt(p, end_, "script") && letters_end - p == 6) {
            s = S::kEscaped;
            p = letters_end + 1;
          } else {
            p = letters_end;
          }
        }
        break;
    }
  }
}

// "</" + the last start tag's name + whitespace, '/' or '>'.
bool Tokenizer::Impl::AppropriateEndTagAt(const char* p) const {
  if (last_start_tag_.empty() || end_ - p < 2 || p[1] != '/') return false;
  return TagNameAt(p + 2, end_, last_start_tag_);
}

// ---- Markup ----------------------------------------------------------------

// At a '<' in the data state.
Tokenizer::Impl::Markup Tokenizer::Impl::TagOpen() {
  const char* next = p_ + 1;
  if (next == end_) return Markup::kText;
  if (Is(*next, kAlpha)) {
    p_ = next;
    Tag(false);
    return Markup::kToken;
  }
  switch (*next) {
    case '!':
      p_ = next + 1;
      return MarkupDeclaration();
    case '/': {
      const char* after = next + 1;
      if (after == end_) return Markup::kText;  // "</" at the end is text
      if (Is(*after, kAlpha)) {
        p_ = after;
        Tag(true);
        return Markup::kToken;
      }
      if (*after == '>') {  // "</>" is dropped
        p_ = after + 1;
        return Markup::kNothing;
      }
      p_ = after;
      BogusComment();
      return Markup::kToken;
    }
    case '?':
      p_ = next;
      return ProcessingInstruction();
    default:
      return Markup::kText;
  }
}

// After "<!".
Tokenizer::Impl::Markup Tokenizer::Impl::MarkupDeclaration() {
  if (StartsWith(p_, end_, "--")) {
    p_ += 2;
    Comment();
  } else if (StartsWithIgnoreCase(p_, end_, "doctype")) {
    p_ += 7;
    Doctype();
  } else if (cdata_allowed_ && StartsWith(p_, end_, "[CDATA[")) {
    p_ += 7;
    mode_ = State::kCdataSection;
    return Markup::kNothing;
  } else {
    BogusComment();
  }
  return Markup::kToken;
}

// At the first letter of the tag name. Emits the tag, or the end of file
// when the input ends inside it. Always returns true.
bool Tokenizer::Impl::Tag(bool end_tag) {
  mode_ = State::kData;
  token_.type = end_tag ? TokenType::kEndTag : TokenType::kStartTag;
  text_.Reset();
  for (;;) {
    const char* stop = Scan(p_, end_, kStopTagName);
    text_.AppendInput(p_, stop - p_);
    p_ = stop;
    if (p_ == end_) return EmitEndOfFile();
    if (Is(*p_, kUpper)) {
      text_.AppendOther(static_cast<char>(*p_++ | 0x20));
    } else if (*p_ == '\0') {
      text_.AppendOther(kReplacement);
      ++p_;
    } else {
      break;
    }
  }
  token_.name = text_.Finish(store_);

  enum class S { kBeforeAttributeName, kAfterAttributeName, kBeforeAttributeValue, kAfterValue, kSelfClosing };
  S s;
  if (*p_ == '>') {
    ++p_;
    return EmitTag();
  }
  s = *p_ == '/' ? S::kSelfClosing : S::kBeforeAttributeName;
  ++p_;
  for (;;) {
    switch (s) {
      case S::kBeforeAttributeName:
        p_ = SkipWhitespace(p_, end_);
        if (p_ == end_ || *p_ == '/' || *p_ == '>') {
          s = S::kAfterAttributeName;
          break;
        }
        if (!AttributeName()) return EmitEndOfFile();
        s = S::kAfterAttributeName;
        break;
      case S::kAfterAttributeName:
        p_ = SkipWhitespace(p_, end_);
        if (p_ == end_) return EmitEndOfFile();
        switch (*p_) {
          case '/':
            ++p_;
            s = S::kSelfClosing;
            break;
          case '=':
            ++p_;
            s = S::kBeforeAttributeValue;
            break;
          case '>':
            ++p_;
            return EmitTag();
          default:
            if (!AttributeName()) return EmitEndOfFile();
            break;
        }
        break;
      case S::kBeforeAttributeValue: {
        p_ = SkipWhitespace(p_, end_);
        if (p_ != end_ && (*p_ == '"' || *p_ == '\'')) {
          const char quote = *p_++;
          if (!QuotedValue(quote, quote == '"' ? kDoubleQuotedStops : kSingleQuotedStops)) return EmitEndOfFile();
          s = S::kAfterValue;
          break;
        }
        // Unquoted.
        text_.Reset();
        for (;;) {
          const char* stop = Scan(p_, end_, kStopUnquoted);
          text_.AppendInput(p_, stop - p_);
          p_ = stop;
          if (p_ == end_) return EmitEndOfFile();
          if (*p_ == '&') {
            AppendCharRef(true);
          } else if (*p_ == '\0') {
            text_.AppendOther(kReplacement);
            ++p_;
          } else {
            break;
          }
        }
        attributes_.back().value = text_.Finish(store_);
        if (*p_++ == '>') return EmitTag();
        s = S::kBeforeAttributeName;
        break;
      }
      case S::kAfterValue:
        if (p_ == end_) return EmitEndOfFile();
        if (Is(*p_, kWhitespace)) {
          ++p_;
          s = S::kBeforeAttributeName;
        } else if (*p_ == '/') {
          ++p_;
          s = S::kSelfClosing;
        } else if (*p_ == '>') {
          ++p_;
          return EmitTag();
        } else {
          s = S::kBeforeAttributeName;
        }
        break;
      case S::kSelfClosing:
        if (p_ == end_) return EmitEndOfFile();
        if (*p_ == '>') {
          ++p_;
          token_.self_closing = true;
          return EmitTag();
        }
        s = S::kBeforeAttributeName;
        break;
    }
  }
}

// The attribute name state, from its first character (which may be '=').
// Starts a new attribute; repeated names are dropped when the tag ends.
// False at the end of the input.
bool Tokenizer::Impl::AttributeName() {
  text_.Reset();
  if (*p_ == '=') text_.AppendInput(p_++, 1);
  for (;;) {
    const char* stop = Scan(p_, end_, kStopAttributeName);
    text_.AppendInput(p_, stop - p_);
    p_ = stop;
    if (p_ == end_) return false;
    if (Is(*p_, kUpper)) {
      text_.AppendOther(static_cast<char>(*p_++ | 0x20));
    } else if (*p_ == '\0') {
      text_.AppendOther(kReplacement);
      ++p_;
    } else {
      break;
    }
  }
  // Growing fourfold copies a huge tag's list a third as often as doubling.
  if (attributes_.size() == attributes_.capacity()) attributes_.reserve(4 * attributes_.size() + 16);
  attributes_.push_back({text_.Finish(store_), {}});
  names_.Added(attributes_);
  return true;
}

// After the opening quote. False at the end of the input.
bool Tokenizer::Impl::QuotedValue(char quote, const StopBytes& stops) {
  text_.Reset();
  for (;;) {
    const char* stop = ScanText(p_, end_, stops);
    text_.AppendInput(p_, stop - p_);
    p_ = stop;
    if (p_ == end_) return false;
    const char c = *p_;
    if (c == quote) {
      ++p_;
      break;
    }
    if (c == '&') {
      AppendCharRef(true);
    } else if (c == '\r') {
      AppendNewline();
    } else {
      text_.AppendOther(kReplacement);
      ++p_;
    }
  }
  attributes_.back().value = text_.Finish(store_);
  return true;
}

// After "<!--": the comment states, from the comment start state on.
void Tokenizer::Impl::Comment() {
  mode_ = State::kData;
  enum class S {
    kStart,
    kStartDash,
    kComment,
    kLess,
    kLessBang,
    kLessBangDash,
    kLessBangDashDash,
    kEndDash,
    kEnd,
    kEndBang,
  };
  S s = S::kStart;
  text_.Reset();
  // The characters these states append later ("-", "--", "--!") are the
  // ones just read, so they are appended from the input.
  for (;;) {
    if (s == S::kComment) {
      const char* stop = ScanText(p_, end_, kCommentStops);
      text_.AppendInput(p_, stop - p_);
      p_ = stop;
    }
    if (p_ == end_) {
      // In every state the end of the input emits the comment as it is.
      return EmitComment();
    }
    const char c = *p_;
    switch (s) {
      case S::kStart:
      case S::kStartDash:
        if (c == '-') {
          ++p_;
          s = s == S::kStart ? S::kStartDash : S::kEnd;
        } else if (c == '>') {
          ++p_;
          return EmitComment();
        } else {
          if (s == S::kStartDash) text_.AppendInput(p_ - 1, 1);
          s = S::kComment;
        }
        break;
      case S::kComment:
        if (c == '<') {
          text_.AppendInput(p_++, 1);
          s = S::kLess;
        } else if (c == '-') {
          ++p_;
          s = S::kEndDash;
        } else if (c == '\r') {
          AppendNewline();
        } else {  // NUL
          text_.AppendOther(kReplacement);
          ++p_;
        }
        break;
      case S::kLess:
        if (c == '!') {
          text_.AppendInput(p_++, 1);
          s = S::kLessBang;
        } else if (c == '<') {
          text_.AppendInput(p_++, 1);
        } else {
          s = S::kComment;
        }
        break;
      case S::kLessBang:
        if (c == '-') {
          ++p_;
          s = S::kLessBangDash;
        } else {
          s = S::kComment;
        }
        break;
      case S::kLessBangDash:
        if (c == '-') {
          ++p_;
          s = S::kLessBangDashDash;
        } else {
          s = S::kEndDash;
        }
        break;
      case S::kLessBangDashDash:
        s = S::kEnd;
        break;
      case S::kEndDash:
        if (c == '-') {
          ++p_;
          s = S::kEnd;
        } else {
          text_.AppendInput(p_ - 1, 1);
          s = S::kComment;
        }
        break;
      case S::kEnd:
        if (c == '>') {
          ++p_;
          return EmitComment();
        } else if (c == '!') {
          ++p_;
          s = S::kEndBang;
        } else if (c == '-') {
          text_.AppendInput(p_ - 2, 1);
          ++p_;
        } else {
          text_.AppendInput(p_ - 2, 2);
          s = S::kComment;
        }
        break;
      case S::kEndBang:
        if (c == '>') {
          ++p_;
          return EmitComment();
        }
        text_.AppendInput(p_ - 3, 3);
        if (c == '-') {
          ++p_;
          s = S::kEndDash;
        } else {
          s = S::kComment;
        }
        break;
    }
  }
}

// Sets text_ to what lies from p_ up to the next '>' (CR and CR LF as LF,
// NUL as U+FFFD) and moves past the '>'; false when the input ends first.
bool Tokenizer::Impl::TextUpToGreaterThan() {
  text_.Reset();
  for (;;) {
    const char* stop = Scan(p_, end_, kStopBogusComment);
    text_.AppendInput(p_, stop - p_);
    p_ = stop;
    if (p_ == end_) return false;
    if (*p_ == '>') {
      ++p_;
      return true;
    }
    if (*p_ == '\r') {
      AppendNewline();
    } else {
      text_.AppendOther(kReplacement);
      ++p_;
    }
  }
}

// From the first character of the comment's data up to the next '>'.
void Tokenizer::Impl::BogusComment() {
  mode_ = State::kData;
  TextUpToGreaterThan();
  EmitComment();
}

// At the '?' of "<?". A processing instruction is "<?" TARGET, then
// white space and DATA or not, up to the next '>', where a '?' right before
// the '>' is not part of DATA. TARGET starts with an ASCII letter or '_' and
// holds ASCII letters, digits, '-' and '_' up to white space, '?' or '>'.
// Anything else, and the targets XML keeps for itself ("xml" and
// "xml-stylesheet" in any case), is a bogus comment from the '?' on, as
// before processing instructions were parsed. An input that ends inside
// one, even in its target, gives nothing.
Tokenizer::Impl::Markup Tokenizer::Impl::ProcessingInstruction() {
  const char* const question = p_;
  const char* p = question + 1;
  if (p != end_ && (Is(*p, kAlpha) || *p == '_')) {
    while (p != end_ && Is(*p, kTargetChar)) ++p;
    if (p == end_) {
      p_ = end_;
      return Markup::kNothing;
    }
    const std::string_view target(question + 1, static_cast<size_t>(p - question - 1));
    auto is = [&target](std::string_view word) {
      return target.size() == word.size() && StartsWithIgnoreCase(target.data(), target.data() + target.size(), word);
    };
    if ((Is(*p, kWhitespace) || *p == '?' || *p == '>') && !is("xml") && !is("xml-stylesheet")) {
      p_ = SkipWhitespace(p, end_);
      mode_ = State::kData;
      if (!TextUpToGreaterThan()) return Markup::kNothing;
      std::string_view data = text_.View();
      if (data.ends_with('?')) data.remove_suffix(1);
      token_.type = TokenType::kComment;
      token_.processing_instruction = true;
      token_.name = target;
      token_.data = data;
      return Markup::kToken;
    }
  } else if (p == end_) {
    p_ = end_;
    return Markup::kNothing;
  }
  p_ = question;
  BogusComment();
  return Markup::kToken;
}

// After "<!DOCTYPE".
void Tokenizer::Impl::Doctype() {
  mode_ = State::kData;
  token_.type = TokenType::kDoctype;
  if (p_ != end_ && Is(*p_, kWhitespace)) ++p_;
  // Before the name.
  p_ = SkipWhitespace(p_, end_);
  if (p_ == end_ || *p_ == '>') {
    if (p_ != end_) ++p_;
    token_.force_quirks = true;
    return;
  }
  text_.Reset();
  for (;;) {
    const char* stop = Scan(p_, end_, kStopDoctypeName);
    text_.AppendInput(p_, stop - p_);
    p_ = stop;
    if (p_ == end_) break;
    if (Is(*p_, kUpper)) {
      text_.AppendOther(static_cast<char>(*p_++ | 0x20));
    } else if (*p_ == '\0') {
      text_.AppendOther(kReplacement);
      ++p_;
    } else {
      break;
    }
  }
  token_.name = text_.Finish(store_);
  token_.has_name = true;
  // After the name.
  p_ = SkipWhitespace(p_, end_);
  if (p_ == end_) {
    token_.force_quirks = true;
    return;
  }
  if (*p_ == '>') {
    ++p_;
    return;
  }
  if (StartsWithIgnoreCase(p_, end_, "public")) {
    p_ += 6;
    if (!DoctypeIdentifier(false)) return;
    // After the public identifier, and between it and the system one.
    p_ = SkipWhitespace(p_, end_);
    if (p_ == end_) {
      token_.force_quirks = true;
      return;
    }
    if (*p_ == '>') {
      ++p_;
      return;
    }
    if (*p_ != '"' && *p_ != '\'') {
      token_.force_quirks = true;
      return BogusDoctype();
    }
    if (!DoctypeIdentifier(true)) return;
  } else if (StartsWithIgnoreCase(p_, end_, "system")) {
    p_ += 6;
    if (!DoctypeIdentifier(true)) return;
  } else {
    token_.force_quirks = true;
    return BogusDoctype();
  }
  // After the system identifier.
  p_ = SkipWhitespace(p_, end_);
  if (p_ == end_) {
    token_.force_quirks = true;
    return;
  }
  if (*p_ == '>') {
    ++p_;
    return;
  }
  BogusDoctype();  // without forcing quirks
}

// After the keyword PUBLIC or SYSTEM (or, for the system identifier after a
// public one, at its opening quote): the whitespace, the quoted identifier.
// False when the doctype is done: the identifier is missing or unclosed.
bool Tokenizer::Impl::DoctypeIdentifier(bool system) {
  p_ = SkipWhitespace(p_, end_);
  if (p_ == end_ || *p_ == '>' || (*p_ != '"' && *p_ != '\'')) {
    token_.force_quirks = true;
    if (p_ == end_) return false;
    if (*p_ == '>') {
      ++p_;
    } else {
      BogusDoctype();
    }
    return false;
  }
  const char quote = *p_++;
  const uint32_t stops = quote == '"' ? kStopDoctypeDouble : kStopDoctypeSingle;
  text_.Reset();
  bool closed = false;
  for (;;) {
    const char* stop = Scan(p_, end_, stops);
    text_.AppendInput(p_, stop - p_);
    p_ = stop;
    if (p_ == end_) break;
    const char c = *p_;
    if (c == quote) {
      ++p_;
      closed = true;
      break;
    }
    if (c == '>') {
      ++p_;
      break;
    }
    if (c == '\r') {
      AppendNewline();
    } else {
      text_.AppendOther(kReplacement);
      ++p_;
    }
  }
  const std::string_view id = text_.Finish(store_);
  if (system) {
    token_.has_system_id = true;
    token_.system_id = id;
  } else {
    token_.has_public_id = true;
    token_.public_id = id;
  }
  if (!closed) token_.force_quirks = true;
  return closed;
}

void Tokenizer::Impl::BogusDoctype() {
  const char* gt = static_cast<const char*>(std::memchr(p_, '>', end_ - p_));
  p_ = gt == nullptr ? end_ : gt + 1;
}

// ---- Text helpers ----------------------------------------------------------

// At a CR: appends the LF it (with a following LF) stands for.
void Tokenizer::Impl::AppendNewline() {
  if (p_ + 1 != end_ && p_[1] == '\n') {
    text_.AppendInput(p_ + 1, 1);
    p_ += 2;
  } else {
    text_.AppendOther('\n');
    ++p_;
  }
}

// At an '&'.
void Tokenizer::Impl::AppendCharRef(bool in_attribute) {
  const CharRef ref = ConsumeCharRef({p_ + 1, static_cast<size_t>(end_ - p_ - 1)}, in_attribute);
  if (ref.length == 0) {
    text_.AppendInput(p_++, 1);
  } else {
    text_.AppendOther(ref.value());
    p_ += 1 + ref.length;
  }
}

// [p, end) with CR and CR LF as LF and NUL as U+FFFD.
void Tokenizer::Impl::AppendNormalized(const char* p, const char* end) {
  for (;;) {
    const char* stop = ScanText(p, end, kNormalizeStops);
    text_.AppendInput(p, stop - p);
    p = stop;
    if (p == end) return;
    if (*p == '\r') {
      if (p + 1 != end && p[1] == '\n') {
        text_.AppendInput(p + 1, 1);
        p += 2;
      } else {
        text_.AppendOther('\n');
        ++p;
      }
    } else {
      text_.AppendOther(kReplacement);
      ++p;
    }
  }
}

const char* Tokenizer::Impl::NulRunEnd() const {
  const char* p = p_;
  while (p != end_ && *p == '\0') ++p;
  return p;
}

// ---- Tokenizer -------------------------------------------------------------

Tokenizer::Tokenizer(std::string_view input) : impl_(std::make_unique<Impl>(input)) {}
Tokenizer::~Tokenizer() = default;

const Token& Tokenizer::Next() { return impl_->Next(); }
void Tokenizer::SetState(State state) { impl_->SetState(state); }
void Tokenizer::SetCdataAllowed(bool allowed) { impl_->SetCdataAllowed(allowed); }
void Tokenizer::SetLastStartTag(std::string_view name) { impl_->SetLastStartTag(name); }

}  // namespace html
