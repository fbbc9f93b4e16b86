#include "html/tree_builder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "html/element_kinds.h"

namespace html {

using namespace kinds;

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

bool IsHtmlIntegrationPoint(const Node* n) {
  if (n->ns == Namespace::kSvg) return n->tag == T::kForeignobject || n->tag == T::kDesc || n->tag == T::kTitle;
  if (n->ns != Namespace::kMathml || n->tag != T::kAnnotationXml) return false;
  for (const Attribute& a : n->attributes) {
    if (a.prefix.empty() && a.key == "encoding") {
      return EqualsIgnoringCase(a.value, "text/html") || EqualsIgnoringCase(a.value, "application/xhtml+xml");
    }
  }
  return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

size_t LeadingSpaces(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

bool AllSpaces(std::string_view s) { return LeadingSpaces(s) == s.size(); }

bool IsNul(std::string_view chars) { return !chars.empty() && chars[0] == '\0'; }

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

constexpr bool SortedByLower(std::span<const NamePair> pairs) {
  for (size_t i = 1; i < pairs.size(); ++i) {
    if (!(pairs[i - 1].lower < pairs[i].lower)) return false;
  }
  return true;
}
static_assert(SortedByLower(kSvgTagNames));
static_assert(SortedByLower(kSvgAttributeNames));

// The adjusted name, or `name` itself when the table does not list it.
std::string_view Adjust(std::span<const NamePair> table, std::string_view name) {
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const NamePair& p, std::string_view n) { return p.lower < n; });
  return it != table.end() && it->lower == name ? it->adjusted : name;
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
    {"xlink:actuate", kXlink, "actuate"}, {"xlink:arcrole", kXlink, "arcrole"}, {"xlink:href", kXlink, "href"},
    {"xlink:role", kXlink, "role"},       {"xlink:show", kXlink, "show"},       {"xlink:title", kXlink, "title"},
    {"xlink:type", kXlink, "type"},       {"xml:lang", kXml, "lang"},           {"xml:space", kXml, "space"},
    {"xmlns", 0, "xmlns"},                {"xmlns:xlink", kXmlns, "xlink"},
};
static_assert(AttributeList::kPrefixes[kXlink] == "xlink" && AttributeList::kPrefixes[kXml] == "xml" &&
              AttributeList::kPrefixes[kXmlns] == "xmlns");

// Public identifiers that put a document in quirks mode when they start it.
constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

QuirksMode DoctypeQuirks(const Token& t) {
  if (t.force_quirks || t.name != "html") return QuirksMode::kQuirks;
  const std::string_view pub = t.has_public_id ? t.public_id : std::string_view();
  if (t.has_public_id) {
    if (EqualsIgnoringCase(pub, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
        EqualsIgnoringCase(pub, "-/W3C/DTD HTML 4.0 Transitional/EN") || EqualsIgnoringCase(pub, "HTML")) {
      return QuirksMode::kQuirks;
    }
    for (std::string_view prefix : kQuirksPublicPrefixes) {
      if (StartsWithIgnoringCase(pub, prefix)) return QuirksMode::kQuirks;
    }
  }
  if (t.has_system_id && EqualsIgnoringCase(t.system_id, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")) {
    return QuirksMode::kQuirks;
  }
  if (t.has_public_id) {
    const bool html401 = StartsWithIgnoringCase(pub, "-//W3C//DTD HTML 4.01 Frameset//") ||
                         StartsWithIgnoringCase(pub, "-//W3C//DTD HTML 4.01 Transitional//");
    if (html401 && !t.has_system_id) return QuirksMode::kQuirks;
    if (html401 || StartsWithIgnoringCase(pub, "-//W3C//DTD XHTML 1.0 Frameset//") ||
        StartsWithIgnoringCase(pub, "-//W3C//DTD XHTML 1.0 Transitional//")) {
      return QuirksMode::kLimitedQuirks;
    }
  }
  return QuirksMode::kNoQuirks;
}

const TokenAttribute* FindAttribute(std::span<const TokenAttribute> attributes, std::string_view name) {
  for (const TokenAttribute& a : attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

TreeBuilder::TreeBuilder(Document* document, Tokenizer* tokenizer, std::string_view input, bool scripting)
    : doc_(document),
      arena_(document->arena_),
      tokenizer_(tokenizer),
      input_(input),
      scripting_(scripting),
      reopen_budget_(std::max<size_t>(input.size(), 1 << 16)) {
  doc_->root_.kind = NodeKind::kDocument;
}

// ---------------------------------------------------------------------------
// Node storage

Node* TreeBuilder::NewNode(NodeKind kind) {
  Node* n = arena_.New<Node>();
  n->kind = kind;
  return n;
}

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
  node->parent = node->prev_sibling = node->next_sibling = nullptr;
}

void TreeBuilder::AppendText(Node* text, std::string_view more) {
  if (more.empty()) return;
  std::string_view data = text->data;
  // The common cases first: the text goes on in the input, or in the arena
  // right after the node's data.
  if (InInput(data) && InInput(more) && data.data() + data.size() == more.data()) {
    text->data = {data.data(), data.size() + more.size()};
    return;
  }
  if (!InInput(data) && arena_.TryExtend(data.data() + data.size(), more.size())) {
    std::memcpy(const_cast<char*>(data.data()) + data.size(), more.data(), more.size());
    text->data = {data.data(), data.size() + more.size()};
    return;
  }
  const size_t size = data.size() + more.size();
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
  if (fragment_ && stack_.size() == 1) return context_;
  return stack_.back();
}

void TreeBuilder::Pop() {
  Node* n = stack_.Pop();
  if (has_selectedcontent_ && IsHtml(n, T::kOption)) OptionPopped(n);
}

void TreeBuilder::PopUntil(Tag tag) {
  while (!stack_.empty()) {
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

void TreeBuilder::ClosePElement() {
  GenerateImpliedEndTags(T::kP);
  PopUntil(T::kP);
}

void TreeBuilder::CloseCell() {
  GenerateImpliedEndTags();
  PopUntilOneOf({T::kTd, T::kTh});
  ClearFormattingToLastMarker();
  mode_ = Mode::kInRow;
}

void TreeBuilder::ClearStackBackTo(std::initializer_list<Tag> tags) {
  while (true) {
    const Node* n = stack_.back();
    if (n->ns == Namespace::kHtml && (n->tag == T::kHtml || n->tag == T::kTemplate ||
                                      std::find(tags.begin(), tags.end(), n->tag) != tags.end())) {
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
  if (deepest != kNone && deepest > 0 && ModeFor(stack_[deepest], false)) return;
  const Node* first = fragment_ ? context_ : stack_[0];
  if (!ModeFor(first, true)) mode_ = Mode::kInBody;
}

void TreeBuilder::ReconstructFormatting() {
  if (formatting_.empty() || reopen_budget_ == 0) return;
  auto open = [this](int entry) {
    const Node* e = formatting_.element(entry);
    return e == nullptr || OpenElements::Contains(e);
  };
  int entry = formatting_.last();
  if (open(entry)) return;
  while (formatting_.previous(entry) != FormattingList::kNoEntry && !open(formatting_.previous(entry))) {
    entry = formatting_.previous(entry);
  }
  for (; entry != FormattingList::kNoEntry && reopen_budget_ > 0; entry = formatting_.next(entry)) {
    --reopen_budget_;
    Node* element = CloneElement(formatting_.element(entry));
    InsertElementAt(AppropriatePlace(), element);
    Push(element);
    formatting_.Set(entry, element);
  }
}

// ---------------------------------------------------------------------------
// Creating and inserting nodes

TreeBuilder::Place TreeBuilder::FosterPlace(Node* target) const {
  if (target->ns == Namespace::kHtml &&
      (target->tag == T::kTable || target->tag == T::kTbody || target->tag == T::kTfoot ||
       target->tag == T::kThead || target->tag == T::kTr)) {
    // The last template and the last table on the stack, whichever is lower.
    const size_t table = stack_.DeepestHtml(T::kTable);
    const size_t template_index = stack_.DeepestHtml(T::kTemplate);
    if (template_index != kNone && (table == kNone || template_index > table)) return {stack_[template_index], nullptr};
    if (table == kNone) return {stack_[0], nullptr};
    Node* t = stack_[table];
    if (t->parent != nullptr) return {t->parent, t};
    return {stack_[table - 1], nullptr};
  }
  return {target, nullptr};
}

Node* TreeBuilder::NewElement(Namespace ns, Tag tag, std::string_view name, AttributeList attributes) {
  Node* n = NewNode(NodeKind::kElement);
  n->ns = ns;
  n->tag = tag;
  n->name = name;
  n->attributes = attributes;
  return n;
}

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
      key = Adjust(kSvgAttributeNames, key);
    } else if (ns == Namespace::kMathml && key == "definitionurl") {
      key = "definitionURL";
    }
    if (ns != Namespace::kHtml) {
      for (const ForeignAttribute& f : kForeignAttributes) {
        if (key == f.name) {
          prefix = f.prefix;
          key = f.local;
          break;
        }
      }
    }
    if (key.data() == in.name.data()) key = Keep(key);
    const std::string_view value = Keep(in.value);
    new (&entries[i]) AttributeList::Entry{key, value.data(),
                                           static_cast<uint32_t>(std::min<size_t>(value.size(), UINT32_MAX)), prefix};
  }
  return list;
}

void TreeBuilder::InsertElementAt(Place place, Node* element) {
  InsertBefore(place.parent, element, place.before);
}

Node* TreeBuilder::InsertElement(const Tok& t, Namespace ns) {
  std::string_view name = t.tag != Tag::kUnknown ? TagName(t.tag) : t.name;
  if (ns == Namespace::kSvg) name = Adjust(kSvgTagNames, name);
  if (name.data() == t.name.data()) name = Keep(name);  // neither interned nor adjusted
  Node* element = NewElement(ns, t.tag, name, CopyAttributes(t, ns));
  InsertElementAt(AppropriatePlace(), element);
  Push(element);
  if (IsHtml(element, T::kSelectedcontent)) has_selectedcontent_ = true;
  return element;
}

Node* TreeBuilder::InsertHtmlElement(Tag tag) {
  Node* element = NewElement(Namespace::kHtml, tag, TagName(tag), AttributeList());
  InsertElementAt(AppropriatePlace(), element);
  Push(element);
  return element;
}

void TreeBuilder::InsertCharacters(std::string_view text) {
  if (text.empty()) return;
  const Place place = AppropriatePlace();
  if (place.parent->kind == NodeKind::kDocument) return;
  Node* previous = place.before != nullptr ? place.before->prev_sibling : place.parent->last_child;
  if (previous != nullptr && previous->kind == NodeKind::kText) {
    AppendText(previous, text);
    return;
  }
  Node* node = NewNode(NodeKind::kText);
  node->data = Keep(text);
  InsertBefore(place.parent, node, place.before);
}

void TreeBuilder::InsertComment(std::string_view text, Place place) {
  Node* node = NewNode(NodeKind::kComment);
  node->data = Keep(text);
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
  original_mode_ = mode_;
  mode_ = Mode::kText;
}

namespace {

bool HasAttribute(const Node* element, std::string_view key) {
  for (const Attribute& a : element->attributes) {
    if (a.prefix.empty() && a.key == key) return true;
  }
  return false;
}

// The first element under `root` in tree order that `match` accepts.
template <class Match>
Node* FirstDescendant(const Node* root, Match match) {
  const Node* n = root->first_child;
  while (n != nullptr) {
    if (n->kind == NodeKind::kElement && match(n)) return const_cast<Node*>(n);
    if (n->first_child != nullptr) {
      n = n->first_child;
      continue;
    }
    while (n != root && n->next_sibling == nullptr) n = n->parent;
    if (n == root) return nullptr;
    n = n->next_sibling;
  }
  return nullptr;
}

// The select an option belongs to, by the standard's walk up its ancestors.
Node* NearestAncestorSelect(const Node* option) {
  const Node* optgroup = nullptr;
  for (Node* a = option->parent; a != nullptr && a->kind == NodeKind::kElement; a = a->parent) {
    if (IsHtml(a, T::kDatalist) || IsHtml(a, T::kHr) || IsHtml(a, T::kOption)) return nullptr;
    if (IsHtml(a, T::kOptgroup)) {
      if (optgroup != nullptr) return nullptr;
      optgroup = a;
    }
    if (IsHtml(a, T::kSelect)) return a;
  }
  return nullptr;
}

}  // namespace

// When the selected option of a select is closed, its content is copied into
// the select's selectedcontent element.
void TreeBuilder::OptionPopped(const Node* option) {
  Node* select = NearestAncestorSelect(option);
  if (select == nullptr || HasAttribute(select, "multiple")) return;
  Node* target = FirstDescendant(select, [](const Node* n) { return IsHtml(n, T::kSelectedcontent); });
  if (target == nullptr) return;
  const bool selected = HasAttribute(option, "selected") ||
                        FirstDescendant(select, [](const Node* n) { return IsHtml(n, T::kOption); }) == option;
  if (!selected) return;
  target->first_child = target->last_child = nullptr;
  for (const Node* c = option->first_child; c != nullptr; c = c->next_sibling) Append(target, CloneTree(c));
}

Node* TreeBuilder::CloneTree(const Node* node) {
  auto copy = [this](const Node* n) {
    Node* c = NewNode(n->kind);
    c->ns = n->ns;
    c->tag = n->tag;
    c->name = n->name;
    c->data = n->data;
    c->attributes = n->attributes;
    return c;
  };
  Node* root = copy(node);
  // Copies level by level, without recursion.
  std::vector<std::pair<const Node*, Node*>> todo = {{node, root}};
  while (!todo.empty()) {
    auto [from, to] = todo.back();
    todo.pop_back();
    for (const Node* c = from->first_child; c != nullptr; c = c->next_sibling) {
      Node* child = copy(c);
      Append(to, child);
      if (c->first_child != nullptr) todo.emplace_back(c, child);
    }
  }
  return root;
}

void TreeBuilder::MergeAttributes(const Tok& t, Node* element) {
  // Gathered here and written to the element once parsing is done, so that
  // many <html> or <body> tags cost linear time.
  Merge& merge = merges_[element];
  if (merge.keys.empty()) {
    for (const Attribute& a : element->attributes) {
      merge.entries.push_back({a.key, a.value.data(), static_cast<uint32_t>(a.value.size()), 0});
      merge.keys.insert(a.key);
    }
  }
  for (const Attribute& a : CopyAttributes(t, Namespace::kHtml)) {
    if (merge.keys.insert(a.key).second) {
      merge.entries.push_back({a.key, a.value.data(), static_cast<uint32_t>(a.value.size()), 0});
    }
  }
}

void TreeBuilder::FinishMerges() {
  for (auto& [element, merge] : merges_) {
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
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const Tag tag = LookupTag(lower);
  std::string_view name = tag != Tag::kUnknown ? TagName(tag) : arena_.Copy(lower);
  if (context_ns == Namespace::kSvg) name = Adjust(kSvgTagNames, name);
  context_ = NewElement(context_ns, tag, name, AttributeList());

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
  root->first_child = root->last_child = nullptr;
  while (child != nullptr) {
    Node* next = child->next_sibling;
    Append(&doc_->root_, child);
    child = next;
  }
}

void TreeBuilder::Run() {
  bool cdata_allowed = false;
  while (!done_) {
    if (cdata_allowed != (!stack_.empty() && AdjustedCurrentNode()->ns != Namespace::kHtml)) {
      cdata_allowed = !cdata_allowed;
      tokenizer_->SetCdataAllowed(cdata_allowed);
    }
    const Token& raw = tokenizer_->Next();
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
    if (skip_newline_) {
      // A newline right after <pre>, <listing> or <textarea> is dropped.
      skip_newline_ = false;
      if (t.type == TokenType::kCharacter && t.data.starts_with('\n')) {
        t.data.remove_prefix(1);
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
  FinishMerges();
}

void TreeBuilder::Dispatch(Tok& t) {
  if (stack_.empty() || t.type == TokenType::kEndOfFile) return ProcessHtml(t);
  const Node* node = AdjustedCurrentNode();
  if (node->ns == Namespace::kHtml) return ProcessHtml(t);
  const bool start = t.type == TokenType::kStartTag;
  const bool chars = t.type == TokenType::kCharacter;
  if (IsMathmlTextIntegrationPoint(node) &&
      ((start && t.tag != T::kMglyph && t.tag != T::kMalignmark) || chars)) {
    return ProcessHtml(t);
  }
  if (node->ns == Namespace::kMathml && node->tag == T::kAnnotationXml && start && t.tag == T::kSvg) {
    return ProcessHtml(t);
  }
  if ((start || chars) && IsHtmlIntegrationPoint(node)) return ProcessHtml(t);
  ProcessForeign(t);
}

void TreeBuilder::ProcessHtml(Tok& t) {
  while (!Process(mode_, t)) {
  }
}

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
  return true;
}

// ---------------------------------------------------------------------------
// The insertion modes. Each returns true when the token is done with, false
// when it is to be processed again in the (new) insertion mode; a character
// token may come back with only its unprocessed rest.

bool TreeBuilder::Initial(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      t.data.remove_prefix(LeadingSpaces(t.data));
      if (t.data.empty()) return true;
      break;
    case TokenType::kComment:
      InsertComment(t.data, {&doc_->root_, nullptr});
      return true;
    case TokenType::kDoctype:
      InsertDoctype(t);
      doc_->quirks_mode_ = DoctypeQuirks(*t.raw);
      mode_ = Mode::kBeforeHtml;
      return true;
    default:
      break;
  }
  doc_->quirks_mode_ = QuirksMode::kQuirks;
  mode_ = Mode::kBeforeHtml;
  return false;
}

bool TreeBuilder::BeforeHtml(Tok& t) {
  switch (t.type) {
    case TokenType::kDoctype:
      return true;
    case TokenType::kComment:
      InsertComment(t.data, {&doc_->root_, nullptr});
      return true;
    case TokenType::kCharacter:
      t.data.remove_prefix(LeadingSpaces(t.data));
      if (t.data.empty()) return true;
      break;
    case TokenType::kStartTag:
      if (t.tag == T::kHtml) {
        Node* html = NewElement(Namespace::kHtml, T::kHtml, TagName(T::kHtml), CopyAttributes(t, Namespace::kHtml));
        Append(&doc_->root_, html);
        Push(html);
        mode_ = Mode::kBeforeHead;
        return true;
      }
      break;
    case TokenType::kEndTag:
      if (t.tag != T::kHead && t.tag != T::kBody && t.tag != T::kHtml && t.tag != T::kBr) return true;
      break;
    case TokenType::kEndOfFile:
      break;
  }
  Node* html = NewElement(Namespace::kHtml, T::kHtml, TagName(T::kHtml), AttributeList());
  Append(&doc_->root_, html);
  Push(html);
  mode_ = Mode::kBeforeHead;
  return false;
}

bool TreeBuilder::BeforeHead(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      t.data.remove_prefix(LeadingSpaces(t.data));
      if (t.data.empty()) return true;
      break;
    case TokenType::kComment:
      InsertComment(t.data);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      if (t.tag == T::kHtml) return InBody(t);
      if (t.tag == T::kHead) {
        head_ = InsertHtmlElement(t);
        mode_ = Mode::kInHead;
        return true;
      }
      break;
    case TokenType::kEndTag:
      if (t.tag != T::kHead && t.tag != T::kBody && t.tag != T::kHtml && t.tag != T::kBr) return true;
      break;
    case TokenType::kEndOfFile:
      break;
  }
  head_ = InsertHtmlElement(T::kHead);
  mode_ = Mode::kInHead;
  return false;
}

bool TreeBuilder::InHead(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter: {
      const size_t spaces = LeadingSpaces(t.data);
      InsertCharacters(t.data.substr(0, spaces));
      t.data.remove_prefix(spaces);
      if (t.data.empty()) return true;
      break;
    }
    case TokenType::kComment:
      InsertComment(t.data);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      switch (t.tag) {
        case T::kHtml:
          return InBody(t);
        case T::kBase:
        case T::kBasefont:
        case T::kBgsound:
        case T::kLink:
        case T::kMeta:
          InsertHtmlElement(t);
          Pop();
          return true;
        case T::kTitle:
          RawTextElement(t, Tokenizer::State::kRcdata);
          return true;
        case T::kNoscript:
          if (!scripting_) {
            InsertHtmlElement(t);
            mode_ = Mode::kInHeadNoscript;
            return true;
          }
          RawTextElement(t, Tokenizer::State::kRawtext);
          return true;
        case T::kNoframes:
        case T::kStyle:
          RawTextElement(t, Tokenizer::State::kRawtext);
          return true;
        case T::kScript:
          RawTextElement(t, Tokenizer::State::kScriptData);
          return true;
        case T::kTemplate:
          InsertHtmlElement(t);
          PushMarker();
          frameset_ok_ = false;
          mode_ = Mode::kInTemplate;
          template_modes_.push_back(Mode::kInTemplate);
          return true;
        case T::kHead:
          return true;
        default:
          break;
      }
      break;
    case TokenType::kEndTag:
      switch (t.tag) {
        case T::kHead:
          Pop();
          mode_ = Mode::kAfterHead;
          return true;
        case T::kBody:
        case T::kHtml:
        case T::kBr:
          break;
        case T::kTemplate:
          if (!HasTemplateOnStack()) return true;
          GenerateAllImpliedEndTagsThoroughly();
          PopUntil(T::kTemplate);
          ClearFormattingToLastMarker();
          template_modes_.pop_back();
          ResetInsertionMode();
          return true;
        default:
          return true;
      }
      break;
    case TokenType::kEndOfFile:
      break;
  }
  Pop();
  mode_ = Mode::kAfterHead;
  return false;
}

bool TreeBuilder::InHeadNoscript(Tok& t) {
  switch (t.type) {
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      switch (t.tag) {
        case T::kHtml:
          return InBody(t);
        case T::kBasefont:
        case T::kBgsound:
        case T::kLink:
        case T::kMeta:
        case T::kNoframes:
        case T::kStyle:
          return InHead(t);
        case T::kHead:
        case T::kNoscript:
          return true;
        default:
          break;
      }
      break;
    case TokenType::kEndTag:
      if (t.tag == T::kNoscript) {
        Pop();
        mode_ = Mode::kInHead;
        return true;
      }
      if (t.tag != T::kBr) return true;
      break;
    case TokenType::kCharacter: {
      const size_t spaces = LeadingSpaces(t.data);
      InsertCharacters(t.data.substr(0, spaces));
      t.data.remove_prefix(spaces);
      if (t.data.empty()) return true;
      break;
    }
    case TokenType::kComment:
      return InHead(t);
    case TokenType::kEndOfFile:
      break;
  }
  Pop();
  mode_ = Mode::kInHead;
  return false;
}

bool TreeBuilder::AfterHead(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter: {
      const size_t spaces = LeadingSpaces(t.data);
      InsertCharacters(t.data.substr(0, spaces));
      t.data.remove_prefix(spaces);
      if (t.data.empty()) return true;
      break;
    }
    case TokenType::kComment:
      InsertComment(t.data);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      switch (t.tag) {
        case T::kHtml:
          return InBody(t);
        case T::kBody:
          InsertHtmlElement(t);
          frameset_ok_ = false;
          mode_ = Mode::kInBody;
          return true;
        case T::kFrameset:
          InsertHtmlElement(t);
          mode_ = Mode::kInFrameset;
          return true;
        case T::kBase:
        case T::kBasefont:
        case T::kBgsound:
        case T::kLink:
        case T::kMeta:
        case T::kNoframes:
        case T::kScript:
        case T::kStyle:
        case T::kTemplate:
        case T::kTitle: {
          Push(head_);
          const bool done = InHead(t);
          RemoveFromStack(head_);
          return done;
        }
        case T::kHead:
          return true;
        default:
          break;
      }
      break;
    case TokenType::kEndTag:
      if (t.tag == T::kTemplate) return InHead(t);
      if (t.tag != T::kBody && t.tag != T::kHtml && t.tag != T::kBr) return true;
      break;
    case TokenType::kEndOfFile:
      break;
  }
  InsertHtmlElement(T::kBody);
  mode_ = Mode::kInBody;
  return false;
}

bool TreeBuilder::InBody(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      if (IsNul(t.data)) return true;
      ReconstructFormatting();
      InsertCharacters(t.data);
      if (!AllSpaces(t.data)) frameset_ok_ = false;
      return true;
    case TokenType::kComment:
      InsertComment(t.data);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      return InBodyStartTag(t);
    case TokenType::kEndTag:
      return InBodyEndTag(t);
    case TokenType::kEndOfFile:
      if (!template_modes_.empty()) return InTemplate(t);
      done_ = true;
      return true;
  }
  return true;
}

bool TreeBuilder::InBodyStartTag(Tok& t) {
  switch (t.tag) {
    case T::kHtml:
      if (!HasTemplateOnStack()) MergeAttributes(t, stack_[0]);
      return true;
    case T::kBase:
    case T::kBasefont:
    case T::kBgsound:
    case T::kLink:
    case T::kMeta:
    case T::kNoframes:
    case T::kScript:
    case T::kStyle:
    case T::kTemplate:
    case T::kTitle:
      return InHead(t);
    case T::kBody:
      if (stack_.size() == 1 || !IsHtml(stack_[1], T::kBody) || HasTemplateOnStack()) return true;
      frameset_ok_ = false;
      MergeAttributes(t, stack_[1]);
      return true;
    case T::kFrameset:
      if (stack_.size() == 1 || !IsHtml(stack_[1], T::kBody) || !frameset_ok_) return true;
      Detach(stack_[1]);
      while (stack_.size() > 1) Pop();
      InsertHtmlElement(t);
      mode_ = Mode::kInFrameset;
      return true;
    case T::kAddress:
    case T::kArticle:
    case T::kAside:
    case T::kBlockquote:
    case T::kCenter:
    case T::kDetails:
    case T::kDialog:
    case T::kDir:
    case T::kDiv:
    case T::kDl:
    case T::kFieldset:
    case T::kFigcaption:
    case T::kFigure:
    case T::kFooter:
    case T::kHeader:
    case T::kHgroup:
    case T::kMain:
    case T::kMenu:
    case T::kNav:
    case T::kOl:
    case T::kP:
    case T::kSearch:
    case T::kSection:
    case T::kSummary:
    case T::kUl:
      if (HasInScope(T::kP, Scope::kButton)) ClosePElement();
      InsertHtmlElement(t);
      return true;
    case T::kH1:
    case T::kH2:
    case T::kH3:
    case T::kH4:
    case T::kH5:
    case T::kH6: {
      if (HasInScope(T::kP, Scope::kButton)) ClosePElement();
      const Node* current = CurrentNode();
      if (current->ns == Namespace::kHtml &&
          (current->tag == T::kH1 || current->tag == T::kH2 || current->tag == T::kH3 || current->tag == T::kH4 ||
           current->tag == T::kH5 || current->tag == T::kH6)) {
        Pop();
      }
      InsertHtmlElement(t);
      return true;
    }
    case T::kPre:
    case T::kListing:
      if (HasInScope(T::kP, Scope::kButton)) ClosePElement();
      InsertHtmlElement(t);
      skip_newline_ = true;
      frameset_ok_ = false;
      return true;
    case T::kForm:
      if (form_ != nullptr && !HasTemplateOnStack()) return true;
      if (HasInScope(T::kP, Scope::kButton)) ClosePElement();
      {
        Node* form = InsertHtmlElement(t);
        if (!HasTemplateOnStack()) form_ = form;
      }
      return true;
    case T::kLi:
    case T::kDd:
    case T::kDt: {
      frameset_ok_ = false;
      // The standard walks up the stack to the nearest open item of this
      // kind, stopping at special elements other than address, div and p.
      // Items are such elements too: the deepest of them all decides.
      size_t item = stack_.DeepestHtml(T::kLi);
      if (t.tag != T::kLi) {
        const size_t dd = stack_.DeepestHtml(T::kDd);
        const size_t dt = stack_.DeepestHtml(T::kDt);
        item = dd == kNone ? dt : dt == kNone ? dd : std::max(dd, dt);
      }
      if (item != kNone && item == stack_.DeepestSpecialButAddressDivP()) {
        const Tag tag = stack_[item]->tag;
        GenerateImpliedEndTags(tag);
        PopUntil(tag);
      }
      if (HasInScope(T::kP, Scope::kButton)) ClosePElement();
      InsertHtmlElement(t);
      return true;
    }
    case T::kPlaintext:
      if (HasInScope(T::kP, Scope::kButton)) ClosePElement();
      InsertHtmlElement(t);
      tokenizer_->SetState(Tokenizer::State::kPlaintext);
      return true;
    case T::kButton:
      if (HasInScope(T::kButton, Scope::kDefault)) {
        GenerateImpliedEndTags();
        PopUntil(T::kButton);
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      frameset_ok_ = false;
      return true;
    case T::kA:
      if (Node* a = formatting_.LastWithTag(T::kA)) {
        AdoptionAgency(t);
        formatting_.Remove(a);
        if (OpenElements::Contains(a)) RemoveFromStack(a);
      }
      ReconstructFormatting();
      formatting_.Push(InsertHtmlElement(t));
      return true;
    case T::kB:
    case T::kBig:
    case T::kCode:
    case T::kEm:
    case T::kFont:
    case T::kI:
    case T::kS:
    case T::kSmall:
    case T::kStrike:
    case T::kStrong:
    case T::kTt:
    case T::kU:
      ReconstructFormatting();
      formatting_.Push(InsertHtmlElement(t));
      return true;
    case T::kNobr:
      ReconstructFormatting();
      if (HasInScope(T::kNobr, Scope::kDefault)) {
        AdoptionAgency(t);
        ReconstructFormatting();
      }
      formatting_.Push(InsertHtmlElement(t));
      return true;
    case T::kApplet:
    case T::kMarquee:
    case T::kObject:
      ReconstructFormatting();
      InsertHtmlElement(t);
      PushMarker();
      frameset_ok_ = false;
      return true;
    case T::kTable:
      if (doc_->quirks_mode_ != QuirksMode::kQuirks && HasInScope(T::kP, Scope::kButton)) ClosePElement();
      InsertHtmlElement(t);
      frameset_ok_ = false;
      mode_ = Mode::kInTable;
      return true;
    case T::kArea:
    case T::kBr:
    case T::kEmbed:
    case T::kImg:
    case T::kKeygen:
    case T::kWbr:
      ReconstructFormatting();
      InsertHtmlElement(t);
      Pop();
      frameset_ok_ = false;
      return true;
    case T::kInput: {
      if (fragment_ && IsHtml(context_, T::kSelect)) return true;
      if (HasInScope(T::kSelect, Scope::kDefault)) PopUntil(T::kSelect);
      ReconstructFormatting();
      InsertHtmlElement(t);
      Pop();
      const TokenAttribute* type = FindAttribute(t.attributes, "type");
      if (type == nullptr || !EqualsIgnoringCase(type->value, "hidden")) frameset_ok_ = false;
      return true;
    }
    case T::kParam:
    case T::kSource:
    case T::kTrack:
      InsertHtmlElement(t);
      Pop();
      return true;
    case T::kHr:
      if (HasInScope(T::kP, Scope::kButton)) ClosePElement();
      if (HasInScope(T::kSelect, Scope::kDefault)) GenerateImpliedEndTags();
      InsertHtmlElement(t);
      Pop();
      frameset_ok_ = false;
      return true;
    case T::kImage:
      t.tag = T::kImg;
      t.name = TagName(T::kImg);
      return false;
    case T::kTextarea:
      InsertHtmlElement(t);
      skip_newline_ = true;
      tokenizer_->SetState(Tokenizer::State::kRcdata);
      original_mode_ = mode_;
      frameset_ok_ = false;
      mode_ = Mode::kText;
      return true;
    case T::kXmp:
      if (HasInScope(T::kP, Scope::kButton)) ClosePElement();
      ReconstructFormatting();
      frameset_ok_ = false;
      RawTextElement(t, Tokenizer::State::kRawtext);
      return true;
    case T::kIframe:
      frameset_ok_ = false;
      RawTextElement(t, Tokenizer::State::kRawtext);
      return true;
    case T::kNoembed:
      RawTextElement(t, Tokenizer::State::kRawtext);
      return true;
    case T::kNoscript:
      if (!scripting_) break;
      RawTextElement(t, Tokenizer::State::kRawtext);
      return true;
    case T::kSelect:
      if (fragment_ && IsHtml(context_, T::kSelect)) return true;
      if (HasInScope(T::kSelect, Scope::kDefault)) {
        PopUntil(T::kSelect);
        return true;
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      frameset_ok_ = false;
      return true;
    case T::kOption:
      if (HasInScope(T::kSelect, Scope::kDefault)) {
        GenerateImpliedEndTags(T::kOptgroup);
      } else if (IsHtml(CurrentNode(), T::kOption)) {
        Pop();
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      return true;
    case T::kOptgroup:
      if (HasInScope(T::kSelect, Scope::kDefault)) {
        GenerateImpliedEndTags();
      } else if (IsHtml(CurrentNode(), T::kOption)) {
        Pop();
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      return true;
    case T::kRb:
    case T::kRtc:
      if (HasInScope(T::kRuby, Scope::kDefault)) GenerateImpliedEndTags();
      InsertHtmlElement(t);
      return true;
    case T::kRp:
    case T::kRt:
      if (HasInScope(T::kRuby, Scope::kDefault)) GenerateImpliedEndTags(T::kRtc);
      InsertHtmlElement(t);
      return true;
    case T::kMath:
    case T::kSvg: {
      ReconstructFormatting();
      InsertElement(t, t.tag == T::kMath ? Namespace::kMathml : Namespace::kSvg);
      if (t.self_closing) Pop();
      return true;
    }
    case T::kCaption:
    case T::kCol:
    case T::kColgroup:
    case T::kFrame:
    case T::kHead:
    case T::kTbody:
    case T::kTd:
    case T::kTfoot:
    case T::kTh:
    case T::kThead:
    case T::kTr:
      return true;
    default:
      break;
  }
  ReconstructFormatting();
  InsertHtmlElement(t);
  return true;
}

bool TreeBuilder::InBodyEndTag(Tok& t) {
  switch (t.tag) {
    case T::kTemplate:
      return InHead(t);
    case T::kBody:
      if (!HasInScope(T::kBody, Scope::kDefault)) return true;
      mode_ = Mode::kAfterBody;
      return true;
    case T::kHtml:
      if (!HasInScope(T::kBody, Scope::kDefault)) return true;
      mode_ = Mode::kAfterBody;
      return false;
    case T::kAddress:
    case T::kArticle:
    case T::kAside:
    case T::kBlockquote:
    case T::kButton:
    case T::kCenter:
    case T::kDetails:
    case T::kDialog:
    case T::kDir:
    case T::kDiv:
    case T::kDl:
    case T::kFieldset:
    case T::kFigcaption:
    case T::kFigure:
    case T::kFooter:
    case T::kHeader:
    case T::kHgroup:
    case T::kListing:
    case T::kMain:
    case T::kMenu:
    case T::kNav:
    case T::kOl:
    case T::kPre:
    case T::kSearch:
    case T::kSection:
    case T::kSelect:
    case T::kSummary:
    case T::kUl:
      if (!HasInScope(t.tag, Scope::kDefault)) return true;
      GenerateImpliedEndTags();
      PopUntil(t.tag);
      return true;
    case T::kForm:
      if (!HasTemplateOnStack()) {
        Node* node = form_;
        form_ = nullptr;
        if (node == nullptr || !stack_.HasNodeInScope(node, Scope::kDefault)) return true;
        GenerateImpliedEndTags();
        RemoveFromStack(node);
        return true;
      }
      if (!HasInScope(T::kForm, Scope::kDefault)) return true;
      GenerateImpliedEndTags();
      PopUntil(T::kForm);
      return true;
    case T::kP:
      if (!HasInScope(T::kP, Scope::kButton)) InsertHtmlElement(T::kP);
      ClosePElement();
      return true;
    case T::kLi:
      if (!HasInScope(T::kLi, Scope::kListItem)) return true;
      GenerateImpliedEndTags(T::kLi);
      PopUntil(T::kLi);
      return true;
    case T::kDd:
    case T::kDt:
      if (!HasInScope(t.tag, Scope::kDefault)) return true;
      GenerateImpliedEndTags(t.tag);
      PopUntil(t.tag);
      return true;
    case T::kH1:
    case T::kH2:
    case T::kH3:
    case T::kH4:
    case T::kH5:
    case T::kH6:
      if (!HasInScope(T::kH1, Scope::kDefault) && !HasInScope(T::kH2, Scope::kDefault) &&
          !HasInScope(T::kH3, Scope::kDefault) && !HasInScope(T::kH4, Scope::kDefault) &&
          !HasInScope(T::kH5, Scope::kDefault) && !HasInScope(T::kH6, Scope::kDefault)) {
        return true;
      }
      GenerateImpliedEndTags();
      PopUntilOneOf({T::kH1, T::kH2, T::kH3, T::kH4, T::kH5, T::kH6});
      return true;
    case T::kA:
    case T::kB:
    case T::kBig:
    case T::kCode:
    case T::kEm:
    case T::kFont:
    case T::kI:
    case T::kNobr:
    case T::kS:
    case T::kSmall:
    case T::kStrike:
    case T::kStrong:
    case T::kTt:
    case T::kU:
      AdoptionAgency(t);
      return true;
    case T::kApplet:
    case T::kMarquee:
    case T::kObject:
      if (!HasInScope(t.tag, Scope::kDefault)) return true;
      GenerateImpliedEndTags();
      PopUntil(t.tag);
      ClearFormattingToLastMarker();
      return true;
    case T::kBr: {
      // Treated as <br> without attributes.
      Tok br;
      br.type = TokenType::kStartTag;
      br.tag = T::kBr;
      br.name = TagName(T::kBr);
      ReconstructFormatting();
      InsertHtmlElement(br);
      Pop();
      frameset_ok_ = false;
      return true;
    }
    default:
      break;
  }
  AnyOtherEndTag(t);
  return true;
}

void TreeBuilder::AnyOtherEndTag(const Tok& t) {
  // The standard walks up the stack to an element of this name, giving up at
  // a special element: the deepest of the two decides.
  const size_t index = stack_.DeepestHtml(t.tag, t.name);
  if (index == kNone || index < stack_.DeepestSpecial()) return;
  Node* node = stack_[index];
  GenerateImpliedEndTags(t.tag);
  PopUntilNode(node);
}

void TreeBuilder::AdoptionAgency(const Tok& t) {
  const Tag subject = t.tag;
  Node* current = CurrentNode();
  if (IsHtml(current, subject) && !FormattingList::Contains(current)) {
    Pop();
    return;
  }
  for (int outer = 0; outer < 8; ++outer) {
    Node* formatting = formatting_.LastWithTag(subject);
    if (formatting == nullptr) {
      AnyOtherEndTag(t);
      return;
    }
    if (!OpenElements::Contains(formatting)) {
      formatting_.Remove(formatting);
      return;
    }
    if (!stack_.HasNodeInScope(formatting, Scope::kDefault)) return;
    const size_t formatting_index = OpenElements::IndexOf(formatting);
    size_t furthest_index = stack_.NextSpecialAfter(formatting_index);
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
      Node* node = stack_[--node_index];
      if (node == formatting) break;
      if (inner > 3 && FormattingList::Contains(node)) formatting_.Remove(node);
      if (!FormattingList::Contains(node)) {
        removed_.push_back(node_index);
        continue;
      }
      Node* element = CloneElement(node);
      formatting_.Replace(node, element);
      stack_.Replace(node_index, element);
      if (last_node == furthest) bookmark_after = element;
      Detach(last_node);
      Append(element, last_node);
      last_node = element;
    }
    if (!removed_.empty()) {
      std::reverse(removed_.begin(), removed_.end());
      stack_.RemoveSome(removed_);
      furthest_index -= removed_.size();
    }
    Detach(last_node);
    const Place place = AppropriatePlace(common_ancestor);
    InsertBefore(place.parent, last_node, place.before);

    Node* element = CloneElement(formatting);
    while (furthest->first_child != nullptr) {
      Node* child = furthest->first_child;
      Detach(child);
      Append(element, child);
    }
    Append(furthest, element);

    if (bookmark_after == nullptr) {
      formatting_.Replace(formatting, element);
    } else {
      formatting_.Remove(formatting);
      formatting_.InsertAfter(bookmark_after, element);
    }
    stack_.MoveDown(formatting_index, furthest_index, element);
  }
}

bool TreeBuilder::Text(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      InsertCharacters(t.data);
      return true;
    case TokenType::kEndOfFile:
      Pop();
      mode_ = original_mode_;
      return false;
    case TokenType::kEndTag:
      Pop();
      mode_ = original_mode_;
      return true;
    default:
      return true;
  }
}

bool TreeBuilder::InTable(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter: {
      const Node* current = CurrentNode();
      if (current->ns == Namespace::kHtml &&
          (current->tag == T::kTable || current->tag == T::kTbody || current->tag == T::kTfoot ||
           current->tag == T::kThead || current->tag == T::kTr)) {
        pending_text_.clear();
        pending_has_non_space_ = false;
        original_mode_ = mode_;
        mode_ = Mode::kInTableText;
        return false;
      }
      break;
    }
    case TokenType::kComment:
      InsertComment(t.data);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      switch (t.tag) {
        case T::kCaption:
          ClearStackBackTo({T::kTable});
          PushMarker();
          InsertHtmlElement(t);
          mode_ = Mode::kInCaption;
          return true;
        case T::kColgroup:
          ClearStackBackTo({T::kTable});
          InsertHtmlElement(t);
          mode_ = Mode::kInColumnGroup;
          return true;
        case T::kCol:
          ClearStackBackTo({T::kTable});
          InsertHtmlElement(T::kColgroup);
          mode_ = Mode::kInColumnGroup;
          return false;
        case T::kTbody:
        case T::kTfoot:
        case T::kThead:
          ClearStackBackTo({T::kTable});
          InsertHtmlElement(t);
          mode_ = Mode::kInTableBody;
          return true;
        case T::kTd:
        case T::kTh:
        case T::kTr:
          ClearStackBackTo({T::kTable});
          InsertHtmlElement(T::kTbody);
          mode_ = Mode::kInTableBody;
          return false;
        case T::kTable:
          if (!HasInScope(T::kTable, Scope::kTable)) return true;
          PopUntil(T::kTable);
          ResetInsertionMode();
          return false;
        case T::kStyle:
        case T::kScript:
        case T::kTemplate:
          return InHead(t);
        case T::kInput: {
          const TokenAttribute* type = FindAttribute(t.attributes, "type");
          if (type == nullptr || !EqualsIgnoringCase(type->value, "hidden")) break;
          InsertHtmlElement(t);
          Pop();
          return true;
        }
        case T::kForm:
          if (HasTemplateOnStack() || form_ != nullptr) return true;
          form_ = InsertHtmlElement(t);
          Pop();
          return true;
        default:
          break;
      }
      break;
    case TokenType::kEndTag:
      switch (t.tag) {
        case T::kTable:
          if (!HasInScope(T::kTable, Scope::kTable)) return true;
          PopUntil(T::kTable);
          ResetInsertionMode();
          return true;
        case T::kBody:
        case T::kCaption:
        case T::kCol:
        case T::kColgroup:
        case T::kHtml:
        case T::kTbody:
        case T::kTd:
        case T::kTfoot:
        case T::kTh:
        case T::kThead:
        case T::kTr:
          return true;
        case T::kTemplate:
          return InHead(t);
        default:
          break;
      }
      break;
    case TokenType::kEndOfFile:
      return InBody(t);
  }
  foster_parenting_ = true;
  const bool done = InBody(t);
  foster_parenting_ = false;
  return done;
}

bool TreeBuilder::InTableText(Tok& t) {
  if (t.type == TokenType::kCharacter) {
    if (IsNul(t.data)) return true;
    pending_text_.append(t.data);
    if (!pending_has_non_space_ && !AllSpaces(t.data)) pending_has_non_space_ = true;
    return true;
  }
  if (pending_has_non_space_) {
    // Misplaced text goes before the table, as "in body" would insert it.
    foster_parenting_ = true;
    ReconstructFormatting();
    InsertCharacters(pending_text_);
    frameset_ok_ = false;
    foster_parenting_ = false;
  } else {
    InsertCharacters(pending_text_);
  }
  pending_text_.clear();
  mode_ = original_mode_;
  return false;
}

bool TreeBuilder::InCaption(Tok& t) {
  bool close = false;
  bool reprocess = false;
  if (t.type == TokenType::kEndTag) {
    switch (t.tag) {
      case T::kCaption:
        close = true;
        break;
      case T::kTable:
        close = reprocess = true;
        break;
      case T::kBody:
      case T::kCol:
      case T::kColgroup:
      case T::kHtml:
      case T::kTbody:
      case T::kTd:
      case T::kTfoot:
      case T::kTh:
      case T::kThead:
      case T::kTr:
        return true;
      default:
        break;
    }
  } else if (t.type == TokenType::kStartTag) {
    switch (t.tag) {
      case T::kCaption:
      case T::kCol:
      case T::kColgroup:
      case T::kTbody:
      case T::kTd:
      case T::kTfoot:
      case T::kTh:
      case T::kThead:
      case T::kTr:
        close = reprocess = true;
        break;
      default:
        break;
    }
  }
  if (!close) return InBody(t);
  if (!HasInScope(T::kCaption, Scope::kTable)) return true;
  GenerateImpliedEndTags();
  PopUntil(T::kCaption);
  ClearFormattingToLastMarker();
  mode_ = Mode::kInTable;
  return !reprocess;
}

bool TreeBuilder::InColumnGroup(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter: {
      const size_t spaces = LeadingSpaces(t.data);
      InsertCharacters(t.data.substr(0, spaces));
      t.data.remove_prefix(spaces);
      if (t.data.empty()) return true;
      break;
    }
    case TokenType::kComment:
      InsertComment(t.data);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      if (t.tag == T::kHtml) return InBody(t);
      if (t.tag == T::kCol) {
        InsertHtmlElement(t);
        Pop();
        return true;
      }
      if (t.tag == T::kTemplate) return InHead(t);
      break;
    case TokenType::kEndTag:
      if (t.tag == T::kColgroup) {
        if (!IsHtml(CurrentNode(), T::kColgroup)) return true;
        Pop();
        mode_ = Mode::kInTable;
        return true;
      }
      if (t.tag == T::kCol) return true;
      if (t.tag == T::kTemplate) return InHead(t);
      break;
    case TokenType::kEndOfFile:
      return InBody(t);
  }
  if (!IsHtml(CurrentNode(), T::kColgroup)) return true;
  Pop();
  mode_ = Mode::kInTable;
  return false;
}

bool TreeBuilder::InTableBody(Tok& t) {
  if (t.type == TokenType::kStartTag) {
    switch (t.tag) {
      case T::kTr:
        ClearStackBackTo({T::kTbody, T::kTfoot, T::kThead});
        InsertHtmlElement(t);
        mode_ = Mode::kInRow;
        return true;
      case T::kTh:
      case T::kTd:
        ClearStackBackTo({T::kTbody, T::kTfoot, T::kThead});
        InsertHtmlElement(T::kTr);
        mode_ = Mode::kInRow;
        return false;
      case T::kCaption:
      case T::kCol:
      case T::kColgroup:
      case T::kTbody:
      case T::kTfoot:
      case T::kThead:
        break;
      default:
        return InTable(t);
    }
  } else if (t.type == TokenType::kEndTag) {
    switch (t.tag) {
      case T::kTbody:
      case T::kTfoot:
      case T::kThead:
        if (!HasInScope(t.tag, Scope::kTable)) return true;
        ClearStackBackTo({T::kTbody, T::kTfoot, T::kThead});
        Pop();
        mode_ = Mode::kInTable;
        return true;
      case T::kTable:
        break;
      case T::kBody:
      case T::kCaption:
      case T::kCol:
      case T::kColgroup:
      case T::kHtml:
      case T::kTd:
      case T::kTh:
      case T::kTr:
        return true;
      default:
        return InTable(t);
    }
  } else {
    return InTable(t);
  }
  // A table part or </table>: close the table body first.
  if (!HasInScope(T::kTbody, Scope::kTable) && !HasInScope(T::kThead, Scope::kTable) &&
      !HasInScope(T::kTfoot, Scope::kTable)) {
    return true;
  }
  ClearStackBackTo({T::kTbody, T::kTfoot, T::kThead});
  Pop();
  mode_ = Mode::kInTable;
  return false;
}

bool TreeBuilder::InRow(Tok& t) {
  if (t.type == TokenType::kStartTag) {
    switch (t.tag) {
      case T::kTh:
      case T::kTd:
        ClearStackBackTo({T::kTr});
        InsertHtmlElement(t);
        mode_ = Mode::kInCell;
        PushMarker();
        return true;
      case T::kCaption:
      case T::kCol:
      case T::kColgroup:
      case T::kTbody:
      case T::kTfoot:
      case T::kThead:
      case T::kTr:
        break;
      default:
        return InTable(t);
    }
  } else if (t.type == TokenType::kEndTag) {
    switch (t.tag) {
      case T::kTr:
        if (!HasInScope(T::kTr, Scope::kTable)) return true;
        ClearStackBackTo({T::kTr});
        Pop();
        mode_ = Mode::kInTableBody;
        return true;
      case T::kTable:
        break;
      case T::kTbody:
      case T::kTfoot:
      case T::kThead:
        if (!HasInScope(t.tag, Scope::kTable)) return true;
        break;
      case T::kBody:
      case T::kCaption:
      case T::kCol:
      case T::kColgroup:
      case T::kHtml:
      case T::kTd:
      case T::kTh:
        return true;
      default:
        return InTable(t);
    }
  } else {
    return InTable(t);
  }
  // Close the row, then go on in the table body.
  if (!HasInScope(T::kTr, Scope::kTable)) return true;
  ClearStackBackTo({T::kTr});
  Pop();
  mode_ = Mode::kInTableBody;
  return false;
}

bool TreeBuilder::InCell(Tok& t) {
  if (t.type == TokenType::kEndTag) {
    switch (t.tag) {
      case T::kTd:
      case T::kTh:
        if (!HasInScope(t.tag, Scope::kTable)) return true;
        GenerateImpliedEndTags();
        PopUntil(t.tag);
        ClearFormattingToLastMarker();
        mode_ = Mode::kInRow;
        return true;
      case T::kBody:
      case T::kCaption:
      case T::kCol:
      case T::kColgroup:
      case T::kHtml:
        return true;
      case T::kTable:
      case T::kTbody:
      case T::kTfoot:
      case T::kThead:
      case T::kTr:
        if (!HasInScope(t.tag, Scope::kTable)) return true;
        CloseCell();
        return false;
      default:
        break;
    }
  } else if (t.type == TokenType::kStartTag) {
    switch (t.tag) {
      case T::kCaption:
      case T::kCol:
      case T::kColgroup:
      case T::kTbody:
      case T::kTd:
      case T::kTfoot:
      case T::kTh:
      case T::kThead:
      case T::kTr:
        if (!HasInScope(T::kTd, Scope::kTable) && !HasInScope(T::kTh, Scope::kTable)) return true;
        CloseCell();
        return false;
      default:
        break;
    }
  }
  return InBody(t);
}

bool TreeBuilder::InTemplate(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
    case TokenType::kComment:
    case TokenType::kDoctype:
      return InBody(t);
    case TokenType::kStartTag: {
      Mode next = Mode::kInBody;
      switch (t.tag) {
        case T::kBase:
        case T::kBasefont:
        case T::kBgsound:
        case T::kLink:
        case T::kMeta:
        case T::kNoframes:
        case T::kScript:
        case T::kStyle:
        case T::kTemplate:
        case T::kTitle:
          return InHead(t);
        case T::kCaption:
        case T::kColgroup:
        case T::kTbody:
        case T::kTfoot:
        case T::kThead:
          next = Mode::kInTable;
          break;
        case T::kCol:
          next = Mode::kInColumnGroup;
          break;
        case T::kTr:
          next = Mode::kInTableBody;
          break;
        case T::kTd:
        case T::kTh:
          next = Mode::kInRow;
          break;
        default:
          break;
      }
      template_modes_.back() = next;
      mode_ = next;
      return false;
    }
    case TokenType::kEndTag:
      if (t.tag == T::kTemplate) return InHead(t);
      return true;
    case TokenType::kEndOfFile:
      if (!HasTemplateOnStack()) {
        done_ = true;
        return true;
      }
      PopUntil(T::kTemplate);
      ClearFormattingToLastMarker();
      template_modes_.pop_back();
      ResetInsertionMode();
      return false;
  }
  return true;
}

bool TreeBuilder::AfterBody(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter: {
      const size_t spaces = LeadingSpaces(t.data);
      if (spaces > 0) {
        Tok space = t;
        space.data = t.data.substr(0, spaces);
        InBody(space);
        t.data.remove_prefix(spaces);
      }
      if (t.data.empty()) return true;
      break;
    }
    case TokenType::kComment:
      InsertComment(t.data, {stack_[0], nullptr});
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      if (t.tag == T::kHtml) return InBody(t);
      break;
    case TokenType::kEndTag:
      if (t.tag == T::kHtml) {
        if (!fragment_) mode_ = Mode::kAfterAfterBody;
        return true;
      }
      break;
    case TokenType::kEndOfFile:
      done_ = true;
      return true;
  }
  mode_ = Mode::kInBody;
  return false;
}

// In the frameset modes only white space counts; other characters are
// dropped one by one, so the spaces among them are kept.
namespace {
std::string SpacesOnly(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (IsSpace(c)) out += c;
  }
  return out;
}
}  // namespace

