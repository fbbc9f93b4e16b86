#include "css/selector_parser.h"

#include <utility>

#include "css/selector_tokenizer.h"

namespace css {
namespace {

// Changes only the bytes A to Z, so the bytes of non-ASCII characters stay as they are. The
// argument is a copy, which leaves the token's own value untouched.
std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool IsDelim(const Token& token, char c) { return token.kind == TokenKind::kDelim && token.delim == c; }

bool IsCombinator(const Token& token) { return IsDelim(token, '>') || IsDelim(token, '+') || IsDelim(token, '~'); }

// Call only when IsCombinator holds: whatever is not `>` or `+` is taken for `~`.
Combinator CombinatorOf(char delim) {
  switch (delim) {
    case '>':
      return Combinator::kChild;
    case '+':
      return Combinator::kNextSibling;
    default:
      return Combinator::kSubsequentSibling;
  }
}

// Tokens that begin a compound selector, or begin one wrongly in a way
// worth an error of their own (`#`, `:`, `|`).
bool StartsCompound(const Token& token) {
  switch (token.kind) {
    case TokenKind::kIdent:
    case TokenKind::kHash:
    case TokenKind::kLeftBracket:
    case TokenKind::kColon:
      return true;
    case TokenKind::kDelim:
      // With `|` listed, `a |b` goes on to ParseCompound and gets the namespace error; otherwise
      // ParseList would report an unexpected token.
      return token.delim == '*' || token.delim == '.' || token.delim == '#' || token.delim == '|';
    default:
      return false;
  }
}

// Reads the token list of one selector text by the selector grammar.
class Parser {
 public:
  Parser(std::string_view text, const std::vector<Token>& tokens) : text_(text), tokens_(tokens) {}

  // Each turn reads one selector and needs a comma or the end behind it. For `a,` the second turn
  // finds the end with `after` set to ",", giving `expected a selector after ","`; empty text
  // gives plain `expected a selector`.
  base::Status ParseList(std::vector<ComplexSelector>* out) {
    out->clear();
    SkipWhitespace();
    std::string_view after;  // what precedes the next selector, for errors
    while (true) {
      ComplexSelector complex;
      if (base::Status status = ParseComplex(after, &complex); !status.ok()) return status;
      out->push_back(std::move(complex));
      const Token& token = Peek();
      if (token.kind == TokenKind::kEnd) return base::Status::OK();
      if (token.kind != TokenKind::kComma) return Unexpected(token);
      Advance();
      SkipWhitespace();
      after = ",";
    }
  }

 private:
  // Needs a non-empty list. Looking past the end yields the last token again, so lookahead needs
  // no bounds check. The returned reference stays good after Advance, which moves only the index.
  const Token& Peek(size_t ahead = 0) const {
    size_t i = index_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();  // the back is kEnd
  }
  // Stays on the last token once there, so kEnd is never passed and can be peeked at repeatedly.
  void Advance() {
    if (index_ + 1 < tokens_.size()) ++index_;
  }
  // Returns whether there was white space.
  bool SkipWhitespace() {
    bool skipped = false;
    while (Peek().kind == TokenKind::kWhitespace) {
      Advance();
      skipped = true;
    }
    return skipped;
  }

  base::Status Error(const Token& at, std::string_view reason) const { return SelectorError(text_, at.begin, reason); }
  base::Status Unexpected(const Token& token) const {
    if (token.kind == TokenKind::kString) return Error(token, "unexpected string");
    std::string reason = "unexpected \"";
    reason.append(text_.substr(token.begin, token.end - token.begin));
    reason.push_back('"');
    return Error(token, reason);
  }

  // A compound, then any number of (combinator, compound) pairs. Stops
  // before the first token that cannot continue the selector, white space
  // skipped.
  base::Status ParseComplex(std::string_view after, ComplexSelector* complex) {
    while (true) {
      CompoundSelector compound;
      // Kept from before the compound is read, so that the limit error points at the start of the
      // compound that is one too many.
      size_t begin = Peek().begin;
      if (base::Status status = ExpectCompound(after, &compound); !status.ok()) return status;
      complex->compounds.push_back(std::move(compound));
      // The matcher keeps one bit per compound in a 64-bit word, so a 65th compound must not get
      // through.
      if (complex->compounds.size() > kMaxCompounds) {
        return SelectorError(text_, begin,
                             "more than " + std::to_string(kMaxCompounds) + " compound selectors in a row");
      }

      // White space is a combinator only if no other one follows: in `a > b` the `>` wins, in `a
      // b` the space means descendant, and in `a , b` or a trailing space it means nothing. On
      // success there is one combinator fewer than compounds.
      bool saw_whitespace = SkipWhitespace();
      const Token& token = Peek();
      if (IsCombinator(token)) {
        complex->combinators.push_back(CombinatorOf(token.delim));
        after = text_.substr(token.begin, 1);
        Advance();
        SkipWhitespace();
      } else if (saw_whitespace && StartsCompound(token)) {
        complex->combinators.push_back(Combinator::kDescendant);
        after = "";
      } else {
        return base::Status::OK();
      }
    }
  }

  // A compound selector that must be there; `after` names what came
  // before it ("" at the start of a selector).
  base::Status ExpectCompound(std::string_view after, CompoundSelector* compound) {
    bool found = false;
    // When nothing was found, no token was consumed either, so the Peek below sees the token that
    // stands in the compound's place.
    if (base::Status status = ParseCompound(&found, compound); !status.ok()) return status;
    if (found) return base::Status::OK();
    const Token& token = Peek();
    if (token.kind != TokenKind::kEnd && token.kind != TokenKind::kComma && !IsCombinator(token)) {
      return Unexpected(token);
    }
    if (!after.empty()) return Error(token, "expected a selector after \"" + std::string(after) + "\"");
    if (token.kind == TokenKind::kEnd) return Error(token, "expected a selector");
    return Error(token, "expected a selector before \"" + std::string(text_.substr(token.begin, 1)) + "\"");
  }

