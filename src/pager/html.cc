#include "pager/html.h"

#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace html {
namespace {

// Holds every block Gumbo allocates during one parse, so that all of them can
// be freed at once when the parse is done with. Freeing through Gumbo is
// worse on two counts: gumbo_destroy_output recurses once per tree level
// (about 32 bytes of stack each, so deep enough nesting overflows a thread's
// stack), and Gumbo 0.10.1 leaks the strings of a doctype met in
// <head><noscript>. A block freed during the parse leaves at once.
class GumboArena {
 public:
  GumboArena() = default;
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;
  ~GumboArena() {
    while (head_.next != &head_) Deallocate(this, head_.next + 1);
  }

  // Gumbo's allocator and deallocator; `arena` is the GumboArena.
  static void* Allocate(void* arena, size_t size) {
    if (size > SIZE_MAX - sizeof(Block)) return nullptr;
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (block == nullptr) return nullptr;
    Block& head = static_cast<GumboArena*>(arena)->head_;
    block->prev = &head;
    block->next = head.next;
    head.next->prev = block;
    head.next = block;
    return block + 1;
  }
  static void Deallocate(void* /*arena*/, void* pointer) {
    if (pointer == nullptr) return;
    Block* block = static_cast<Block*>(pointer) - 1;
    block->prev->next = block->next;
    block->next->prev = block->prev;
    std::free(block);
  }

 private:
  // Sits in front of each block, linking it into the arena's list; its
  // alignment keeps the block after it aligned as malloc's would be.
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
  };
  Block head_{&head_, &head_};  // the list's ends meet here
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
