/*
 * Parses a JSON text by recursive descent into a tree of JsonValue that owns its strings, arrays
 * and members. JsonReader moves one offset forward through the text: ReadValue picks a branch by
 * the first character, and ReadObject and ReadArray call it again for what they hold. Failure
 * travels up as false, with the first message kept in the reader, and Read turns it into nullopt
 * plus an offset. DecodeUnicodeEscapes is separate from the reader and works on a string already
 * read, sharing Hex4 and AppendCodePoint with it.
 */
#ifndef CLIPCOMB_HTML_JSON_TESTING_H_
#define CLIPCOMB_HTML_JSON_TESTING_H_

// A minimal JSON reader for the html5lib test files (tests only). Strings
// come out as UTF-8; a \u escape of a lone surrogate, which UTF-8 cannot
// hold, is written in the generalized form (ED A0 80 for U+D800) and
// flagged, so that a test can skip a case it cannot express as bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace html::testing {

// Only the field that matches `kind` is meaningful; the others keep their defaults.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  bool has_lone_surrogate = false;  // kString only
  std::vector<JsonValue> array;
  std::vector<std::pair<std::string, JsonValue>> object;  // in file order

  // The member named `key` of an object, or nullptr.
  const JsonValue* Find(std::string_view key) const {
    // A linear scan, so the first of duplicate keys wins. Kinds other than object have no members
    // and give nullptr. The pointer leads into this value and lasts only as long as `object` is
    // unchanged.
    for (const auto& [name, value] : object) {
      if (name == key) return &value;
    }
    return nullptr;
  }
};

// Appends code point `cp` as UTF-8 (surrogates in the generalized form).
inline void AppendCodePoint(uint32_t cp, std::string& out) {
  // The lead byte carries the top bits and each following byte six more: U+20AC takes the third
  // branch and becomes E2 82 AC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace json_internal {

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the four hex digits at text[i]; -1 when they are not there.
inline int32_t Hex4(std::string_view text, size_t i) {
  // Checked before the loop, so callers may pass an offset near or at the end of the text.
  if (i + 4 > text.size()) return -1;
  int32_t v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    const int d = HexDigit(text[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace json_internal

// Replaces each \uHHHH in `text` by its character (a pair of surrogate
// escapes by one character); sets *lone_surrogate when one is unpaired.
// Other bytes are kept. This is the second round of unescaping that
// "doubleEscaped" test cases ask for.
inline std::string DecodeUnicodeEscapes(std::string_view text, bool* lone_surrogate) {
  using json_internal::Hex4;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // -1 stands for "no complete escape here". The byte is then copied as it is and the scan moves
    // on by one, so a backslash with too few hex digits after it stays in the output.
    int32_t cp = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u' ? Hex4(text, i + 2) : -1;
    if (cp < 0) {
      out += text[i++];
      continue;
    }
    i += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u') {
      const int32_t low = Hex4(text, i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      }
    }
    // The flag is only ever set, never cleared, so the caller must start it at false.
    if (cp >= 0xD800 && cp <= 0xDFFF) *lone_surrogate = true;
    AppendCodePoint(static_cast<uint32_t>(cp), out);
  }
  return out;
}

// Holds a view, so the text must outlive the reader. Use one reader for one Read: the offset and
// the error are not reset.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The document's value, or nullopt with *error set.
  std::optional<JsonValue> Read(std::string* error) {
    JsonValue value;
    // The space after the value is skipped only when the value was read, so after a failure pos_
    // still marks where reading stopped.
    if (!ReadValue(value, 0) || (SkipSpace(), pos_ != text_.size())) {
      *error = error_.empty() ? "trailing text" : error_;
      *error += " at offset " + std::to_string(pos_);
      return std::nullopt;
    }
    return value;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }

  // Keeps the first message, the innermost one: callers further up may call Fail again without
  // hiding the cause. Returns false so that it can end a function in one statement.
  bool Fail(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }

  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return Fail("bad literal");
    pos_ += word.size();
    return true;
  }

  bool ReadValue(JsonValue& v, int depth) {
    // Bounds the recursion. The outermost value has depth 0, so 65 nested arrays are read and a
    // 66th is refused.
    if (depth > 64) return Fail("nested too deep");
    SkipSpace();
    if (pos_ == text_.size()) return Fail("unexpected end");
    const char c = text_[pos_];
    if (c == '{') return ReadObject(v, depth);
    if (c == '[') return ReadArray(v, depth);
    if (c == '"') {
      v.kind = JsonValue::Kind::kString;
      return ReadString(v.string, &v.has_lone_surrogate);
    }
    if (c == 't' || c == 'f') {
      v.kind = JsonValue::Kind::kBool;
      v.boolean = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      v.kind = JsonValue::Kind::kNull;
      return Literal("null");
    }
    size_t end = pos_;
    while (end < text_.size() && std::string_view("+-0123456789.eE").find(text_[end]) != std::string_view::npos) ++end;
    // An empty run means that no value starts here. This also rejects a trailing comma in an
    // array: in [1,] the ']' ends up here.
    if (end == pos_) return Fail("unexpected character");
    v.kind = JsonValue::Kind::kNumber;
    v.number = std::stod(std::string(text_.substr(pos_, end - pos_)));
    pos_ = end;
    return true;
  }

  bool ReadObject(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::kObject;
    ++pos_;
    SkipSpace();
    // The empty object is handled before the loop, because after a comma the loop insists on
    // another key; {"a":1,} fails as a bad key.
    if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
    for (;;) {
      SkipSpace();
      std::string key;
      bool lone = false;
      if (pos_ == text_.size() || text_[pos_] != '"' || !ReadString(key, &lone)) return Fail("bad object key");
      SkipSpace();
      if (pos_ == text_.size() || text_[pos_] != ':') return Fail("missing ':'");
      ++pos_;
      JsonValue member;
      if (!ReadValue(member, depth + 1)) return false;
      // Duplicate keys are all kept.
      v.object.emplace_back(std::move(key), std::move(member));
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
      } else if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return true;
      } else {
        return Fail("bad object");
      }
    }
  }

  bool ReadArray(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::kArray;
    ++pos_;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
    for (;;) {
      JsonValue element;
      if (!ReadValue(element, depth + 1)) return false;
      v.array.push_back(std::move(element));
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
      } else if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return true;
      } else {
        return Fail("bad array");
      }
    }
  }

  // At the opening quote.
  bool ReadString(std::string& out, bool* lone_surrogate) {
    ++pos_;
    for (;;) {
      if (pos_ == text_.size()) return Fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ == text_.size()) return Fail("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          int32_t cp = json_internal::Hex4(text_, pos_);
          if (cp < 0) return Fail("bad \\u escape");
          pos_ += 4;
          // Hex4 succeeded, so pos_ is at most the text's size and substr cannot throw; near the
          // end it just yields a shorter view that does not match.
          if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            const int32_t low = json_internal::Hex4(text_, pos_ + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              // Six characters for the second escape, backslash and 'u' included. Without a low
              // surrogate pos_ stays put and the main loop reads that escape by itself.
              pos_ += 6;
            }
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) *lone_surrogate = true;
          AppendCodePoint(static_cast<uint32_t>(cp), out);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace html::testing

#endif  // CLIPCOMB_HTML_JSON_TESTING_H_