  // An optional element name or `*`, then ids, classes and attribute tests
  // with nothing between them. `found` says whether anything was read.
  base::Status ParseCompound(bool* found, CompoundSelector* compound) {
    *found = false;
    const Token& first = Peek();
    if (first.kind == TokenKind::kIdent || IsDelim(first, '*')) {
      if (first.kind == TokenKind::kIdent) compound->element_name = LowerAscii(first.value);
      Advance();
      *found = true;
      if (IsDelim(Peek(), '|')) return Error(Peek(), "namespaces are not supported");
    }
    // An element name is accepted only before this loop. In `[a]b` the loop stops at `b`, no white
    // space came before it, and ParseList reports it as unexpected.
    while (true) {
      const Token& token = Peek();
      if (token.kind == TokenKind::kHash) {
        if (!token.hash_is_id) return SelectorError(text_, token.begin + 1, "expected an id name after \"#\"");
        compound->ids.push_back(token.value);
        Advance();
      } else if (IsDelim(token, '#')) {
        return SelectorError(text_, token.begin + 1, "expected an id name after \"#\"");
      } else if (IsDelim(token, '.')) {
        Advance();
        if (Peek().kind != TokenKind::kIdent) return Error(Peek(), "expected a class name after \".\"");
        compound->classes.push_back(Peek().value);
        Advance();
      } else if (token.kind == TokenKind::kLeftBracket) {
        AttributeTest test;
        if (base::Status status = ParseAttribute(&test); !status.ok()) return status;
        compound->attributes.push_back(std::move(test));
      } else if (token.kind == TokenKind::kColon) {
        // The second colon tells `a::before` from `a:hover`; both are refused, with different
        // messages.
        if (Peek(1).kind == TokenKind::kColon) return Error(token, "pseudo-elements are not supported");
        return Error(token, "pseudo-classes are not supported");
      } else if (IsDelim(token, '|')) {
        return Error(token, "namespaces are not supported");
      } else {
        return base::Status::OK();
      }
      *found = true;
    }
  }

  // `[name]` or `[name OP value]`, value an identifier or a string; white
  // space allowed inside the brackets but not within OP.
  base::Status ParseAttribute(AttributeTest* test) {
    // The caller has already seen the `[`.
    Advance();  // [
    SkipWhitespace();
    const Token& name = Peek();
    if (IsDelim(name, '*') || IsDelim(name, '|')) return Error(name, "namespaces are not supported");
    if (name.kind != TokenKind::kIdent) return Error(name, "expected an attribute name");
    test->name = LowerAscii(name.value);
    Advance();
    // A `|` right after the name is either a namespace separator, as in `[ns|a]`, or the start of
    // `|=`, as in `[a|=v]`; the token after it decides. This has to be checked before white space
    // is skipped.
    if (IsDelim(Peek(), '|') && !IsDelim(Peek(1), '=')) return Error(Peek(), "namespaces are not supported");
    SkipWhitespace();

    const Token& op = Peek();
    if (op.kind == TokenKind::kRightBracket) {
      Advance();
      test->match = AttributeMatch::kExists;
      return base::Status::OK();
    }
    if (IsDelim(op, '=')) {
      test->match = AttributeMatch::kEquals;
      Advance();
    } else if (op.kind == TokenKind::kDelim && std::string_view("~|^$*").find(op.delim) != std::string_view::npos) {
      // White space is a token of its own, so `[a~ =v]` fails here. The two Advance calls below
      // take the operator character and the `=`.
      if (!IsDelim(Peek(1), '=')) {
        return Error(Peek(1), "expected \"=\" after \"" + std::string(1, op.delim) + "\"");
      }
      test->match = MatchOf(op.delim);
      Advance();
      Advance();
    } else {
      return Error(op, "expected \"]\"");
    }
    SkipWhitespace();

    const Token& value = Peek();
    if (value.kind != TokenKind::kIdent && value.kind != TokenKind::kString) {
      return Error(value, "expected an attribute value");
    }
    // Unlike the name, the value keeps its case. An empty string is accepted, and the matcher
    // decides what it means for each operator.
    test->value = value.value;
    Advance();
    SkipWhitespace();
    if (Peek().kind != TokenKind::kRightBracket) return Error(Peek(), "expected \"]\"");
    Advance();
    return base::Status::OK();
  }

  // Expects one of the five characters tested by the caller; `*` is the one left to the default.
  static AttributeMatch MatchOf(char delim) {
    switch (delim) {
      case '~':
        return AttributeMatch::kIncludes;
      case '|':
        return AttributeMatch::kDashMatch;
      case '^':
        return AttributeMatch::kPrefix;
      case '$':
        return AttributeMatch::kSuffix;
      default:
        return AttributeMatch::kSubstring;
    }
  }

  // The text and the tokens are borrowed, so both must outlive the parser.
  std::string_view text_;
  const std::vector<Token>& tokens_;
  size_t index_ = 0;
};

}  // namespace

base::Status ParseSelectorList(std::string_view text, std::vector<ComplexSelector>* out) {
  std::vector<Token> tokens;
  // If tokenizing fails, `out` keeps its old content, since only ParseList clears it.
  if (base::Status status = TokenizeSelector(text, &tokens); !status.ok()) return status;
  return Parser(text, tokens).ParseList(out);
}

}  // namespace css
