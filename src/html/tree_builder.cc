// TreeBuilder's shared steps (creating and inserting nodes, the stack of open
// elements and the formatting list as the rules use them, the adoption agency
// algorithm, selectedcontent) and the loop that feeds tokens to the insertion
// modes (insertion_modes.cc, in_body_mode.cc, table_modes.cc,
// foreign_content.cc).

#include "html/tree_builder.h"
#include "html/token_queries.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "html/element_kinds.h"

namespace html {

using namespace kinds;
namespace {

// SVG element names the standard gives back their camel case.
struct NamePair {
  std::string_view lower;
  std::string_view adjusted;
};

constexpr NamePair kSvgTagNames[] = {
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
};

// SVG attribute names likewise.
constexpr NamePair kSvgAttributeNames[] = {
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};

// The comparison is strict, so a duplicate fails as well as a misplaced name. Adjust searches by
// halves and would miss names in an unsorted table, so a new pair has to go in at its sorted place
// or the build stops at the assertions below.
constexpr bool SortedByLower(std::span<const NamePair> pairs) {
  for (size_t i = 1; i < pairs.size(); ++i) {
    if (!(pairs[i - 1].lower < pairs[i].lower)) return false;
  }
  return true;
}
static_assert(SortedByLower(kSvgTagNames));
static_assert(SortedByLower(kSvgAttributeNames));

// A table with the lengths of its names as bits, so that the names of
// other lengths (d, fill, class, width, height: most of an SVG's) skip the
// search.
struct NameTable {
  std::span<const NamePair> pairs;
  // Bit n is set when some name in `pairs` has n characters; "fetile", for example, sets bit 6.
  uint64_t lengths;
};

// Names must be shorter than 64 characters. The tables are built at compile time, where a longer
// shift is an error, so a name that does not fit cannot slip through.
constexpr NameTable WithLengths(std::span<const NamePair> pairs) {
  uint64_t lengths = 0;
  for (const NamePair& p : pairs) lengths |= uint64_t{1} << p.lower.size();
  return {pairs, lengths};
}

constexpr NameTable kSvgTags = WithLengths(kSvgTagNames);
constexpr NameTable kSvgAttributes = WithLengths(kSvgAttributeNames);

// The adjusted name, or `name` itself when the table does not list it.
std::string_view Adjust(const NameTable& table, std::string_view name) {
  // The size test comes first because shifting a 64-bit value by 64 or more is undefined. An
  // attribute "d" finds bit 1 clear and returns at once, while "viewbox" finds bit 7 set and goes
  // on to the search.
  if (name.size() >= 64 || (table.lengths >> name.size() & 1) == 0) return name;
  // lower_bound gives the first entry not less than `name`, which may be a different name or the
  // end, hence both tests on the result.
  auto it = std::lower_bound(table.pairs.begin(), table.pairs.end(), name,
                             [](const NamePair& p, std::string_view n) { return p.lower < n; });
  // An unlisted name comes back with its data pointer unchanged. InsertElement and CopyAttributes
  // compare that pointer to tell whether the text still has to be kept.
  return it != table.pairs.end() && it->lower == name ? it->adjusted : name;
}

// Attribute names of foreign elements that get a namespace; `prefix` indexes
// AttributeList::kPrefixes (a bare xmlns is in the xmlns namespace but has no
// prefix).
struct ForeignAttribute {
  std::string_view name;
  uint8_t prefix;
  std::string_view local;
};
constexpr uint8_t kXlink = 1;
constexpr uint8_t kXml = 2;
constexpr uint8_t kXmlns = 3;
constexpr ForeignAttribute kForeignAttributes[] = {
    {"xlink:actuate", kXlink, "actuate"}, {"xlink:arcrole", kXlink, "arcrole"},
    {"xlink:href", kXlink, "href"},       {"xlink:role", kXlink, "role"},
    {"xlink:show", kXlink, "show"},       {"xlink:title", kXlink, "title"},
    {"xlink:type", kXlink, "type"},       {"xml:lang", kXml, "lang"},
    {"xml:space", kXml, "space"},         {"xmlns", 0, "xmlns"},
    {"xmlns:xlink", kXmlns, "xlink"},
};
// Ties the constants to the order of kPrefixes: reordering that array without changing them stops
// the build instead of giving attributes the wrong prefix.
static_assert(AttributeList::kPrefixes[kXlink] == "xlink" && AttributeList::kPrefixes[kXml] == "xml" &&
              AttributeList::kPrefixes[kXmlns] == "xmlns");

}  // namespace

// Both budgets grow with the input but start no lower than 65536: a 100-byte input gets 65536, a
// 1,000,000-byte one gets 1,000,000. ReconstructFormatting spends the reopen budget, and
// InsertElement checks the select budget.
TreeBuilder::TreeBuilder(Document* document, Tokenizer* tokenizer, std::string_view input, bool scripting)
    : doc_(document),
      arena_(document->arena_),
      tokenizer_(tokenizer),
      input_(input),
      scripting_(scripting),
      select_budget_(std::max<size_t>(input.size(), 1 << 16)),
      reopen_budget_(std::max<size_t>(input.size(), 1 << 16)) {
  doc_->root_.kind = NodeKind::kDocument;
}

// ---------------------------------------------------------------------------
// Node storage

Node* TreeBuilder::NewNode(NodeKind kind) {
  // Nodes live in the arena and are not freed one by one. Elements go through NewElement instead,
  // since some of them need the larger FormattingNode.
  Node* n = arena_.New<Node>();
  n->kind = kind;
  return n;
}

// Overwrites the child's links without looking at them, so a child that is still in a tree must be
// detached first, or its old parent and siblings keep pointing at it.
void TreeBuilder::Append(Node* parent, Node* child) {
  child->parent = parent;
  child->prev_sibling = parent->last_child;
  child->next_sibling = nullptr;
  if (parent->last_child != nullptr) {
    parent->last_child->next_sibling = child;
  } else {
    parent->first_child = child;
  }
  parent->last_child = child;
}

// `before` must be a child of `parent`, or null to append. As with Append, the child must not be
// linked anywhere.
void TreeBuilder::InsertBefore(Node* parent, Node* child, Node* before) {
  if (before == nullptr) {
    Append(parent, child);
    return;
  }
  child->parent = parent;
  child->next_sibling = before;
  child->prev_sibling = before->prev_sibling;
  if (before->prev_sibling != nullptr) {
    before->prev_sibling->next_sibling = child;
  } else {
    parent->first_child = child;
  }
  before->prev_sibling = child;
}

// Takes the node out together with its subtree, as its own child links are left alone. A node
// without a parent is left as it is.
void TreeBuilder::Detach(Node* node) {
  Node* parent = node->parent;
  if (parent == nullptr) return;
  if (node->prev_sibling != nullptr) {
    node->prev_sibling->next_sibling = node->next_sibling;
  } else {
    parent->first_child = node->next_sibling;
  }
  if (node->next_sibling != nullptr) {
    node->next_sibling->prev_sibling = node->prev_sibling;
  } else {
    parent->last_child = node->prev_sibling;
  }
  // With the links cleared, a second Detach does nothing and the node is ready for Append or
  // InsertBefore.
  node->parent = node->prev_sibling = node->next_sibling = nullptr;
}

// Tries to lengthen the text where it lies, in three ways, before it falls back to copying. Text
// in the input is not written to: it is either widened as a view or moved to the arena.
void TreeBuilder::AppendText(Node* text, std::string_view more) {
  if (more.empty()) return;
  std::string_view data = text->data;
  // The common cases first: the text goes on in the input, or in the arena
  // right after the node's data.
  if (InInput(data) && InInput(more) && data.data() + data.size() == more.data()) {
    text->data = {data.data(), data.size() + more.size()};
    return;
  }
  // Growing by TryExtend makes room only; the bytes still have to be copied in behind the old
  // ones.
  if (!InInput(data) && arena_.TryExtend(data.data() + data.size(), more.size())) {
    std::memcpy(const_cast<char*>(data.data()) + data.size(), more.data(), more.size());
    text->data = {data.data(), data.size() + more.size()};
    return;
  }
  const size_t size = data.size() + more.size();
  // A node moved earlier may have spare room in its block, which text_capacity_ records. The view
  // itself holds the used size and says nothing about that room.
  auto it = text_capacity_.find(text);
  if (it != text_capacity_.end() && size <= it->second) {
    std::memcpy(const_cast<char*>(data.data()) + data.size(), more.data(), more.size());
    text->data = {data.data(), size};
    return;
  }
  // Move the data to a block with room to double, so that a node appended to
  // again and again costs linear time.
  const size_t capacity = InInput(data) ? size : 2 * size;
  char* block = arena_.NewArray<char>(capacity);
  std::memcpy(block, data.data(), data.size());
  std::memcpy(block + data.size(), more.data(), more.size());
  text->data = {block, size};
  if (capacity > size) text_capacity_[text] = capacity;
}

// ---------------------------------------------------------------------------
// The stack of open elements and the list of active formatting elements

Node* TreeBuilder::AdjustedCurrentNode() const {
  // In a fragment the stack's first element is a made-up html root. While it is alone there, the
  // context element answers for it, so a fragment parsed inside an svg element is treated as
  // foreign content. The stack must not be empty.
  if (fragment_ && stack_.size() == 1) return context_;
  return stack_.back();
}

// The other popping helpers go through here rather than calling stack_.Pop directly, so that
// OptionPopped hears of an option however it gets closed.
void TreeBuilder::Pop() {
  Node* n = stack_.Pop();
  if (has_selectedcontent_ && IsHtml(n, T::kOption)) OptionPopped(n);
}

// The matching element is popped too. Without a match this empties the stack, so a caller has to
// know that such an HTML element is open. The same goes for PopUntilNode and PopUntilOneOf.
void TreeBuilder::PopUntil(Tag tag) {
  while (!stack_.empty()) {
    // Decided before the pop, because afterwards back() is a different element or there is none.
    const bool found = IsHtml(stack_.back(), tag);
    Pop();
    if (found) return;
  }
}

void TreeBuilder::PopUntilNode(const Node* node) {
  while (!stack_.empty()) {
    const bool found = stack_.back() == node;
    Pop();
    if (found) return;
  }
}

void TreeBuilder::PopUntilOneOf(std::initializer_list<Tag> tags) {
  while (!stack_.empty()) {
    const Node* n = stack_.back();
    const bool found = n->ns == Namespace::kHtml && std::find(tags.begin(), tags.end(), n->tag) != tags.end();
    Pop();
    if (found) return;
  }
}

// Pops from the bottom until an element outside the implied-end set, a foreign element or one
// tagged `except`. The stack is not tested for being empty, so an element that stops the loop must
// be on it.
void TreeBuilder::GenerateImpliedEndTags(Tag except) {
  while (true) {
    const Node* n = stack_.back();
    if (n->ns != Namespace::kHtml || !Has(n->tag, kImpliedEnd) || n->tag == except) return;
    Pop();
  }
}

void TreeBuilder::GenerateAllImpliedEndTagsThoroughly() {
  while (true) {
    const Node* n = stack_.back();
    if (n->ns != Namespace::kHtml || !Has(n->tag, kImpliedEndThorough)) return;
    Pop();
  }
}

// A p must be open, or PopUntil would empty the stack. Sparing p in the first step leaves it for
// PopUntil, which also closes whatever else is still open inside it.
void TreeBuilder::ClosePElement() {
  GenerateImpliedEndTags(T::kP);
  PopUntil(T::kP);
}

// Needs an open td or th. Dropping the formatting entries back to the last marker keeps
// ReconstructFormatting from reopening the cell's formatting in the next cell.
void TreeBuilder::CloseCell() {
  GenerateImpliedEndTags();
  PopUntilOneOf({T::kTd, T::kTh});
  ClearFormattingToLastMarker();
  mode_ = Mode::kInRow;
}

// Unlike PopUntilOneOf, this leaves the matching element on the stack. html and template stop it
// whatever `tags` holds, so the html root is not popped in search of a missing table part.
void TreeBuilder::ClearStackBackTo(std::initializer_list<Tag> tags) {
  while (true) {
    const Node* n = stack_.back();
    if (n->ns == Namespace::kHtml &&
        (n->tag == T::kHtml || n->tag == T::kTemplate || std::find(tags.begin(), tags.end(), n->tag) != tags.end())) {
      return;
    }
    Pop();
  }
}

// The insertion mode that `node` on the stack decides, if any; `last` when
// it stands for the stack's first element.
bool TreeBuilder::ModeFor(const Node* node, bool last) {
  if (node->ns != Namespace::kHtml) return false;
  switch (node->tag) {
    case T::kTd:
    case T::kTh:
      // A td, th or head that is the fragment's context decides nothing, and ResetInsertionMode
      // then settles on kInBody.
      if (last) return false;
      mode_ = Mode::kInCell;
      return true;
    case T::kTr:
      mode_ = Mode::kInRow;
      return true;
    case T::kTbody:
    case T::kThead:
    case T::kTfoot:
      mode_ = Mode::kInTableBody;
      return true;
    case T::kCaption:
      mode_ = Mode::kInCaption;
      return true;
    case T::kColgroup:
      mode_ = Mode::kInColumnGroup;
      return true;
    case T::kTable:
      mode_ = Mode::kInTable;
      return true;
    case T::kTemplate:
      // template_modes_ must not be empty here. BuildFragment pushes an entry for a template
      // context before it resets the mode for this reason.
      mode_ = template_modes_.back();
      return true;
    case T::kHead:
      if (last) return false;
      mode_ = Mode::kInHead;
      return true;
    case T::kBody:
      mode_ = Mode::kInBody;
      return true;
    case T::kFrameset:
      mode_ = Mode::kInFrameset;
      return true;
    case T::kHtml:
      mode_ = head_ == nullptr ? Mode::kBeforeHead : Mode::kAfterHead;
      return true;
    default:
      return false;
  }
}

void TreeBuilder::ResetInsertionMode() {
  // The deepest element that decides the mode; other elements are passed
  // over by the standard's walk up the stack.
  const size_t deepest = stack_.DeepestModeElement();
  // Index 0 is left to the code below, because the first element is judged with `last` set and may
  // be replaced by the context.
  if (deepest != kNone && deepest > 0 && ModeFor(stack_[deepest], false)) return;
  // For a fragment with a tr context and only the root on the stack, the deepest index is 0, so
  // the context is asked and the mode becomes kInRow. A div context decides nothing and gives
  // kInBody.
  const Node* first = fragment_ ? context_ : stack_[0];
  if (!ModeFor(first, true)) mode_ = Mode::kInBody;
}

void TreeBuilder::ReconstructFormatting() {
  // Once the budget is spent, closed formatting elements stay closed. This bounds the nodes that
  // input can create by making the same long list reopen again and again.
  if (formatting_.empty() || reopen_budget_ == 0) return;
  // An entry without an element counts as open, so the walk back stops there and does not reopen
  // what lies before it.
  auto open = [this](int entry) {
    const Node* e = formatting_.element(entry);
    return e == nullptr || OpenElements::Contains(e);
  };
  int entry = formatting_.last();
  if (open(entry)) return;
  // Goes back to the earliest entry of the closed run at the list's end. With b open and i and u
  // closed after it, the walk starts at u, steps to i and stops because b is open; the loop below
  // then reopens i and u in that order.
  while (formatting_.previous(entry) != FormattingList::kNoEntry && !open(formatting_.previous(entry))) {
    entry = formatting_.previous(entry);
  }
  for (; entry != FormattingList::kNoEntry && reopen_budget_ > 0; entry = formatting_.next(entry)) {
    --reopen_budget_;
    Node* element = CloneElement(formatting_.element(entry));
    // The place is worked out anew for each clone, since the Push below makes the clone the
    // current node and the next one has to nest inside it.
    InsertElementAt(AppropriatePlace(), element);
    Push(element);
    // The entry now names the clone, which is on the stack, so a later end tag or reconstruction
    // sees it as open.
    formatting_.Set(entry, element);
  }
}

// ---------------------------------------------------------------------------
// Creating and inserting nodes

TreeBuilder::Place TreeBuilder::FosterPlace(Node* target) const {
  // Only table parts redirect their content, as text and ordinary elements may not sit directly in
  // them. Other targets take the new node as their last child.
  if (target->ns == Namespace::kHtml &&
      (target->tag == T::kTable || target->tag == T::kTbody || target->tag == T::kTfoot || target->tag == T::kThead ||
       target->tag == T::kTr)) {
    // The last template and the last table on the stack, whichever is lower.
    const size_t table = stack_.DeepestHtml(T::kTable);
    const size_t template_index = stack_.DeepestHtml(T::kTemplate);
    // A larger index is deeper in the stack. With a table at 3 and a template at 5 the content
    // belongs to the template; with the template at 3 and the table at 5 it goes by the table.
    if (template_index != kNone && (table == kNone || template_index > table)) return {stack_[template_index], nullptr};
    if (table == kNone) return {stack_[0], nullptr};
    Node* t = stack_[table];
    // Content lands just in front of the table. A table that has been taken out of the tree has no
    // such spot, so the element above it on the stack takes the content at its end.
    if (t->parent != nullptr) return {t->parent, t};
    return {stack_[table - 1], nullptr};
  }
  return {target, nullptr};
}

Node* TreeBuilder::NewElement(Namespace ns, Tag tag, std::string_view name, AttributeList attributes) {
  // Elements the formatting list can take are allocated as FormattingNode. The type is fixed at
  // allocation, so creating such an element with NewNode would leave it without the extra part.
  Node* n = FormattingList::Takes(ns, tag) ? arena_.New<FormattingNode>() : arena_.New<Node>();
  n->kind = NodeKind::kElement;
  n->ns = ns;
  n->tag = tag;
  // Stored as a view, so the text must be interned, from a table, or already kept in the arena or
  // input.
  n->name = name;
  n->attributes = attributes;
  return n;
}

// The copy has no parent, siblings or children; callers link it and put it on the stack or list
// themselves.
Node* TreeBuilder::CloneElement(const Node* element) {
  return NewElement(element->ns, element->tag, element->name, element->attributes);
}

AttributeList TreeBuilder::CopyAttributes(const Tok& t, Namespace ns) {
  AttributeList::Entry* entries = nullptr;
  AttributeList list = AttributeList::Allocate(arena_, t.attributes.size(), &entries);
  for (size_t i = 0; i < t.attributes.size(); ++i) {
    const TokenAttribute& in = t.attributes[i];
    // Adjusted names come from the tables; only the token's own need keeping.
    std::string_view key = in.name;
    uint8_t prefix = 0;
    if (ns == Namespace::kSvg) {
      // Case is adjusted before the namespace lookup, which compares against lowercase names that
      // no adjusted name matches.
      key = Adjust(kSvgAttributes, key);
    } else if (ns == Namespace::kMathml && key == "definitionurl") {
      key = "definitionURL";
    }
    if (ns != Namespace::kHtml) {
      for (const ForeignAttribute& f : kForeignAttributes) {
        // For example, "xlink:href" on an svg element becomes the local name "href" with prefix 1,
        // while on an HTML element it stays one plain name.
        if (key == f.name) {
          prefix = f.prefix;
          key = f.local;
          break;
        }
      }
    }
    // The same pointer means the key still points at the token's text, which needs keeping; a key
    // from a table or from kForeignAttributes points elsewhere.
    if (key.data() == in.name.data()) key = Keep(key);
    const std::string_view value = Keep(in.value);
    // Lengths are held in 32 bits, so a longer value is cut at UINT32_MAX rather than wrapping
    // round to a small number.
    new (&entries[i]) AttributeList::Entry{key, value.data(),
                                           static_cast<uint32_t>(std::min<size_t>(value.size(), UINT32_MAX)), prefix};
  }
  return list;
}

// Elements need to come through here rather than InsertBefore, because Inserted is what tells the
// select handling about them.
void TreeBuilder::InsertElementAt(Place place, Node* element) {
  InsertBefore(place.parent, element, place.before);
  if (select_steps_) Inserted(element);
}

Node* TreeBuilder::InsertElement(const Tok& t, Namespace ns) {
  std::string_view name = t.tag != Tag::kUnknown ? TagName(t.tag) : t.name;
  if (ns == Namespace::kSvg) name = Adjust(kSvgTags, name);
  if (name.data() == t.name.data()) name = Keep(name);  // neither interned nor adjusted
  Node* element = NewElement(ns, t.tag, name, CopyAttributes(t, ns));
  // Set before the insertion below, so that Inserted already runs for the select itself. With the
  // budget used up, a new select turns the steps off.
  if (IsHtml(element, T::kSelect)) select_steps_ = select_budget_ > 0;
  // From here on Pop reports options, and Run empties the stack at the end.
  if (IsHtml(element, T::kSelectedcontent)) has_selectedcontent_ = true;
  InsertElementAt(AppropriatePlace(), element);
  Push(element);
  return element;
}

Node* TreeBuilder::InsertHtmlElement(Tag tag) {
  Node* element = NewElement(Namespace::kHtml, tag, TagName(tag), AttributeList());
  InsertElementAt(AppropriatePlace(), element);
  Push(element);
  return element;
}

// Inserts the leading spaces and cuts them from the token. For two spaces and "ab" the token keeps
// "ab" and the result is false; for spaces alone it is true, meaning nothing is left to process.
bool TreeBuilder::InsertLeadingSpaces(Tok& t) {
  const size_t spaces = token_queries::LeadingSpaces(t.data);
  InsertCharacters(t.data.substr(0, spaces));
  t.data.remove_prefix(spaces);
  return t.data.empty();
}

void TreeBuilder::InsertCharacters(std::string_view text) {
  if (text.empty()) return;
  const Place place = AppropriatePlace();
  // A document node cannot hold text, so the text is dropped.
  if (place.parent->kind == NodeKind::kDocument) return;
  // The neighbour in front of the insertion point, not simply the parent's last child. Text
  // fostered in front of a table thus joins the text already there, and adjacent text nodes do not
  // pile up.
  Node* previous = place.before != nullptr ? place.before->prev_sibling : place.parent->last_child;
  if (previous != nullptr && previous->kind == NodeKind::kText) {
    AppendText(previous, text);
    return;
  }
  Node* node = NewNode(NodeKind::kText);
  node->data = Keep(text);
  InsertBefore(place.parent, node, place.before);
}

// The caller chooses the place, since a comment may belong to the document or the html element
// rather than to the current node.
void TreeBuilder::InsertComment(const Tok& t, Place place) {
  Node* node;
  if (t.raw->processing_instruction) {
    node = NewNode(NodeKind::kProcessingInstruction);
    node->name = Keep(t.raw->name);
  } else {
    node = NewNode(NodeKind::kComment);
  }
  node->data = Keep(t.data);
  InsertBefore(place.parent, node, place.before);
}

void TreeBuilder::InsertDoctype(const Tok& t) {
  auto* node = arena_.New<DoctypeNode>();
  node->kind = NodeKind::kDoctype;
  node->name = Keep(t.raw->name);
  node->public_id_value = Keep(t.raw->public_id);
  node->system_id_value = Keep(t.raw->system_id);
  Append(&doc_->root_, node);
}

void TreeBuilder::RawTextElement(const Tok& t, Tokenizer::State state) {
  InsertHtmlElement(t);
  tokenizer_->SetState(state);
  // Saved before mode_ is overwritten, so that the text mode can return to it. The tokenizer
  // switches state at the same time, because the very next characters must already be read as raw
  // text.
  original_mode_ = mode_;
  mode_ = Mode::kText;
}

void TreeBuilder::MergeAttributes(const Tok& t, Node* element) {
  // Gathered here and written to the element once parsing is done, so that
  // many <html> or <body> tags cost linear time.
  Merge& merge = merges_[element];
  // The first merge starts from the element's own attributes, which makes them win over later
  // ones. If there are none, seeding again on the next call adds nothing.
  if (merge.keys.empty()) {
    for (const Attribute& a : element->attributes) {
      merge.entries.push_back({a.key, a.value.data(), static_cast<uint32_t>(a.value.size()), 0});
      merge.keys.insert(a.key);
    }
  }
  for (const Attribute& a : CopyAttributes(t, Namespace::kHtml)) {
    // insert reports whether the key is new, so the first value stays: class=a followed by a tag
    // with class=b id=c gives class=a id=c.
    if (merge.keys.insert(a.key).second) {
      merge.entries.push_back({a.key, a.value.data(), static_cast<uint32_t>(a.value.size()), 0});
    }
  }
}

void TreeBuilder::FinishMerges() {
  for (auto& [element, merge] : merges_) {
    // Entries are only added to a merge, so equal sizes mean that no new attribute came and the
    // old list can stay.
    if (merge.entries.size() == element->attributes.size()) continue;
    AttributeList::Entry* entries = nullptr;
    element->attributes = AttributeList::Allocate(arena_, merge.entries.size(), &entries);
    std::uninitialized_copy(merge.entries.begin(), merge.entries.end(), entries);
  }
  merges_.clear();
}

// ---------------------------------------------------------------------------
// Driving

void TreeBuilder::BuildDocument() { Run(); }

void TreeBuilder::BuildFragment(std::string_view context_name, Namespace context_ns) {
  fragment_ = true;
  std::string lower(context_name);
  for (char& c : lower) {
    // Only ASCII letters are lowered. The lookup tables are keyed in lowercase, so an SVG context
    // given as "foreignObject" is lowered here and gets its camel case back from Adjust.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const Tag tag = LookupTag(lower);
  // `lower` is a local string, so an unknown name has to be copied to outlive this call.
  std::string_view name = tag != Tag::kUnknown ? TagName(tag) : arena_.Copy(lower);
  if (context_ns == Namespace::kSvg) name = Adjust(kSvgTags, name);
  context_ = NewElement(context_ns, tag, name, AttributeList());

  // Puts the tokenizer in the state that the context's start tag would have caused, which has to
  // happen before Run reads the first token. A foreign element with such a name, like an SVG title
  // or style, is read as ordinary markup.
  if (context_ns == Namespace::kHtml) {
    switch (tag) {
      case T::kTitle:
      case T::kTextarea:
        tokenizer_->SetState(Tokenizer::State::kRcdata);
        break;
      case T::kStyle:
      case T::kXmp:
      case T::kIframe:
      case T::kNoembed:
      case T::kNoframes:
        tokenizer_->SetState(Tokenizer::State::kRawtext);
        break;
      case T::kScript:
        tokenizer_->SetState(Tokenizer::State::kScriptData);
        break;
      case T::kNoscript:
        if (scripting_) tokenizer_->SetState(Tokenizer::State::kRawtext);
        break;
      case T::kPlaintext:
        tokenizer_->SetState(Tokenizer::State::kPlaintext);
        break;
      default:
        break;
    }
  }

  // Parsing needs an html element at the bottom of the stack. The context itself is not linked
  // into the tree; it only steers decisions.
  Node* root = NewElement(Namespace::kHtml, T::kHtml, TagName(T::kHtml), AttributeList());
  Append(&doc_->root_, root);
  Push(root);
  if (IsHtml(context_, T::kTemplate)) template_modes_.push_back(Mode::kInTemplate);
  ResetInsertionMode();
  if (IsHtml(context_, T::kForm)) form_ = context_;
  Run();

  // The fragment is the html element's children: they become the root's.
  Detach(root);
  Node* child = root->first_child;
  // Emptied before the children move, so that the detached root does not go on pointing at nodes
  // that now belong to the document.
  root->first_child = root->last_child = nullptr;
  while (child != nullptr) {
    // Read before Append, which sets the child's next_sibling to null.
    Node* next = child->next_sibling;
    Append(&doc_->root_, child);
    child = next;
  }
}

void TreeBuilder::Run() {
  bool cdata_allowed = false;
  while (!done_) {
    // Checked before each Next, because the token just handled may have entered or left foreign
    // content, and that decides whether a CDATA section is recognised. The tokenizer is told only
    // when the answer changes.
    if (cdata_allowed != (!stack_.empty() && AdjustedCurrentNode()->ns != Namespace::kHtml)) {
      cdata_allowed = !cdata_allowed;
      tokenizer_->SetCdataAllowed(cdata_allowed);
    }
    const Token& raw = tokenizer_->Next();
    // A view of the tokenizer's token that the handlers may shorten as they use it up; `raw` stays
    // as it was.
    Tok t;
    t.type = raw.type;
    t.raw = &raw;
    switch (raw.type) {
      case TokenType::kStartTag:
      case TokenType::kEndTag:
        t.name = raw.name;
        t.tag = LookupTag(raw.name);
        t.attributes = raw.attributes;
        t.self_closing = raw.self_closing;
        break;
      case TokenType::kCharacter:
      case TokenType::kComment:
        t.data = raw.data;
        break;
      case TokenType::kDoctype:
        t.name = raw.name;
        break;
      case TokenType::kEndOfFile:
        break;
    }
    // Cleared whatever the next token is, so a newline further on is kept.
    if (skip_newline_) {
      // A newline right after <pre>, <listing> or <textarea> is dropped.
      skip_newline_ = false;
      if (t.type == TokenType::kCharacter && t.data.starts_with('\n')) {
        t.data.remove_prefix(1);
        // A token that was just the newline is now empty and goes no further; "\nabc" goes on as
        // "abc".
        if (t.data.empty()) continue;
      }
    }
    Dispatch(t);
    if (raw.type == TokenType::kEndOfFile) break;
  }
  // Stopping pops every open element; only options notice.
  if (has_selectedcontent_) {
    while (!stack_.empty()) Pop();
  }
  // Waits until the last token is handled, since a further html or body tag could still add
  // attributes.
  FinishMerges();
  doc_->deepest_stack_ = stack_.deepest();
}

void TreeBuilder::Dispatch(Tok& t) {
  // With an empty stack there is no current node to ask, and the end of the file follows the HTML
  // modes even inside foreign content.
  if (stack_.empty() || t.type == TokenType::kEndOfFile) return ProcessHtml(t);
  const Node* node = AdjustedCurrentNode();
  if (node->ns == Namespace::kHtml) return ProcessHtml(t);
  const bool start = t.type == TokenType::kStartTag;
  const bool chars = t.type == TokenType::kCharacter;
  // Inside elements such as mi, text and most start tags are HTML again; mglyph and malignmark
  // stay MathML. End tags and comments do not take this exit.
  if (IsMathmlTextIntegrationPoint(node) && ((start && t.tag != T::kMglyph && t.tag != T::kMalignmark) || chars)) {
    return ProcessHtml(t);
  }
  if (node->ns == Namespace::kMathml && node->tag == T::kAnnotationXml && start && t.tag == T::kSvg) {
    return ProcessHtml(t);
  }
  if ((start || chars) && IsHtmlIntegrationPoint(node)) return ProcessHtml(t);
  ProcessForeign(t);
}

// A handler returns false to have the token handled again, usually after changing mode_, which is
// read afresh each round. One that returned false without changing the mode, the token or other
// state would loop forever.
void TreeBuilder::ProcessHtml(Tok& t) {
  while (!Process(mode_, t)) {
  }
}

// The mode is a parameter rather than read from mode_, so one mode can borrow another's rules
// without switching to it.
bool TreeBuilder::Process(Mode mode, Tok& t) {
  switch (mode) {
    case Mode::kInitial:
      return Initial(t);
    case Mode::kBeforeHtml:
      return BeforeHtml(t);
    case Mode::kBeforeHead:
      return BeforeHead(t);
    case Mode::kInHead:
      return InHead(t);
    case Mode::kInHeadNoscript:
      return InHeadNoscript(t);
    case Mode::kAfterHead:
      return AfterHead(t);
    case Mode::kInBody:
      return InBody(t);
    case Mode::kText:
      return Text(t);
    case Mode::kInTable:
      return InTable(t);
    case Mode::kInTableText:
      return InTableText(t);
    case Mode::kInCaption:
      return InCaption(t);
    case Mode::kInColumnGroup:
      return InColumnGroup(t);
    case Mode::kInTableBody:
      return InTableBody(t);
    case Mode::kInRow:
      return InRow(t);
    case Mode::kInCell:
      return InCell(t);
    case Mode::kInTemplate:
      return InTemplate(t);
    case Mode::kAfterBody:
      return AfterBody(t);
    case Mode::kInFrameset:
      return InFrameset(t);
    case Mode::kAfterFrameset:
      return AfterFrameset(t);
    case Mode::kAfterAfterBody:
      return AfterAfterBody(t);
    case Mode::kAfterAfterFrameset:
      return AfterAfterFrameset(t);
  }
  // Reached only if `mode` holds no listed value; true then ends the loop in ProcessHtml.
  return true;
}

void TreeBuilder::AnyOtherEndTag(const Tok& t) {
  // The standard walks up the stack to an element of this name, giving up at
  // a special element: the deepest of the two decides.
  const size_t index = stack_.DeepestHtml(t.tag, t.name);
  // A larger index is deeper. With the named element at 3 and a special one at 5 the end tag is
  // ignored; at 5 and 3 it closes the element. Equal indexes mean the element is itself special,
  // and it is closed.
  if (index == kNone || index < stack_.DeepestSpecial()) return;
  Node* node = stack_[index];
  // The tag is excepted so that the node itself stays on the stack; if it were popped here,
  // PopUntilNode would not find it and would empty the stack.
  GenerateImpliedEndTags(t.tag);
  PopUntilNode(node);
}

// Handles end tags of formatting elements that may be misnested. For b holding p holding x, then
// the end tag of b, the stack is html, body, b, p. The p moves out to body and a new b inside it
// takes x, giving an empty b followed by p, b, x. The next round finds the new b with nothing
// special below it, pops it and ends.
void TreeBuilder::AdoptionAgency(const Tok& t) {
  const Tag subject = t.tag;
  Node* current = CurrentNode();
  if (IsHtml(current, subject) && !FormattingList::Contains(current)) {
    Pop();
    return;
  }
  // The standard's limit of eight rounds bounds the work on deeply misnested input.
  for (int outer = 0; outer < 8; ++outer) {
    Node* formatting = formatting_.LastWithTag(subject);
    if (formatting == nullptr) {
      AnyOtherEndTag(t);
      return;
    }
    // The element was closed already but is still listed; dropping its entry keeps it from being
    // reopened.
    if (!OpenElements::Contains(formatting)) {
      formatting_.Remove(formatting);
      return;
    }
    // Open, but cut off by a scope boundary such as a table cell: the end tag is ignored and the
    // entry stays.
    if (!stack_.HasNodeInScope(formatting, Scope::kDefault)) return;
    const size_t formatting_index = OpenElements::IndexOf(formatting);
    // The special element nearest below the formatting element, called the furthest block by the
    // standard. In the example above the formatting element is at 2 and this finds p at 3.
    size_t furthest_index = stack_.NextSpecialAfter(formatting_index);
    // Nothing special lies inside, so the nesting is simple and popping down to the element is
    // enough.
    if (furthest_index == kNone) {
      PopUntilNode(formatting);
      formatting_.Remove(formatting);
      return;
    }
    Node* furthest = stack_[furthest_index];
    Node* common_ancestor = stack_[formatting_index - 1];
    // The bookmark: where the new formatting element goes in the list. Until
    // it moves, it is the formatting element's own entry.
    Node* bookmark_after = nullptr;
    Node* last_node = furthest;
    // Elements taken off the stack are only noted here, and taken off
    // together after the walk.
    removed_.clear();
    size_t node_index = furthest_index;
    for (int inner = 1;; ++inner) {
      // Walks up from the furthest block to the formatting element. Stack positions stay valid
      // throughout, since removals are put off and clones take over the slot of the node they
      // replace.
      Node* node = stack_[--node_index];
      if (node == formatting) break;
      // From the fourth element on, a node loses its list entry, and the next test then drops it
      // from the stack as well. This limits how many clones one round makes.
      if (inner > 3 && FormattingList::Contains(node)) formatting_.Remove(node);
      if (!FormattingList::Contains(node)) {
        removed_.push_back(node_index);
        continue;
      }
      Node* element = CloneElement(node);
      // The clone replaces the original in both the list and the stack, so that content still to
      // come goes into the clone, which is about to hold the moved part.
      formatting_.Replace(node, element);
      stack_.Replace(node_index, element);
      // Only the first clone moves the bookmark: the new formatting element must come right after
      // it in the list, since it will sit deeper in the tree.
      if (last_node == furthest) bookmark_after = element;
      Remove(last_node);
      Insert(element, last_node, nullptr);
      last_node = element;
    }
    if (!removed_.empty()) {
      // The walk noted positions from deep to shallow, say 6 then 4; reversed they are in rising
      // order for RemoveSome.
      std::reverse(removed_.begin(), removed_.end());
      stack_.RemoveSome(removed_);
      // The removed positions lie between the two elements, so the furthest block moves up by
      // their count while formatting_index stays valid. With the block at 7 and 4 and 6 removed,
      // it is now at 5.
      furthest_index -= removed_.size();
    }
    Remove(last_node);
    // The common ancestor may be a table part, in which case the moved piece is fostered out of
    // the table instead of appended to it.
    const Place place = AppropriatePlace(common_ancestor);
    Insert(place.parent, last_node, place.before);

    Node* element = CloneElement(formatting);
    // Removing a child makes its next sibling the first, so the loop moves the children in order
    // until none is left.
    while (Node* child = furthest->first_child) {
      Remove(child);
      Insert(element, child, nullptr);
    }
    Insert(furthest, element, nullptr);

    // No clone was made on the way, so the new element simply takes over the old entry and its
    // position in the list.
    if (bookmark_after == nullptr) {
      formatting_.Replace(formatting, element);
    } else {
      formatting_.Remove(formatting);
      formatting_.InsertAfter(bookmark_after, element);
    }
    // Takes the old formatting element off the stack and puts the new one just below the furthest
    // block, matching the tree. The next round looks for a further entry with this tag, which may
    // be the new element.
    stack_.MoveDown(formatting_index, furthest_index, element);
  }
}

}  // namespace html
