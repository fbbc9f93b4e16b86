/*
 * Builds random HTML out of weighted draws from fixed lists of names, values and words. Next()
 * settles the doctype and the number of pieces, Piece() chooses a construct for each, and the
 * other methods put together its tags, attributes and text. They all draw from the one engine,
 * random_, and each draw moves it on. Adding or removing a draw or a list entry therefore changes
 * the documents that a given seed yields from there on.
 */
#include "random_document.h"

#include <cctype>

namespace differential {

namespace {

// Tag names by the part of the tree builder they exercise.
const char* const kFormatting[] = {"a",    "b", "big",   "code",   "em",     "font", "i",
                                   "nobr", "s", "small", "strike", "strong", "tt",   "u"};
const char* const kBlocks[] = {
    "address", "article", "aside",  "blockquote", "center",  "details", "dialog", "dir",    "div",
    "dl",      "dd",      "dt",     "fieldset",   "figure",  "footer",  "form",   "h1",     "h2",
    "h3",      "header",  "hgroup", "li",         "listing", "main",    "menu",   "nav",    "ol",
    "p",       "pre",     "search", "section",    "summary", "ul",      "button", "applet", "marquee",
    "object",  "span",    "label",  "ruby",       "rb",      "rp",      "rt",     "rtc"};
const char* const kTables[] = {"table", "caption", "colgroup", "col", "tbody", "thead", "tfoot", "tr", "td", "th"};
// Pick() gives each entry the same chance, so repeats act as weights: select and option stand here
// twice and come up 2 times in 11 each.
const char* const kSelect[] = {"select", "option", "optgroup", "selectedcontent", "datalist", "input",
                               "keygen", "hr",     "button",   "select",          "option"};
const char* const kForeign[] = {
    "svg",           "math",           "mi",   "mo",    "mn",   "ms", "mtext",  "annotation-xml",
    "foreignObject", "foreignobject",  "desc", "title", "path", "g",  "mglyph", "malignmark",
    "clipPath",      "linearGradient", "svg",  "math"};
const char* const kOther[] = {"br",       "img",     "image",    "area",     "embed",  "wbr",      "param",
                              "source",   "track",   "frame",    "frameset", "body",   "html",     "head",
                              "meta",     "link",    "base",     "style",    "title",  "textarea", "xmp",
                              "iframe",   "noembed", "noframes", "noscript", "script", "template", "template",
                              "template", "math",    "svg",      "table",    "p",      "li",       "dd"};
// An HTML tag name must start with an ASCII letter, so "<ß>" is read as text and "</ß>" as a
// comment, while "<tablé>" is an ordinary unknown element.
const char* const kOdd[] = {"x-y", "a1", "svg:path", "my-element", "xmp2", "tablé", "ß", "h7", "image2", "b-b"};

// HTML parsers lowercase attribute names, so class and CLASS on one tag are duplicates, of which
// the first wins.
const char* const kAttributeNames[] = {
    "id",         "class",    "type",          "title",       "href",          "name",          "value",   "selected",
    "multiple",   "color",    "face",          "size",        "definitionurl", "definitionURL", "viewbox", "viewBox",
    "xlink:href", "xml:lang", "xmlns",         "xmlns:xlink", "encoding",      "CLASS",         "data-x",  "style",
    "align",      "refx",     "attributename", "xml:base",    "xlink:show",    "foo:bar"};
const char* const kValues[] = {"x",     "hidden", "HIDDEN",    "text/html",  "Text/HTML", "application/xhtml+xml",
                               "&amp;", "&amp",   "&ampx",     "&not",       "&notin;",   "&noti",
                               "&#65;", "&#x41",  "&#0;",      "&#x110000;", "&#128;",    "&#xD800;",
                               "&lt=",  "&gt",    "&unknown;", "&",          "&#",        "&#x",
                               "a&b=c", "&copy=", "&copyx",    "&COPY;",     "€",         "",
                               "a b",   "1"};
// Processing instruction targets: valid, reserved (xml), and not valid.
const char* const kTargets[] = {"php",       "x",    "_a-1", "A9",  "xml", "XML",      "xml-stylesheet",
                                "xml-model", "xmlx", "1a",   "a$b", "-x",  "\xC3\xA9", ""};
// No word holds '>' or '-', so Text() can't close the comment or processing instruction it is put
// into. Words can join into markup, though: "<" then "x" opens a tag.
const char* const kWords[] = {"x", "hello", " ",    "  ",    "\n",      "\t",     "\r\n", "é",
                              "€", "&amp;", "&lt;", "&not",  "&notin;", "&#128;", "&#0;", "&#x1F600;",
                              "&", "<",     "a<b",  "1 < 2", "&copy",   "text",   "\f",   "\r"};

}  // namespace

std::string RandomDocument::TagName() {
  std::string name;
  // Out of 20 draws: 5 formatting, 4 blocks, 3 tables, 2 select, 3 foreign, 2 other and 1 odd.
  switch (Below(20)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      name = Pick(kFormatting);
      break;
    case 5:
    case 6:
    case 7:
    case 8:
      name = Pick(kBlocks);
      break;
    case 9:
    case 10:
    case 11:
      name = Pick(kTables);
      break;
    case 12:
    case 13:
      name = Pick(kSelect);
      break;
    case 14:
    case 15:
    case 16:
      name = Pick(kForeign);
      break;
    case 17:
    case 18:
      name = Pick(kOther);
      break;
    default:
      name = Pick(kOdd);
      break;
  }
  if (OneIn(15)) {  // the same name in another case
    for (char& c : name) {
      // The cast keeps bytes above 127 from reaching toupper as negative numbers, which is
      // undefined. In the default C locale those bytes come back unchanged, so "tablé" stays valid
      // UTF-8.
      if (OneIn(2)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return name;
}

std::string RandomDocument::AttributeValue() {
  std::string value;
  // One to three entries are joined with nothing between them, so references also form across the
  // seam: "&#" then "1" gives "&#1".
  for (size_t n = Below(3) + 1; n > 0; --n) value += Pick(kValues);
  switch (Below(4)) {
    case 0:
      return "'" + value + "'";
    case 1: {
      // A value goes without quotes only if no character in it would end it or be a parse error
      // there. Otherwise it falls through to double quotes, as "a b" does. Quoting needs no
      // escapes because no entry of kValues holds a quote; a new entry must keep to that.
      bool bare = !value.empty();
      for (char c : value)
        bare = bare && c != ' ' && c != '>' && c != '"' && c != '\'' && c != '=' && c != '<' && c != '`';
      if (bare) return value;
      break;
    }
    default:
      break;
  }
  return "\"" + value + "\"";
}

std::string RandomDocument::Attributes() {
  size_t count = 0;
  // 21 tags in 30 get no attributes, 6 get 1 to 3, 2 get 4 to 13, and 1 gets 17 to 46.
  switch (Below(30)) {
    case 0:
      count = 17 + Below(30);
      break;  // past the short linear search, names repeat
    case 1:
    case 2:
      count = 4 + Below(10);
      break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      count = 1 + Below(3);
      break;
    default:
      break;
  }
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += ' ';
    // The numbered names come from a range only four wider than count, so long lists repeat
    // themselves: 17 attributes choose among a0 to a20.
    std::string name = OneIn(2) ? std::string(Pick(kAttributeNames)) : "a" + std::to_string(Below(count + 4));
    out += name;
    if (!OneIn(5)) out += "=" + AttributeValue();
  }
  return out;
}

std::string RandomDocument::StartTag(const std::string& name) {
  // After an unquoted last value the slash belongs to the value: "<b id=x/>" sets id to "x/".
  return "<" + name + Attributes() + (OneIn(12) ? "/>" : ">");
}

std::string RandomDocument::EndTag(const std::string& name) { return "</" + name + ">"; }

std::string RandomDocument::Text() {
  std::string out;
  for (size_t n = Below(3) + 1; n > 0; --n) out += Pick(kWords);
  // Built by count, since appending the literal "\0" would add nothing.
  if (OneIn(40)) out += std::string(1, '\0');
  return out;
}

// "<?" with a target, maybe data, and an end as written in pages ("?>"),
// as the standard's syntax has it (">"), or none (it then runs to the next
// '>' of a later piece).
std::string RandomDocument::ProcessingInstruction() {
  static const char* const kBeforeData[] = {" ", "  ", "\t", "\n", "?", " ?", "\r\n"};
  std::string out = "<?" + std::string(Pick(kTargets));
  if (!OneIn(3)) out += std::string(Pick(kBeforeData)) + Text();
  switch (Below(10)) {
    case 0:
      break;
    case 1:
    case 2:
    case 3:
      out += ">";
      break;
    default:
      out += "?>";
      break;
  }
  return out;
}

std::string RandomDocument::Piece() {
  switch (Below(100)) {
    case 0:
    case 1:
    case 2:
      return "<!--" + Text() + "-->";
    case 3:
      // Parsers ignore a doctype once the document has begun, so this one counts only when nothing
      // but whitespace or comments came before it.
      return "<!DOCTYPE html>";
    case 4: {  // deep nesting, below the depth where a browser stops nesting
      std::string name = OneIn(2) ? Pick(kFormatting) : TagName();
      std::string out;
      for (size_t n = 20 + Below(180); n > 0; --n) out += "<" + name + ">";
      return out;
    }
    case 5: {  // the same formatting element again and again with the same attributes
      // Made once, outside the loop, because each StartTag() call draws new attributes. Parsers
      // keep at most three identical entries in the list of active formatting elements, and 3 to 7
      // copies reach and pass that limit.
      std::string tag = StartTag(Pick(kFormatting));
      std::string out;
      for (size_t n = 3 + Below(5); n > 0; --n) out += tag;
      return out;
    }
    case 6:
      // Everything after <plaintext> is text to the end of the document, so it is kept to 1 piece
      // in 3000.
      return OneIn(30) ? "<plaintext>" : "<br>";
    case 7:
      return "</br>";
    case 8:
      return "</p>";
    case 9:
    case 10:
      return ProcessingInstruction();
    default:
      break;
  }
  // The 89 draws in 100 not taken above land here. End tags are named without regard to what is
  // open, which is where the misnesting comes from.
  size_t kind = Below(100);
  if (kind < 50) return StartTag(TagName());
  if (kind < 80) return EndTag(TagName());
  return Text();
}

std::vector<std::string> RandomDocument::Next() {
  std::vector<std::string> pieces;
  switch (Below(4)) {
    case 0:
      pieces.push_back("<!DOCTYPE html>");
      break;
    case 1:
      // With no system identifier, this doctype also puts an HTML parser in quirks mode.
      pieces.push_back("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
      break;
    default:
      break;  // quirks mode
  }
  // Usually 5 to 49 pieces, one time in ten 60 to 199. One piece may hold up to 199 tags, so this
  // doesn't bound the number of elements.
  size_t count = OneIn(10) ? 60 + Below(140) : 5 + Below(45);
  for (size_t i = 0; i < count; ++i) pieces.push_back(Piece());
  return pieces;
}

}  // namespace differential
