#ifndef CLIPCOMB_HTML_ELEMENT_KINDS_H_
#define CLIPCOMB_HTML_ELEMENT_KINDS_H_

// The categories of elements the tree construction rules speak of (special,
// formatting, closed by implied end tags, scope boundaries...), by namespace
// and tag. Shared by the tree builder and its stack of open elements.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "html/node.h"
#include "html/tag.h"

namespace html::kinds {

using T = Tag;

constexpr size_t Index(Tag tag) { return static_cast<size_t>(tag); }

// Properties of HTML elements, by tag.
enum : uint16_t {
  kSpecial = 1 << 0,     // the standard's "special" category
  kFormatting = 1 << 1,  // goes into the list of active formatting elements
  kImpliedEnd = 1 << 2,  // closed by "generate implied end tags"
  kImpliedEndThorough = 1 << 3,
  kScopeBoundary = 1 << 4,  // ends "has an element in scope"
  kTableScopeBoundary = 1 << 5,
  kBreaksOutOfForeign = 1 << 6,  // a start tag that leaves SVG or MathML content
  kEofAllowed = 1 << 7,          // may stay open at the end without a parse error
};

constexpr std::array<uint16_t, Index(Tag::kCount)> BuildProperties() {
  std::array<uint16_t, Index(Tag::kCount)> p{};
  for (Tag t :
       {T::kAddress,    T::kApplet,   T::kArea,   T::kArticle, T::kAside,     T::kBase,     T::kBasefont, T::kBgsound,
        T::kBlockquote, T::kBody,     T::kBr,     T::kButton,  T::kCaption,   T::kCenter,   T::kCol,      T::kColgroup,
        T::kDd,         T::kDetails,  T::kDir,    T::kDiv,     T::kDl,        T::kDt,       T::kEmbed,    T::kFieldset,
        T::kFigcaption, T::kFigure,   T::kFooter, T::kForm,    T::kFrame,     T::kFrameset, T::kH1,       T::kH2,
        T::kH3,         T::kH4,       T::kH5,     T::kH6,      T::kHead,      T::kHeader,   T::kHgroup,   T::kHr,
        T::kHtml,       T::kIframe,   T::kImg,    T::kInput,   T::kKeygen,    T::kLi,       T::kLink,     T::kListing,
        T::kMain,       T::kMarquee,  T::kMenu,   T::kMeta,    T::kNav,       T::kNoembed,  T::kNoframes, T::kNoscript,
        T::kObject,     T::kOl,       T::kP,      T::kParam,   T::kPlaintext, T::kPre,      T::kScript,   T::kSearch,
        T::kSection,    T::kSelect,   T::kSource, T::kStyle,   T::kSummary,   T::kTable,    T::kTbody,    T::kTd,
        T::kTemplate,   T::kTextarea, T::kTfoot,  T::kTh,      T::kThead,     T::kTitle,    T::kTr,       T::kTrack,
        T::kUl,         T::kWbr,      T::kXmp}) {
    p[Index(t)] |= kSpecial;
  }
  for (Tag t : {T::kA, T::kB, T::kBig, T::kCode, T::kEm, T::kFont, T::kI, T::kNobr, T::kS, T::kSmall, T::kStrike,
                T::kStrong, T::kTt, T::kU}) {
    p[Index(t)] |= kFormatting;
  }
  for (Tag t : {T::kDd, T::kDt, T::kLi, T::kOptgroup, T::kOption, T::kP, T::kRb, T::kRp, T::kRt, T::kRtc}) {
    p[Index(t)] |= kImpliedEnd | kImpliedEndThorough;
  }
  for (Tag t : {T::kCaption, T::kColgroup, T::kTbody, T::kTd, T::kTfoot, T::kTh, T::kThead, T::kTr}) {
    p[Index(t)] |= kImpliedEndThorough;
  }
  // (select since the standard let it hold more than options: an element
  // opened inside it must not close what is open around it.)
  for (Tag t : {T::kApplet, T::kCaption, T::kHtml, T::kTable, T::kTd, T::kTh, T::kMarquee, T::kObject, T::kTemplate,
                T::kSelect}) {
    p[Index(t)] |= kScopeBoundary;
  }
  for (Tag t : {T::kHtml, T::kTable, T::kTemplate}) p[Index(t)] |= kTableScopeBoundary;
  for (Tag t :
       {T::kB,      T::kBig,  T::kBlockquote, T::kBody,  T::kBr,   T::kCenter, T::kCode,    T::kDd,   T::kDiv,
        T::kDl,     T::kDt,   T::kEm,         T::kEmbed, T::kH1,   T::kH2,     T::kH3,      T::kH4,   T::kH5,
        T::kH6,     T::kHead, T::kHr,         T::kI,     T::kImg,  T::kLi,     T::kListing, T::kMenu, T::kMeta,
        T::kNobr,   T::kOl,   T::kP,          T::kPre,   T::kRuby, T::kS,      T::kSmall,   T::kSpan, T::kStrong,
        T::kStrike, T::kSub,  T::kSup,        T::kTable, T::kTt,   T::kU,      T::kUl,      T::kVar}) {
    p[Index(t)] |= kBreaksOutOfForeign;
  }
  for (Tag t : {T::kDd, T::kDt, T::kLi, T::kOptgroup, T::kOption, T::kP, T::kRb, T::kRp, T::kRt, T::kRtc, T::kTbody,
                T::kTd, T::kTfoot, T::kTh, T::kThead, T::kTr, T::kBody, T::kHtml}) {
    p[Index(t)] |= kEofAllowed;
  }
  return p;
}

inline constexpr std::array<uint16_t, Index(Tag::kCount)> kProperties = BuildProperties();

inline bool Has(Tag tag, uint16_t property) { return (kProperties[Index(tag)] & property) != 0; }

inline bool IsHtmlElement(const Node* n) { return n->ns == Namespace::kHtml; }
inline bool IsHtml(const Node* n, Tag tag) { return n->ns == Namespace::kHtml && n->tag == tag; }

inline bool IsMathmlTextIntegrationPoint(const Node* n) {
  return n->ns == Namespace::kMathml &&
         (n->tag == T::kMi || n->tag == T::kMo || n->tag == T::kMn || n->tag == T::kMs || n->tag == T::kMtext);
}

inline bool IsSpecial(const Node* n) {
  switch (n->ns) {
    case Namespace::kHtml:
      return Has(n->tag, kSpecial);
    case Namespace::kMathml:
      return IsMathmlTextIntegrationPoint(n) || n->tag == T::kAnnotationXml;
    case Namespace::kSvg:
      return n->tag == T::kForeignobject || n->tag == T::kDesc || n->tag == T::kTitle;
  }
  return false;
}

// ASCII letters in either case match.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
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

// Where foreign content hands start tags and text back to the HTML rules.
inline bool IsHtmlIntegrationPoint(const Node* n) {
  if (n->ns == Namespace::kSvg) return n->tag == T::kForeignobject || n->tag == T::kDesc || n->tag == T::kTitle;
  if (n->ns != Namespace::kMathml || n->tag != T::kAnnotationXml) return false;
  for (const Attribute& a : n->attributes) {
    if (a.prefix.empty() && a.key == "encoding") {
      return EqualsIgnoringCase(a.value, "text/html") || EqualsIgnoringCase(a.value, "application/xhtml+xml");
    }
  }
  return false;
}

}  // namespace html::kinds

#endif  // CLIPCOMB_HTML_ELEMENT_KINDS_H_
