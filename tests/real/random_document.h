#ifndef CLIPCOMB_TESTS_REAL_RANDOM_DOCUMENT_H_
#define CLIPCOMB_TESTS_REAL_RANDOM_DOCUMENT_H_

// RandomDocument makes random HTML documents, biased to what makes a tree
// builder work hard: misnested formatting elements, tables and foster
// parenting, templates, select and its content, SVG and MathML with their
// integration points, many attributes with repeated names, deep nesting,
// odd tag names, character references in attributes and processing
// instructions. The same seed
// always gives the same documents. Every document is valid UTF-8. One
// object per thread.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace differential {

class RandomDocument {
 public:
  explicit RandomDocument(uint64_t seed) : random_(seed) {}

  // The next document, as the pieces it was made of (tags, text, comments);
  // their concatenation is the document.
  std::vector<std::string> Next();

 private:
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool OneIn(size_t n) { return Below(n) == 0; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

  std::string TagName();
  std::string StartTag(const std::string& name);
  std::string EndTag(const std::string& name);
  std::string Attributes();
  std::string AttributeValue();
  std::string Text();
  std::string ProcessingInstruction();
  std::string Piece();

  std::mt19937_64 random_;
};

}  // namespace differential

#endif  // CLIPCOMB_TESTS_REAL_RANDOM_DOCUMENT_H_
