#ifndef CLIPCOMB_HTML_TOKENIZER_H_
#define CLIPCOMB_HTML_TOKENIZER_H_

// Tokenizer turns a page's bytes into the HTML standard's tokens. It works on
// bytes, never decoding a character set: all markup syntax is ASCII, and any
// other byte (invalid UTF-8 included) is kept as it is. It changes only what
// the standard's tokenizer changes: CR and CR LF become LF, NUL is replaced
// by U+FFFD (in UTF-8) where the standard says so, character references
// become their characters in UTF-8, A-Z in tag and attribute names become
// a-z. Duplicate attributes of a tag are dropped, the first one kept.
//
// The tree builder pulls tokens one at a time and, between two tokens, may
// switch the tokenizer's state (RCDATA, RAWTEXT, script data, PLAINTEXT) and
// say whether CDATA sections are allowed; a switch takes effect from the next
// token on. Parse errors are not reported. Not thread-safe; one per parse.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace html {

enum class TokenType : uint8_t { kDoctype, kStartTag, kEndTag, kComment, kCharacter, kEndOfFile };

struct TokenAttribute {
  std::string_view name;   // lower case (A-Z only)
  std::string_view value;  // character references decoded, CR/CRLF as LF
};

// One token. Every view in it stays valid until the next call of Next() (it
// may point into the input, or into the tokenizer's own buffers).
struct Token {
  TokenType type = TokenType::kEndOfFile;
  // Tag name (lower case) or doctype name (lower case; empty when missing).
  std::string_view name;
  // Comment text, or the characters of a kCharacter token. Several
  // characters come as one token; one token never holds both a NUL byte and
  // other characters, so that the tree builder can treat NUL runs apart.
  std::string_view data;
  // A kComment token that is a processing instruction, <?target data>: its
  // target (case kept) in `name`, its data in `data`. It goes wherever a
  // comment goes, in every insertion mode, and becomes a
  // processing-instruction node there.
  bool processing_instruction = false;
  // Start and end tags: attributes in source order, duplicates dropped.
  std::span<const TokenAttribute> attributes;
  bool self_closing = false;
  // Doctype only.
  bool force_quirks = false;
  bool has_name = false;
  bool has_public_id = false;
  bool has_system_id = false;
  std::string_view public_id;
  std::string_view system_id;
};

class Tokenizer {
 public:
  // The states the tree builder (and the tests) may start or switch to.
  enum class State : uint8_t { kData, kRcdata, kRawtext, kScriptData, kPlaintext, kCdataSection };

  // `input` must outlive the tokenizer; tokens may point into it.
  explicit Tokenizer(std::string_view input);
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // The next token; after kEndOfFile, kEndOfFile again.
  const Token& Next();

  void SetState(State state);
  // True while the adjusted current node is not an HTML element: then
  // "<![CDATA[" opens a CDATA section instead of a bogus comment.
  void SetCdataAllowed(bool allowed);
  // The name an "appropriate end tag" must match in RCDATA, RAWTEXT and
  // script data; set by the fragment parser for its context element and by
  // the tests. Start tags set it as they are emitted.
  void SetLastStartTag(std::string_view name);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace html

#endif  // CLIPCOMB_HTML_TOKENIZER_H_
