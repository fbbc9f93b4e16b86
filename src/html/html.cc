#include "html/html.h"

#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace html {
namespace {

// Holds every block Gumbo allocates during one parse, so that all of them can
// be freed at once when the parse is done with. Freeing through Gumbo is
// worse on two counts: gumbo_destroy_output recurses once per tree level
// (about 32 bytes of stack each, so deep enough nesting overflows a thread's
// stack), and Gumbo 0.10.1 leaks the strings of a doctype met in
// <head><noscript>.
// Gumbo makes thousands of small allocations per page and frees most of them
// soon after; small blocks are therefore carved from large chunks and only
// reclaimed with the arena, which costs a pointer bump instead of a malloc.
// Large blocks (long texts, big vectors) are malloc'd and freed one by one,
// so that growing buffers do not pile up.
class GumboArena {
 public:
  GumboArena() = default;
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;
  ~GumboArena() {
    while (large_.next != &large_) FreeLarge(large_.next);
    for (void* chunk : chunks_) std::free(chunk);
  }

  // Gumbo's allocator and deallocator; `arena` is the GumboArena.
  static void* Allocate(void* arena, size_t size) {
    return static_cast<GumboArena*>(arena)->Take(size);
  }
  static void Deallocate(void* arena, void* pointer) {
    if (pointer != nullptr) static_cast<GumboArena*>(arena)->Give(pointer);
  }

 private:
  static constexpr size_t kAlign = alignof(std::max_align_t);
#if defined(__SANITIZE_ADDRESS__)
  // Every block on its own, so that AddressSanitizer sees each one.
  static constexpr size_t kSmallLimit = 0;
#else
  static constexpr size_t kSmallLimit = 4096;
#endif
  static constexpr size_t kChunkSize = 64 * 1024;

  // In front of every block: its size, padded to keep the block aligned.
  struct alignas(kAlign) Prefix {
    size_t size;
  };
  // In front of a large block's prefix: its place in the list of large blocks.
  struct alignas(kAlign) Link {
    Link* prev;
    Link* next;
  };

  static size_t RoundUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

  void* Take(size_t size) {
    if (size > kSmallLimit) return TakeLarge(size);
    size_t need = sizeof(Prefix) + RoundUp(size);
    if (chunks_.empty() || static_cast<size_t>(end_ - cursor_) < need) {
      auto* chunk = static_cast<char*>(std::malloc(kChunkSize));
      if (chunk == nullptr) return nullptr;
      chunks_.push_back(chunk);
      cursor_ = chunk;
      end_ = chunk + kChunkSize;
    }
    auto* prefix = reinterpret_cast<Prefix*>(cursor_);
    prefix->size = size;
    cursor_ += need;
    return prefix + 1;
  }

  void* TakeLarge(size_t size) {
    if (size > SIZE_MAX - sizeof(Link) - sizeof(Prefix)) return nullptr;
    auto* link = static_cast<Link*>(std::malloc(sizeof(Link) + sizeof(Prefix) + size));
    if (link == nullptr) return nullptr;
    link->prev = &large_;
    link->next = large_.next;
    large_.next->prev = link;
    large_.next = link;
    auto* prefix = reinterpret_cast<Prefix*>(link + 1);
    prefix->size = size;
    return prefix + 1;
  }

  void Give(void* pointer) {
    Prefix* prefix = static_cast<Prefix*>(pointer) - 1;
    if (prefix->size > kSmallLimit) {
      FreeLarge(reinterpret_cast<Link*>(prefix) - 1);
      return;
    }
    // The newest small block can be handed out again at once.
    char* end_of_block = reinterpret_cast<char*>(pointer) + RoundUp(prefix->size);
    if (end_of_block == cursor_) cursor_ = reinterpret_cast<char*>(prefix);
  }

  static void FreeLarge(Link* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    std::free(link);
  }

  std::vector<char*> chunks_;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  Link large_{&large_, &large_};  // the list's ends meet here
};

// Owns one Gumbo parse result and the memory behind it.
class GumboParse {
 public:
  explicit GumboParse(std::string_view text) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &GumboArena::Allocate;
    options.deallocator = &GumboArena::Deallocate;
    options.userdata = &arena_;
    // We read no parse errors; Gumbo would otherwise copy the open-element
    // stack into every error, which costs gigabytes on deeply nested input.
    options.max_errors = 0;
    output_ = gumbo_parse_with_options(&options, text.data(), text.size());
  }
  GumboParse(const GumboParse&) = delete;
  GumboParse& operator=(const GumboParse&) = delete;

  const GumboNode* document() const { return output_->document; }

 private:
  GumboArena arena_;  // frees the output with everything else
  GumboOutput* output_ = nullptr;
};

