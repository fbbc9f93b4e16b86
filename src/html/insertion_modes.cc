// The insertion modes of the tree construction stage outside tables and the
// body: from "initial" to "after head", "text", "in template" and the modes
// after the body and the frameset. Each TreeBuilder member here handles one
// token.

#include <string>
#include <string_view>

#include "html/element_kinds.h"
#include "html/token_queries.h"
#include "html/tree_builder.h"

namespace html {

using namespace kinds;
using namespace token_queries;

namespace {

// Looks at no more than the first prefix.size() characters of s, so "-//IETF//DTD HTML//EN"
// matches the entry "-//ietf//dtd html//" whatever follows it.
bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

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

// Picks the rendering mode from the doctype. The tests run from full quirks to limited quirks and
// the first match decides, so their order matters; a doctype that matches none gets kNoQuirks.
QuirksMode DoctypeQuirks(const Token& t) {
  if (t.force_quirks || t.name != "html") return QuirksMode::kQuirks;
  const std::string_view pub = t.has_public_id ? t.public_id : std::string_view();
  if (t.has_public_id) {
    // These three must match as a whole. "HTML" in particular would be far too broad as a prefix.
    if (EqualsIgnoringCase(pub, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
        EqualsIgnoringCase(pub, "-/W3C/DTD HTML 4.0 Transitional/EN") || EqualsIgnoringCase(pub, "HTML")) {
      return QuirksMode::kQuirks;
    }
    for (std::string_view prefix : kQuirksPublicPrefixes) {
      if (StartsWithIgnoringCase(pub, prefix)) return QuirksMode::kQuirks;
    }
  }
  // This system identifier is enough by itself, with or without a public one.
  if (t.has_system_id &&
      EqualsIgnoringCase(t.system_id, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")) {
    return QuirksMode::kQuirks;
  }
  if (t.has_public_id) {
    const bool html401 = StartsWithIgnoringCase(pub, "-//W3C//DTD HTML 4.01 Frameset//") ||
                         StartsWithIgnoringCase(pub, "-//W3C//DTD HTML 4.01 Transitional//");
    // For HTML 4.01 Frameset and Transitional the system identifier decides: "-//W3C//DTD HTML
    // 4.01 Transitional//EN" alone means quirks, with a system identifier limited quirks. The
    // XHTML 1.0 pair is limited either way.
    if (html401 && !t.has_system_id) return QuirksMode::kQuirks;
    if (html401 || StartsWithIgnoringCase(pub, "-//W3C//DTD XHTML 1.0 Frameset//") ||
        StartsWithIgnoringCase(pub, "-//W3C//DTD XHTML 1.0 Transitional//")) {
      return QuirksMode::kLimitedQuirks;
    }
  }
  return QuirksMode::kNoQuirks;
}

}  // namespace

// ---------------------------------------------------------------------------
// The insertion modes. Each returns true when the token is done with, false
// when it is to be processed again in the (new) insertion mode; a character
// token may come back with only its unprocessed rest.

bool TreeBuilder::Initial(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      // The spaces are cut from the token itself, so if text follows them only that text is handed
      // to the next mode.
      t.data.remove_prefix(LeadingSpaces(t.data));
      if (t.data.empty()) return true;
      break;
    case TokenType::kComment:
      // No element is open yet, so the comment goes directly under the document node.
      InsertComment(t, {&doc_->root_, nullptr});
      return true;
    case TokenType::kDoctype:
      InsertDoctype(t);
      doc_->quirks_mode_ = DoctypeQuirks(*t.raw);
      mode_ = Mode::kBeforeHtml;
      return true;
    default:
      break;
  }
  // Anything else before a doctype means there is none, which selects quirks mode. A doctype that
  // turns up later is ignored, so the choice stands.
  doc_->quirks_mode_ = QuirksMode::kQuirks;
  mode_ = Mode::kBeforeHtml;
  return false;
}

// Makes sure there is a root element, from the <html> tag if there is one and otherwise implied.
// Doctypes and leading whitespace are dropped here.
bool TreeBuilder::BeforeHtml(Tok& t) {
  switch (t.type) {
    case TokenType::kDoctype:
      return true;
    case TokenType::kComment:
      InsertComment(t, {&doc_->root_, nullptr});
      return true;
    case TokenType::kCharacter:
      t.data.remove_prefix(LeadingSpaces(t.data));
      if (t.data.empty()) return true;
      break;
    case TokenType::kStartTag:
      if (t.tag == T::kHtml) {
        // The root is created, appended and pushed by hand because the stack is still empty and
        // there is no current node to insert into.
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
  // The implied root has no attributes, and the token is tried again. A document that starts with
  // <p> passes through BeforeHead, InHead and AfterHead in the same way, gaining html, head and
  // body before InBody inserts the p.
  Node* html = NewElement(Namespace::kHtml, T::kHtml, TagName(T::kHtml), AttributeList());
  Append(&doc_->root_, html);
  Push(html);
  mode_ = Mode::kBeforeHead;
  return false;
}

bool TreeBuilder::BeforeHead(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      // Whitespace before the head is lost, whereas InHead and AfterHead insert theirs into the
      // tree.
      t.data.remove_prefix(LeadingSpaces(t.data));
      if (t.data.empty()) return true;
      break;
    case TokenType::kComment:
      InsertComment(t);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      if (t.tag == T::kHtml) return InBody(t);
      if (t.tag == T::kHead) {
        // head_ is kept after the element is popped, because AfterHead puts it back on the stack
        // for late metadata.
        head_ = InsertHtmlElement(t);
        mode_ = Mode::kInHead;
        return true;
      }
      break;
    case TokenType::kEndTag:
      // These four end tags imply a head and are tried again; others are dropped without any
      // effect.
      if (t.tag != T::kHead && t.tag != T::kBody && t.tag != T::kHtml && t.tag != T::kBr) return true;
      break;
    case TokenType::kEndOfFile:
      break;
  }
  head_ = InsertHtmlElement(T::kHead);
  mode_ = Mode::kInHead;
  return false;
}

// Handles the content of the head. The body, template, frameset and other modes also call it for
// metadata tags and for </template>; those tokens are settled inside the switch. The Pop at the
// end is right only when the head element is the current node, so a caller must not pass a token
// that falls through to it.
bool TreeBuilder::InHead(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter: {
      if (InsertLeadingSpaces(t)) return true;
      break;
    }
    case TokenType::kComment:
      InsertComment(t);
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
          // RCDATA still decodes character references, which titles may contain; the raw text used
          // for style does not.
          RawTextElement(t, Tokenizer::State::kRcdata);
          return true;
        case T::kNoscript:
          if (!scripting_) {
            // Without scripting the content is parsed as markup, in a mode of its own. With
            // scripting it is kept as plain text.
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
          // The marker pushed here and the entry added to template_modes_ are both undone by
          // </template>, or by InTemplate at the end of the file. The two sides must stay in step.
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
          // Without an open template there is no marker or mode entry to take back, so the tag is
          // ignored.
          if (!HasTemplateOnStack()) return true;
          GenerateAllImpliedEndTagsThoroughly();
          PopUntil(T::kTemplate);
          ClearFormattingToLastMarker();
          // The closed template's entry has to go before ResetInsertionMode picks the mode for
          // what is now the innermost open element.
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
  // Any other token ends the head, with or without a </head>, and is tried again after it.
  Pop();
  mode_ = Mode::kAfterHead;
  return false;
}

// Handles a noscript in the head, which InHead opens only when scripting is off. The noscript is
// the current node here and the head lies below it.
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
      if (InsertLeadingSpaces(t)) return true;
      break;
    }
    case TokenType::kComment:
      return InHead(t);
    case TokenType::kEndOfFile:
      break;
  }
  // Content that cannot be in the head closes the noscript and goes back to InHead, which then
  // closes the head as well. In <head><noscript><img> the img therefore ends up in the body.
  Pop();
  mode_ = Mode::kInHead;
  return false;
}

bool TreeBuilder::AfterHead(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter: {
      if (InsertLeadingSpaces(t)) return true;
      break;
    }
    case TokenType::kComment:
      InsertComment(t);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      switch (t.tag) {
        case T::kHtml:
          return InBody(t);
        case T::kBody:
          InsertHtmlElement(t);
          // An explicit <body> rules out a later frameset. The implied body at the end of this
          // function leaves the flag as it was, so a frameset may still replace that one.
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
          // The head was popped on entering this mode, so it is pushed back for InHead to insert
          // into.
          Push(head_);
          const bool done = InHead(t);
          // Pop would not do: InHead may have left a script or template open on top of the head,
          // and that element has to stay on the stack.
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

// Takes the content of elements such as title, style and textarea. Whoever enters this mode has
// pushed the element and saved the mode to return to in original_mode_.
bool TreeBuilder::Text(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      InsertCharacters(t.data);
      return true;
    case TokenType::kEndOfFile:
      // The element was never closed. It is popped and the end of file goes on to the mode that
      // was active before.
      Pop();
      mode_ = original_mode_;
      return false;
    // The name needs no check, as the tokenizer in these states reports an end tag only when it
    // matches the open element.
    case TokenType::kEndTag:
      Pop();
      mode_ = original_mode_;
      return true;
    default:
      return true;
  }
}

bool TreeBuilder::InTemplate(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
    case TokenType::kComment:
    case TokenType::kDoctype:
      return InBody(t);
    case TokenType::kStartTag: {
      // The first tag that is not metadata tells what kind of content the template holds. A <tr>
      // selects kInTableBody, so rows and cells can stand in a template without a table around
      // them.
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
      // The entry is replaced, not added to, so the closing of the template still removes exactly
      // one. The token is then handled by the chosen mode.
      template_modes_.back() = next;
      mode_ = next;
      return false;
    }
    case TokenType::kEndTag:
      if (t.tag == T::kTemplate) return InHead(t);
      return true;
    case TokenType::kEndOfFile:
      // With no template element open there is nothing to unwind, and parsing ends here.
      if (!HasTemplateOnStack()) {
        done_ = true;
        return true;
      }
      // Each pass closes one template and returns false. With two nested templates the end of file
      // therefore comes through here twice before the outer mode sees it.
      PopUntil(T::kTemplate);
      ClearFormattingToLastMarker();
      template_modes_.pop_back();
      ResetInsertionMode();
      return false;
  }
  return true;
}

// Handles what follows </body>. The body element is still on the stack, so whitespace and late
// content can go into it.
bool TreeBuilder::AfterBody(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter: {
      const size_t spaces = LeadingSpaces(t.data);
      if (spaces > 0) {
        // The token is split: a copy carries the leading whitespace through InBody while t keeps
        // the rest. For " x" the space is inserted at once and the x is sent back to body mode.
        Tok space = t;
        space.data = t.data.substr(0, spaces);
        InBody(space);
        t.data.remove_prefix(spaces);
      }
      if (t.data.empty()) return true;
      break;
    }
    case TokenType::kComment:
      // stack_[0] is the html element, so the comment lands after the body and not inside it.
      InsertComment(t, {stack_[0], nullptr});
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      if (t.tag == T::kHtml) return InBody(t);
      break;
    case TokenType::kEndTag:
      if (t.tag == T::kHtml) {
        // In a fragment parse the tag has no effect and the mode stays as it is.
        if (!fragment_) mode_ = Mode::kAfterAfterBody;
        return true;
      }
      break;
    case TokenType::kEndOfFile:
      done_ = true;
      return true;
  }
  // Late content reopens the body mode: in </body>text the text is appended inside the body as if
  // the end tag had not been there.
  mode_ = Mode::kInBody;
  return false;
}

