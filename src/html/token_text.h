#ifndef CLIPCOMB_HTML_TOKEN_TEXT_H_
#define CLIPCOMB_HTML_TOKEN_TEXT_H_

// The two buffers behind the tokenizer's string views, so that a token's
// text points into the input whenever the input holds it unchanged.
//
// TextBuilder gathers one string (a tag name, an attribute value, a run of
// characters...) as a view of the input for as long as every appended piece
// follows the previous one in the input; the first piece that does not (a
// decoded character reference, a lower-cased letter, CR LF turned into LF)
// moves the string into the builder's own buffer.
//
// StringStore keeps the finished strings of one token that had to be copied:
// their bytes never move until Reset(), so views of them stay valid while the
// token is being built. Both reuse their memory from token to token.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace html {

class StringStore {
 public:
  // Forgets every saved string; their views become invalid.
  void Reset() {
    block_ = 0;
    used_ = 0;
  }

  // A copy of `s` that stays put until Reset().
  std::string_view Save(std::string_view s) {
    if (s.empty()) return {};
    for (;;) {
      if (block_ == blocks_.size()) {
        const size_t size = s.size() > kBlockSize ? s.size() : kBlockSize;
        blocks_.push_back({std::make_unique<char[]>(size), size});
      }
      Block& block = blocks_[block_];
      if (block.size - used_ >= s.size()) {
        char* at = block.data.get() + used_;
        std::memcpy(at, s.data(), s.size());
        used_ += s.size();
        return {at, s.size()};
      }
      ++block_;
      used_ = 0;
    }
  }

 private:
  static constexpr size_t kBlockSize = 4096;
  struct Block {
    std::unique_ptr<char[]> data;
    size_t size;
  };
  std::vector<Block> blocks_;
  size_t block_ = 0;  // the block being filled
  size_t used_ = 0;   // bytes used in it
};

class TextBuilder {
 public:
  void Reset() {
    begin_ = nullptr;
    size_ = 0;
    copied_ = false;
  }

  bool empty() const { return copied_ ? buffer_.empty() : size_ == 0; }

  // Appends input bytes [s, s + n); stays a view when they follow the text
  // gathered so far.
  void AppendInput(const char* s, size_t n) {
    // The common case first, in few enough instructions to be inlined: the
    // piece starts the view or continues it.
    if (!copied_ && (size_ == 0 || begin_ + size_ == s)) {
      if (size_ == 0) begin_ = s;
      size_ += n;
      return;
    }
    AppendInputCopy(s, n);
  }

  // Appends bytes that are not the input's own (decoded or changed ones).
  void AppendOther(std::string_view s) {
    if (!copied_) StartCopy();
    buffer_.append(s);
  }
  void AppendOther(char c) {
    if (!copied_) StartCopy();
    buffer_.push_back(c);
  }

  // The text so far; valid until the next Reset() or append.
  std::string_view View() const { return copied_ ? std::string_view(buffer_) : std::string_view(begin_, size_); }

  // The text so far, in memory that outlives this builder's next use.
  std::string_view Finish(StringStore& store) const { return copied_ ? store.Save(buffer_) : View(); }

 private:
  // The rare case: the text is, or becomes, a copy.
  void AppendInputCopy(const char* s, size_t n) {
    if (n == 0) return;
    if (!copied_) StartCopy();
    buffer_.append(s, n);
  }

  void StartCopy() {
    buffer_.assign(begin_ == nullptr ? "" : begin_, size_);
    copied_ = true;
  }

  const char* begin_ = nullptr;
  size_t size_ = 0;
  bool copied_ = false;
  std::string buffer_;
};

}  // namespace html

#endif  // CLIPCOMB_HTML_TOKEN_TEXT_H_
