#ifndef CLIPCOMB_HTML_TAG_H_
#define CLIPCOMB_HTML_TAG_H_

// Tag is an interned element name: the tree builder compares these small
// numbers instead of strings. A tag stands for a lower-case local name in any
// namespace (SVG "foreignObject" and "foreignobject" are both
// kForeignobject); names that are not in the list are kUnknown and keep their
// text in the node.

#include <cstdint>
#include <string_view>

namespace html {

// X(enumerator, name). The names the tree builder treats specially (the SVG
// names it camel-cases among them), plus the most common ones on real pages
// so that they need no copy. (A table: clang-format 14 would run it
// together.)
// clang-format off
#define CLIPCOMB_HTML_TAGS(X)                                                                   \
  X(kAltglyph, "altglyph") X(kAltglyphdef, "altglyphdef") X(kAltglyphitem, "altglyphitem")          \
  X(kAnimatecolor, "animatecolor") X(kAnimatemotion, "animatemotion")                          \
  X(kAnimatetransform, "animatetransform") X(kFeblend, "feblend") X(kFecolormatrix, "fecolormatrix") \
  X(kFecomponenttransfer, "fecomponenttransfer") X(kFecomposite, "fecomposite")                \
  X(kFeconvolvematrix, "feconvolvematrix") X(kFediffuselighting, "fediffuselighting")          \
  X(kFedisplacementmap, "fedisplacementmap") X(kFedistantlight, "fedistantlight")              \
  X(kFedropshadow, "fedropshadow") X(kFeflood, "feflood") X(kFefunca, "fefunca")               \
  X(kFefuncb, "fefuncb") X(kFefuncg, "fefuncg") X(kFefuncr, "fefuncr")                         \
  X(kFegaussianblur, "fegaussianblur") X(kFeimage, "feimage") X(kFemerge, "femerge")           \
  X(kFemergenode, "femergenode") X(kFemorphology, "femorphology") X(kFeoffset, "feoffset")     \
  X(kFepointlight, "fepointlight") X(kFespecularlighting, "fespecularlighting")                \
  X(kFespotlight, "fespotlight") X(kFetile, "fetile") X(kFeturbulence, "feturbulence")         \
  X(kGlyphref, "glyphref")                                                                      \
  X(kA, "a") X(kAbbr, "abbr") X(kAddress, "address") X(kAnnotationXml, "annotation-xml")       \
  X(kApplet, "applet") X(kArea, "area") X(kArticle, "article") X(kAside, "aside")              \
  X(kAudio, "audio") X(kB, "b") X(kBase, "base") X(kBasefont, "basefont") X(kBdi, "bdi")       \
  X(kBdo, "bdo") X(kBgsound, "bgsound") X(kBig, "big") X(kBlockquote, "blockquote")            \
  X(kBody, "body") X(kBr, "br") X(kButton, "button") X(kCanvas, "canvas")                      \
  X(kCaption, "caption") X(kCenter, "center") X(kCircle, "circle") X(kCite, "cite")            \
  X(kClippath, "clippath") X(kCode, "code") X(kCol, "col") X(kColgroup, "colgroup")            \
  X(kData, "data") X(kDatalist, "datalist") X(kDd, "dd") X(kDefs, "defs") X(kDel, "del")       \
  X(kDesc, "desc") X(kDetails, "details") X(kDfn, "dfn") X(kDialog, "dialog") X(kDir, "dir")   \
  X(kDiv, "div") X(kDl, "dl") X(kDt, "dt") X(kEllipse, "ellipse") X(kEm, "em")                 \
  X(kEmbed, "embed") X(kFieldset, "fieldset") X(kFigcaption, "figcaption")                     \
  X(kFigure, "figure") X(kFont, "font") X(kFooter, "footer") X(kForeignobject, "foreignobject") \
  X(kForm, "form") X(kFrame, "frame") X(kFrameset, "frameset") X(kG, "g") X(kH1, "h1")         \
  X(kH2, "h2") X(kH3, "h3") X(kH4, "h4") X(kH5, "h5") X(kH6, "h6") X(kHead, "head")            \
  X(kHeader, "header") X(kHgroup, "hgroup") X(kHr, "hr") X(kHtml, "html") X(kI, "i")           \
  X(kIframe, "iframe") X(kImage, "image") X(kImg, "img") X(kInput, "input") X(kIns, "ins")     \
  X(kKbd, "kbd") X(kKeygen, "keygen") X(kLabel, "label") X(kLegend, "legend") X(kLi, "li")     \
  X(kLine, "line") X(kLineargradient, "lineargradient") X(kLink, "link")                       \
  X(kListing, "listing") X(kMain, "main") X(kMalignmark, "malignmark") X(kMap, "map")          \
  X(kMark, "mark") X(kMarquee, "marquee") X(kMask, "mask") X(kMath, "math") X(kMenu, "menu")   \
  X(kMenuitem, "menuitem") X(kMeta, "meta") X(kMeter, "meter") X(kMglyph, "mglyph")            \
  X(kMi, "mi") X(kMn, "mn") X(kMo, "mo") X(kMrow, "mrow") X(kMs, "ms") X(kMtext, "mtext")      \
  X(kNav, "nav") X(kNobr, "nobr") X(kNoembed, "noembed") X(kNoframes, "noframes")              \
  X(kNoscript, "noscript") X(kObject, "object") X(kOl, "ol") X(kOptgroup, "optgroup")          \
  X(kOption, "option") X(kOutput, "output") X(kP, "p") X(kParam, "param") X(kPath, "path")     \
  X(kPattern, "pattern") X(kPicture, "picture") X(kPlaintext, "plaintext")                     \
  X(kPolygon, "polygon") X(kPolyline, "polyline") X(kPre, "pre") X(kProgress, "progress")      \
  X(kQ, "q") X(kRadialgradient, "radialgradient") X(kRb, "rb") X(kRect, "rect") X(kRp, "rp")   \
  X(kRt, "rt") X(kRtc, "rtc") X(kRuby, "ruby") X(kS, "s") X(kSamp, "samp")                     \
  X(kScript, "script") X(kSearch, "search") X(kSection, "section") X(kSelect, "select")        \
  X(kSelectedcontent, "selectedcontent")                                                      \
  X(kSlot, "slot") X(kSmall, "small") X(kSource, "source") X(kSpan, "span")                    \
  X(kStop, "stop") X(kStrike, "strike") X(kStrong, "strong") X(kStyle, "style")                \
  X(kSub, "sub") X(kSummary, "summary") X(kSup, "sup") X(kSvg, "svg") X(kSymbol, "symbol")     \
  X(kTable, "table") X(kTbody, "tbody") X(kTd, "td") X(kTemplate, "template")                  \
  X(kText, "text") X(kTextarea, "textarea") X(kTextpath, "textpath") X(kTfoot, "tfoot")        \
  X(kTh, "th") X(kThead, "thead") X(kTime, "time") X(kTitle, "title") X(kTr, "tr")             \
  X(kTrack, "track") X(kTspan, "tspan") X(kTt, "tt") X(kU, "u") X(kUl, "ul") X(kUse, "use")    \
  X(kVar, "var") X(kVideo, "video") X(kWbr, "wbr") X(kXmp, "xmp")
// clang-format on

enum class Tag : uint16_t {
  // Must stay first and zero. It lines up with the empty string at the front of the name array,
  // and the lookup table uses zero to mark a free slot, so a listed name with this value could not
  // be found. Several different names can share kUnknown, so two equal tags of this value do not
  // prove equal names.
  kUnknown = 0,
// Keeps the enumerator and drops the string. The comma it ends with separates the entries and lets
// kCount follow the last one.
#define CLIPCOMB_HTML_TAG_ENUM(e, s) e,
  // The first entry, kAltglyph, becomes 1, kAltglyphdef 2, and so on. kCount lands one past the
  // last name and so equals the length of the name array, empty string included, which a
  // static_assert checks. It is a bound, not a tag, and must not be passed to TagName. The list
  // can grow until that array has 256 entries; beyond this, the assertion that the 1024-slot table
  // is at most a quarter full stops the build.
  CLIPCOMB_HTML_TAGS(CLIPCOMB_HTML_TAG_ENUM)
#undef CLIPCOMB_HTML_TAG_ENUM
      kCount
};

// The tag of a lower-case name; kUnknown for names not in the list.
Tag LookupTag(std::string_view lower_case_name);

// The lower-case name of a known tag; empty for kUnknown.
std::string_view TagName(Tag tag);

}  // namespace html

#endif  // CLIPCOMB_HTML_TAG_H_
