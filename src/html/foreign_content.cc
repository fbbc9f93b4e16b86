// The rules for tokens in foreign content (SVG and MathML).

#include <string>

#include "html/element_kinds.h"
#include "html/token_queries.h"
#include "html/tree_builder.h"

namespace html {

using namespace kinds;
using namespace token_queries;

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
}  // namespace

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
      InsertComment(t);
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