// Builds nested framesets and their frames. Other elements are dropped, apart from noframes, whose
// content InHead reads as raw text.
bool TreeBuilder::InFrameset(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter:
      if (AllSpaces(t.data)) {
        InsertCharacters(t.data);
      } else {
        // Only the whitespace of mixed text is kept: "a b c" leaves two spaces. The branch above
        // needs no filtered copy.
        InsertCharacters(SpacesOnly(t.data));
      }
      return true;
    case TokenType::kComment:
      InsertComment(t);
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
        // The root must stay on the stack. It can be alone there when a fragment is parsed.
        if (stack_.size() == 1) return true;
        Pop();
        // After an inner frameset closes, its parent is the current node and the mode stays.
        // Closing the outermost one leaves the html element current and moves on.
        if (!fragment_ && !IsHtml(CurrentNode(), T::kFrameset)) mode_ = Mode::kAfterFrameset;
      }
      return true;
    case TokenType::kEndOfFile:
      done_ = true;
      return true;
  }
  return true;
}

// Accepts whitespace, comments and noframes after the outermost frameset. Unlike AfterBody it
// never returns to an earlier mode for stray content, which is dropped.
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
      InsertComment(t);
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

// Handles what follows </html>. Comments now go under the document node, after the root element,
// while whitespace still goes into the body through InBody.
bool TreeBuilder::AfterAfterBody(Tok& t) {
  switch (t.type) {
    case TokenType::kComment:
      InsertComment(t, {&doc_->root_, nullptr});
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
  // As in AfterBody, any other content goes back to the body, which is still open.
  mode_ = Mode::kInBody;
  return false;
}

// The last mode of a frameset page. Stray tags and text other than whitespace are dropped, so no
// token is sent back for another mode from here.
bool TreeBuilder::AfterAfterFrameset(Tok& t) {
  switch (t.type) {
    case TokenType::kComment:
      InsertComment(t, {&doc_->root_, nullptr});
      return true;
    case TokenType::kDoctype:
      return InBody(t);
    case TokenType::kCharacter: {
      // The filtered text needs a named string because space.data is only a view of it, and the
      // view has to stay valid throughout the InBody call.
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

}  // namespace html