bool TreeBuilder::InFrameset(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      if (AllSpaces(t.data)) {
        InsertCharacters(t.data);
      } else {
        InsertCharacters(SpacesOnly(t.data));
      }
      return true;
    case TokenType::kComment:
      InsertComment(t.data);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      switch (t.tag) {
        case T::kHtml:
          return InBody(t);
        case T::kFrameset:
          InsertHtmlElement(t);
          return true;
        case T::kFrame:
          InsertHtmlElement(t);
          Pop();
          return true;
        case T::kNoframes:
          return InHead(t);
        default:
          return true;
      }
    case TokenType::kEndTag:
      if (t.tag == T::kFrameset) {
        if (stack_.size() == 1) return true;
        Pop();
        if (!fragment_ && !IsHtml(CurrentNode(), T::kFrameset)) mode_ = Mode::kAfterFrameset;
      }
      return true;
    case TokenType::kEndOfFile:
      done_ = true;
      return true;
  }
  return true;
}

bool TreeBuilder::AfterFrameset(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      if (AllSpaces(t.data)) {
        InsertCharacters(t.data);
      } else {
        InsertCharacters(SpacesOnly(t.data));
      }
      return true;
    case TokenType::kComment:
      InsertComment(t.data);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      if (t.tag == T::kHtml) return InBody(t);
      if (t.tag == T::kNoframes) return InHead(t);
      return true;
    case TokenType::kEndTag:
      if (t.tag == T::kHtml) mode_ = Mode::kAfterAfterFrameset;
      return true;
    case TokenType::kEndOfFile:
      done_ = true;
      return true;
  }
  return true;
}

