#ifndef CLIPCOMB_HTML_DOCUMENT_H_
#define CLIPCOMB_HTML_DOCUMENT_H_

// Document owns one parsed tree: its nodes and strings live in an arena that
// is released in one go with the Document (no walk over the tree, so any
// depth is fine). Text that the parser did not have to change points into the
// parsed input, which the Document keeps alive. Read-only once built; it may
// then be read from several threads at once.

#include <cstddef>
#include <memory>
#include <string>

#include "html/arena.h"
#include "html/node.h"

namespace html {

// How the doctype asks the page to be laid out; the parser reads it for
// one rule (whether a table start tag closes an open paragraph).
enum class QuirksMode : uint8_t { kNoQuirks, kQuirks, kLimitedQuirks };

class Document {
 public:
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The document node (or, for a fragment, the node whose children are the
  // fragment's nodes).
  const Node& root() const { return root_; }
  QuirksMode quirks_mode() const { return quirks_mode_; }
  // The most elements the stack of open elements held at once while the
  // tree was built: what a browser that limits nesting counts (Chromium
  // stops nesting at 512), for the differential check against one.
  size_t deepest_stack() const { return deepest_stack_; }

  // Memory held for the tree: the arena's chunks, and the part of them used.
  size_t bytes_reserved() const { return arena_.bytes_reserved(); }
  size_t bytes_used() const { return arena_.bytes_used(); }

 private:
  friend class TreeBuilder;
  friend class DocumentBuilder;

  Arena arena_;
  std::shared_ptr<const std::string> text_;  // the input, when the tree points into it
  Node root_;
  QuirksMode quirks_mode_ = QuirksMode::kNoQuirks;
  size_t deepest_stack_ = 0;
};

}  // namespace html

#endif  // CLIPCOMB_HTML_DOCUMENT_H_
