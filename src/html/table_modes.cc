// The insertion modes of tables: "in table", "in table text", "in caption",
// "in column group", "in table body", "in row" and "in cell".

#include "html/element_kinds.h"
#include "html/token_queries.h"
#include "html/tree_builder.h"

namespace html {

using namespace kinds;
using namespace token_queries;

// Like the other mode handlers here, returns true when the token is dealt with and false when it
// must be processed again in the mode now set. A case that breaks out of the switch reaches the
// end, where the "in body" rules run with foster parenting on. InTableBody and InRow also call
// this for tokens they don't handle themselves, so mode_ need not be kInTable on entry.
bool TreeBuilder::InTable(Tok& t) {
  switch (t.type) {
    case TokenType::kCharacter: {
      const Node* current = CurrentNode();
      if (current->ns == Namespace::kHtml &&
          (current->tag == T::kTable || current->tag == T::kTbody || current->tag == T::kTfoot ||
           current->tag == T::kThead || current->tag == T::kTr)) {
        pending_text_.clear();
        pending_has_non_space_ = false;
        // Saves mode_ rather than assuming kInTable: the text may have arrived while in a table
        // body or a row, and InTableText must go back there.
        original_mode_ = mode_;
        mode_ = Mode::kInTableText;
        return false;
      }
      break;
    }
    case TokenType::kComment:
      InsertComment(t);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      switch (t.tag) {
        case T::kCaption:
          ClearStackBackTo({T::kTable});
          // The marker fences off formatting elements opened inside the caption, so InCaption can
          // drop just those when it closes.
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
          // A bare col gets an implied colgroup. Returning false sends the same token to
          // InColumnGroup, which inserts the col itself.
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
          // Missing levels are supplied one per pass: for a td directly in a table, this adds a
          // tbody, InTableBody then adds a tr, and InRow finally inserts the td.
          InsertHtmlElement(T::kTbody);
          mode_ = Mode::kInTableBody;
          return false;
        case T::kTable:
          // A table start tag here ends the open table instead of nesting in it. The mode is
          // recomputed after the pop because that table may itself have been inside a cell or
          // other content, and the tag is then handled there.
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
          // Only a hidden input may stay directly in the table; one with another type, or none, is
          // foster parented by the code at the end.
          if (type == nullptr || !EqualsIgnoringCase(type->value, "hidden")) break;
          InsertHtmlElement(t);
          Pop();
          return true;
        }
        case T::kForm:
          if (HasTemplateOnStack() || form_ != nullptr) return true;
          // The form is popped at once, so what follows does not become its children; form_ still
          // remembers it, which makes a second form start tag ignored.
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
  // The flag covers this one call only. Left on, it would redirect later insertions that belong
  // inside the table.
  foster_parenting_ = true;
  const bool done = InBody(t);
  foster_parenting_ = false;
  return done;
}

// Collects a run of character tokens without inserting anything, since where the run goes depends
// on all of it. The first token of another type flushes the run.
bool TreeBuilder::InTableText(Tok& t) {
  if (t.type == TokenType::kCharacter) {
    if (IsNul(t.data)) return true;
    pending_text_.append(t.data);
    if (!pending_has_non_space_ && !AllSpaces(t.data)) pending_has_non_space_ = true;
    return true;
  }
  // One non-space character decides for the whole run: the pieces " " and "x" both leave the table
  // as " x", while " " alone stays in it.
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
  // The token that ended the run has not been handled yet, so it goes to the restored mode.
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
        // Closes the caption first, then lets InTable see the same end tag and close the table.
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
  // With no caption in table scope there is nothing to close, and the token is dropped even if it
  // was to be reprocessed.
  if (!HasInScope(T::kCaption, Scope::kTable)) return true;
  GenerateImpliedEndTags();
  PopUntil(T::kCaption);
  // Must follow the caption's PushMarker in InTable: a b left open in the caption is forgotten
  // here and not reopened in the table.
  ClearFormattingToLastMarker();
  mode_ = Mode::kInTable;
  return !reprocess;
}

bool TreeBuilder::InColumnGroup(Tok& t) {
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
      if (t.tag == T::kHtml) return InBody(t);
      if (t.tag == T::kCol) {
        InsertHtmlElement(t);
        // Popping the col keeps the colgroup current, which the next col and the closing code
        // below rely on.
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
  // Anything else ends the column group, but only if it is the current node; otherwise the pop
  // below would remove an unrelated element.
  if (!IsHtml(CurrentNode(), T::kColgroup)) {
    // Ignored one character at a time: the spaces among the ignored
    // characters are still inserted (a template's content after a col).
    if (t.type == TokenType::kCharacter) InsertCharacters(token_queries::SpacesOnly(t.data));
    return true;
  }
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
        // The cell needs a row, so one is implied and InRow inserts the cell on the next pass.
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
  // Clearing first makes the table part the current node, so the single Pop closes exactly that.
  // For a tbody after an open tbody, InTable then opens the new one.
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
        // Paired with the clearing of formatting when the cell closes, so formatting opened in one
        // cell doesn't leak into the next.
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
        // An end tag for a part that isn't open, such as a tfoot end tag inside a tbody, must not
        // close the row.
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
  // A table end tag in a row thus unwinds in steps: the row closes here, the body in InTableBody,
  // the table in InTable.
  return false;
}

bool TreeBuilder::InCell(Tok& t) {
  if (t.type == TokenType::kEndTag) {
    switch (t.tag) {
      case T::kTd:
      case T::kTh:
        // Tests the tag's own name, so a th end tag inside a td is ignored and the td stays open.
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
        // The cell is closed and the token retried, so an end tag for the row or table takes
        // effect one level further out.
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
        // Either kind of cell will do, as the start tag doesn't say which one is open.
        if (!HasInScope(T::kTd, Scope::kTable) && !HasInScope(T::kTh, Scope::kTable)) return true;
        CloseCell();
        return false;
      default:
        break;
    }
  }
  // Cell content follows the ordinary body rules, without the foster parenting InTable turns on.
  return InBody(t);
}

}  // namespace html