void LowerAscii(std::string* s) {
  for (char& c : *s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

std::string ElementName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data == nullptr ? "" : std::string(piece.data, piece.length));
  LowerAscii(&name);
  return name;
}

const char* AttributePrefix(GumboAttributeNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      return "xlink";
    case GUMBO_ATTR_NAMESPACE_XML:
      return "xml";
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      return "xmlns";
    case GUMBO_ATTR_NAMESPACE_NONE:
      break;
  }
  return "";
}

void CopyElement(const GumboElement& from, Node* to) {
  to->name = ElementName(from);
  to->attributes.reserve(from.attributes.length);
  for (unsigned i = 0; i < from.attributes.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(from.attributes.data[i]);
    Attribute& copy = to->attributes.emplace_back(Attribute{"", attr->name, attr->value});
    // Gumbo restores the camel case of SVG and MathML names (viewBox); our
    // view promises lower case everywhere.
    LowerAscii(&copy.key);
    // A bare xmlns attribute is in the xmlns namespace but has no prefix in
    // the source; giving it one would turn xmlns="..." into xmlns:xmlns="...".
    if (!(attr->attr_namespace == GUMBO_ATTR_NAMESPACE_XMLNS && copy.key == "xmlns")) {
      copy.prefix = AttributePrefix(attr->attr_namespace);
    }
  }
}

const GumboVector* ChildrenOf(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

// How many of the document's leading comments come before its doctype. Gumbo
// keeps the doctype apart from the children, but only white space and
// comments may precede one, so those comments are the ones that follow each
// other from the start of the text with nothing but white space between.
unsigned CommentsBeforeDoctype(std::string_view text, const GumboVector& children) {
  size_t pos = 0;
  unsigned count = 0;
  for (; count < children.length; ++count) {
    const auto* child = static_cast<const GumboNode*>(children.data[count]);
    if (child->type != GUMBO_NODE_COMMENT) break;
    while (pos < text.size() && std::string_view(" \t\n\f\r").find(text[pos]) != std::string_view::npos) ++pos;
    const GumboText& comment = child->v.text;
    if (comment.start_pos.offset != pos) break;
    pos += comment.original_text.length;
  }
  return count;
}

}  // namespace

Document::Document() { nodes_.emplace_back(); }

Node* Document::Append(Node* parent, NodeKind kind) {
  Node& node = nodes_.emplace_back();
  node.kind = kind;
  node.parent = parent;
  node.prev_sibling = parent->last_child;
  if (parent->last_child != nullptr) {
    parent->last_child->next_sibling = &node;
  } else {
    parent->first_child = &node;
  }
  parent->last_child = &node;
  return &node;
}

std::unique_ptr<Document> Parse(std::string_view text) {
  // Decoding drops a leading byte order mark; Gumbo does not, and would then
  // treat it as text and miss the doctype.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  GumboParse parse(text);
  auto doc = std::make_unique<Document>();
  const GumboDocument& gdoc = parse.document()->v.document;
  // The doctype goes among the document's children, after the comments that
  // come before it in the text.
  bool doctype_pending = gdoc.has_doctype;
  const unsigned doctype_index = doctype_pending ? CommentsBeforeDoctype(text, gdoc.children) : 0;

  // Walks Gumbo's tree with an explicit stack: input may nest to any depth.
  struct Frame {
    const GumboVector* children;
    unsigned next;
    Node* parent;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{ChildrenOf(parse.document()), 0, doc->mutable_root()});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (doctype_pending && stack.size() == 1 && frame.next == doctype_index) {
      Node* doctype = doc->Append(doc->mutable_root(), NodeKind::kDoctype);
      doctype->name = gdoc.name;
      doctype->public_id = gdoc.public_identifier;
      doctype->system_id = gdoc.system_identifier;
      doctype_pending = false;
    }
    if (frame.next == frame.children->length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    Node* parent = frame.parent;
    switch (child->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        Node* element = doc->Append(parent, NodeKind::kElement);
        CopyElement(child->v.element, element);
        stack.push_back(Frame{ChildrenOf(child), 0, element});  // invalidates `frame`
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        // Foster parenting can leave two text nodes side by side in Gumbo's
        // tree, where the DOM would have grown one; join them likewise.
        if (parent->last_child != nullptr && parent->last_child->kind == NodeKind::kText) {
          parent->last_child->data += child->v.text.text;
        } else {
          doc->Append(parent, NodeKind::kText)->data = child->v.text.text;
        }
        break;
      case GUMBO_NODE_COMMENT:
        doc->Append(parent, NodeKind::kComment)->data = child->v.text.text;
        break;
      case GUMBO_NODE_DOCUMENT:
        break;  // never a child
    }
  }
  return doc;
}

}  // namespace html