bool TreeBuilder::AfterAfterBody(Tok& t) {
  switch (t.type) {
    case TokenType::kComment:
      InsertComment(t.data, {&doc_->root_, nullptr});
      return true;
    case TokenType::kDoctype:
      return InBody(t);
    case TokenType::kCharacter: {
      const size_t spaces = LeadingSpaces(t.data);
      if (spaces > 0) {
        Tok space = t;
        space.data = t.data.substr(0, spaces);
        InBody(space);
        t.data.remove_prefix(spaces);
      }
      if (t.data.empty()) return true;
      break;
    }
    case TokenType::kStartTag:
      if (t.tag == T::kHtml) return InBody(t);
      break;
    case TokenType::kEndOfFile:
      done_ = true;
      return true;
    case TokenType::kEndTag:
      break;
  }
  mode_ = Mode::kInBody;
  return false;
}

bool TreeBuilder::AfterAfterFrameset(Tok& t) {
  switch (t.type) {
    case TokenType::kComment:
      InsertComment(t.data, {&doc_->root_, nullptr});
      return true;
    case TokenType::kDoctype:
      return InBody(t);
    case TokenType::kCharacter: {
      std::string spaces = SpacesOnly(t.data);
      if (!spaces.empty()) {
        Tok space = t;
        space.data = spaces;
        InBody(space);
      }
      return true;
    }
    case TokenType::kStartTag:
      if (t.tag == T::kHtml) return InBody(t);
      if (t.tag == T::kNoframes) return InHead(t);
      return true;
    case TokenType::kEndOfFile:
      done_ = true;
      return true;
    case TokenType::kEndTag:
      return true;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Foreign content (SVG and MathML)

void TreeBuilder::ProcessForeign(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      if (IsNul(t.data)) {
        std::string replacement;
        for (size_t i = 0; i < t.data.size(); ++i) replacement += kReplacementCharacter;
        InsertCharacters(replacement);
        return;
      }
      InsertCharacters(t.data);
      if (!AllSpaces(t.data)) frameset_ok_ = false;
      return;
    case TokenType::kComment:
      InsertComment(t.data);
      return;
    case TokenType::kDoctype:
    case TokenType::kEndOfFile:
      return;
    case TokenType::kStartTag: {
      bool breaks_out = Has(t.tag, kBreaksOutOfForeign);
      if (t.tag == T::kFont) {
        breaks_out = FindAttribute(t.attributes, "color") != nullptr ||
                     FindAttribute(t.attributes, "face") != nullptr || FindAttribute(t.attributes, "size") != nullptr;
      }
      if (breaks_out) {
        while (!IsMathmlTextIntegrationPoint(CurrentNode()) && !IsHtmlIntegrationPoint(CurrentNode()) &&
               !IsHtmlElement(CurrentNode())) {
          Pop();
        }
        ProcessHtml(t);
        return;
      }
      const Namespace ns = AdjustedCurrentNode()->ns;
      InsertElement(t, ns);
      if (t.self_closing) Pop();
      return;
    }
    case TokenType::kEndTag: {
      if (t.tag == T::kBr || t.tag == T::kP) {
        while (!IsMathmlTextIntegrationPoint(CurrentNode()) && !IsHtmlIntegrationPoint(CurrentNode()) &&
               !IsHtmlElement(CurrentNode())) {
          Pop();
        }
        ProcessHtml(t);
        return;
      }
      if (t.tag == T::kScript && CurrentNode()->ns == Namespace::kSvg && CurrentNode()->tag == T::kScript) {
        Pop();
        return;
      }
      // The standard walks up from the current node: an element of that
      // name (in any letter case) closes, an HTML element hands the tag to
      // the HTML rules. Below the deepest HTML element all are foreign.
      if (stack_.size() == 1) return;
      const size_t index = stack_.DeepestForeign(t.tag, t.name);
      if (index != kNone && index > stack_.DeepestHtmlElement()) {
        PopUntilNode(stack_[index]);
        return;
      }
      ProcessHtml(t);
      return;
    }
  }
}

}  // namespace html
