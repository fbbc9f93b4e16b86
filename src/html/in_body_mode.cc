// The "in body" insertion mode, where most of a page's tokens go, with the
// adoption agency algorithm's entry points.

#include <algorithm>

#include "html/element_kinds.h"
#include "html/token_queries.h"
#include "html/tree_builder.h"

namespace html {

using namespace kinds;
using namespace token_queries;

// Handles one token by the rules for body content. A true result means the token is finished;
// false sends it round again in whatever mode mode_ now names. Other insertion modes call in here
// directly for tokens they treat the same way, so mode_ need not be kInBody on entry, and
// stack_[0] must exist by then.
bool TreeBuilder::InBody(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      if (IsNul(t.data)) return true;
      // Formatting elements that were closed by force are reopened before the text goes in. In
      // <p><b>x</p>y the </p> pops the b, but the b stays in the formatting list, so y lands in a
      // new b.
      ReconstructFormatting();
      InsertCharacters(t.data);
      // Whitespace leaves frameset_ok_ alone, so a later <frameset> may still replace the body;
      // other text rules that out.
      if (!AllSpaces(t.data)) frameset_ok_ = false;
      return true;
    case TokenType::kComment:
      InsertComment(t);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      return InBodyStartTag(t);
    case TokenType::kEndTag:
      return InBodyEndTag(t);
    case TokenType::kEndOfFile:
      // InTemplate closes one open template and returns false, so the end of file comes back here
      // until no template mode is left.
      if (!template_modes_.empty()) return InTemplate(t);
      done_ = true;
      return true;
  }
  return true;
}

// Cases that return have dealt with the tag completely. Those that break reach the lines after the
// switch, which treat the tag as an ordinary element that stays open.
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
      // These tags hit cases of InHead that return from inside its switch, so the Pop at its end,
      // meant for the head element, does not run on a body element.
      return InHead(t);
    case T::kBody:
      // The size test must come first: when only the root is open there is no stack_[1] to look
      // at.
      if (stack_.size() == 1 || !IsHtml(stack_[1], T::kBody) || HasTemplateOnStack()) return true;
      frameset_ok_ = false;
      MergeAttributes(t, stack_[1]);
      return true;
    case T::kFrameset:
      if (stack_.size() == 1 || !IsHtml(stack_[1], T::kBody) || !frameset_ok_) return true;
      // The body has to be detached while stack_[1] still names it. Popping down to the root then
      // makes the frameset a child of the html element.
      Remove(stack_[1]);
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
      // A block ends an open paragraph, so <p>a<div> gives siblings. Button scope stops the search
      // at a button, so in <p><button><div> the outer p stays open.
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
      // Only the current node is looked at: <h1><h2> gives siblings, while in <h1><b><h2> the h2
      // nests inside the h1.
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
      // Outside templates a form inside a form is dropped, tag only; its content still goes in.
      // Forms within a template neither read nor set form_.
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
        // std::max is reached only when both are open, so kNone never takes part in the
        // comparison. With dd at index 3 and dt at 5 the item is 5.
        item = dd == kNone ? dt : dt == kNone ? dd : std::max(dd, dt);
      }
      // Equal indices mean that no blocking element is open above the item. With html, body, ul,
      // li, div open, both are 3 and a new li closes the old one; with html, body, ul, li, ul they
      // are 3 and 4, so it nests.
      if (item != kNone && item == stack_.DeepestSpecialButAddressDivP()) {
        // This may differ from t.tag, since a dd closes an open dt. It is read first because
        // PopUntil takes the item off the stack.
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
      // Links do not nest. AdoptionAgency may leave the old one in the formatting list or on the
      // stack, so it is taken out of both before the new link opens.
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
      // The scope test follows the reconstruction because that may itself reopen a nobr. The
      // adoption can close other formatting elements too, hence the second reconstruction.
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
      // The marker keeps formatting opened outside from being reopened inside this element. The
      // matching end tag clears the list back to it.
      PushMarker();
      frameset_ok_ = false;
      return true;
    case T::kTable:
      // In quirks mode the table stays inside the open paragraph.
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
      // A hidden input shows nothing, so it does not stop a later frameset. A missing type counts
      // as visible.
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
      // The tag is renamed and the token sent round again, to be handled as an img.
      t.tag = T::kImg;
      t.name = TagName(T::kImg);
      return false;
    case T::kTextarea:
      InsertHtmlElement(t);
      skip_newline_ = true;
      tokenizer_->SetState(Tokenizer::State::kRcdata);
      // The current mode must be saved before mode_ changes, as Text returns to original_mode_
      // when the element ends.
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
        // A <select> inside a select acts as its end tag: it closes the open one and inserts
        // nothing.
        PopUntil(T::kSelect);
        return true;
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      frameset_ok_ = false;
      return true;
    case T::kOption:
      if (HasInScope(T::kSelect, Scope::kDefault)) {
        // Within a select the previous option is closed but an optgroup stays open to hold the new
        // one. A new optgroup, below, closes both.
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
      // An open rtc is spared, so that rt and rp can sit inside it.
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
      // The body is not popped, so content that follows </body> can still be added to it.
      if (!HasInScope(T::kBody, Scope::kDefault)) return true;
      mode_ = Mode::kAfterBody;
      return true;
    case T::kHtml:
      if (!HasInScope(T::kBody, Scope::kDefault)) return true;
      mode_ = Mode::kAfterBody;
      // AfterBody gets the same </html> next and moves on from there.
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
      // An end tag with no match in scope is ignored, which also guarantees that PopUntil finds
      // its target.
      if (!HasInScope(t.tag, Scope::kDefault)) return true;
      GenerateImpliedEndTags();
      PopUntil(t.tag);
      return true;
    case T::kForm:
      if (!HasTemplateOnStack()) {
        Node* node = form_;
        // The pointer is cleared even if the form turns out not to be in scope, so that a later
        // <form> is accepted.
        form_ = nullptr;
        if (node == nullptr || !stack_.HasNodeInScope(node, Scope::kDefault)) return true;
        GenerateImpliedEndTags();
        // Only the form leaves the stack: after <form><div></form> the div is still open and takes
        // what follows.
        RemoveFromStack(node);
        return true;
      }
      if (!HasInScope(T::kForm, Scope::kDefault)) return true;
      GenerateImpliedEndTags();
      PopUntil(T::kForm);
      return true;
    case T::kP:
      // A stray </p> yields an empty paragraph.
      if (!HasInScope(T::kP, Scope::kButton)) InsertHtmlElement(T::kP);
      ClosePElement();
      return true;
    case T::kLi:
      // List item scope ends at a ul or ol, so a stray </li> in an inner list cannot close the
      // outer item.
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
      // The level need not match: </h2> closes an open h1.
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

}  // namespace html
