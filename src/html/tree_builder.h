#ifndef CLIPCOMB_HTML_TREE_BUILDER_H_
#define CLIPCOMB_HTML_TREE_BUILDER_H_

// TreeBuilder is the HTML standard's tree construction stage: it pulls the
// tokens of one input from a Tokenizer and builds the Document, following
// every insertion mode, the adoption agency algorithm, foster parenting,
// templates and foreign (SVG, MathML) content, as today's standard has them.
// Parse errors are not reported. One TreeBuilder builds one document; not
// thread-safe. Its work is linear in the input whatever the markup: the stack
// of open elements and the list of active formatting elements are indexed
// (see open_elements.h, formatting_list.h), so that no rule walks them, and
// text is appended in place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/document.h"
#include "html/formatting_list.h"
#include "html/node.h"
#include "html/open_elements.h"
#include "html/tag.h"
#include "html/tokenizer.h"

namespace html {

class TreeBuilder {
 public:
  // Builds into `document`, whose root must be an empty document node.
  // `input` is the text `tokenizer` reads; strings that lie in it are kept as
  // views, so it must live as long as the document. `scripting` is the
  // standard's scripting flag (noscript content is raw text when it is set).
  TreeBuilder(Document* document, Tokenizer* tokenizer, std::string_view input, bool scripting);
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  // Parses a whole document.
  void BuildDocument();
  // Parses a fragment in the context of an element named `context_name` (in
  // `context_ns`); the document root's children are then the fragment's
  // nodes. The tokenizer must not have been read yet.
  void BuildFragment(std::string_view context_name, Namespace context_ns);

 private:
  enum class Mode : uint8_t {
    kInitial,
    kBeforeHtml,
    kBeforeHead,
    kInHead,
    kInHeadNoscript,
    kAfterHead,
    kInBody,
    kText,
    kInTable,
    kInTableText,
    kInCaption,
    kInColumnGroup,
    kInTableBody,
    kInRow,
    kInCell,
    kInTemplate,
    kAfterBody,
    kInFrameset,
    kAfterFrameset,
    kAfterAfterBody,
    kAfterAfterFrameset,
  };

  using Scope = OpenElements::Scope;
  static constexpr size_t kNone = OpenElements::kNone;

  // A token as the modes see it: the tokenizer's token with its tag interned,
  // and character data that a mode may consume in parts.
  struct Tok {
    TokenType type = TokenType::kEndOfFile;
    Tag tag = Tag::kUnknown;
    std::string_view name;
    std::string_view data;
    std::span<const TokenAttribute> attributes;
    bool self_closing = false;
    const Token* raw = nullptr;  // doctype fields
  };

  // Where a node goes: as the last child of `parent`, or before `before`.
  struct Place {
    Node* parent;
    Node* before;
  };

  void Run();
  void Dispatch(Tok& t);
  void ProcessHtml(Tok& t);
  bool Process(Mode mode, Tok& t);
  void ProcessForeign(Tok& t);

  bool Initial(Tok& t);
  bool BeforeHtml(Tok& t);
  bool BeforeHead(Tok& t);
  bool InHead(Tok& t);
  bool InHeadNoscript(Tok& t);
  bool AfterHead(Tok& t);
  bool InBody(Tok& t);
  bool InBodyStartTag(Tok& t);
  bool InBodyEndTag(Tok& t);
  bool Text(Tok& t);
  bool InTable(Tok& t);
  bool InTableText(Tok& t);
  bool InCaption(Tok& t);
  bool InColumnGroup(Tok& t);
  bool InTableBody(Tok& t);
  bool InRow(Tok& t);
  bool InCell(Tok& t);
  bool InTemplate(Tok& t);
  bool AfterBody(Tok& t);
  bool InFrameset(Tok& t);
  bool AfterFrameset(Tok& t);
  bool AfterAfterBody(Tok& t);
  bool AfterAfterFrameset(Tok& t);

  // Tree construction's shared steps.
  Node* CurrentNode() const { return stack_.back(); }
  Node* AdjustedCurrentNode() const;
  bool HasInScope(Tag tag, Scope scope) const { return stack_.HasInScope(tag, scope); }
  bool HasTemplateOnStack() const { return stack_.Count(Tag::kTemplate) > 0; }
  void Push(Node* element) { stack_.Push(element); }
  void Pop();
  void PopUntil(Tag tag);
  void PopUntilNode(const Node* node);
  void PopUntilOneOf(std::initializer_list<Tag> tags);
  void RemoveFromStack(const Node* element) { stack_.Remove(OpenElements::IndexOf(element)); }
  void GenerateImpliedEndTags(Tag except = Tag::kUnknown);
  void GenerateAllImpliedEndTagsThoroughly();
  void ClosePElement();
  void CloseCell();
  void ClearStackBackTo(std::initializer_list<Tag> tags);
  void ResetInsertionMode();
  bool ModeFor(const Node* node, bool last);
  void AnyOtherEndTag(const Tok& t);
  void AdoptionAgency(const Tok& t);

  Place AppropriatePlace(Node* override_target = nullptr) const {
    Node* target = override_target != nullptr ? override_target : CurrentNode();
    if (!foster_parenting_) return {target, nullptr};
    return FosterPlace(target);
  }
  Place FosterPlace(Node* target) const;
  Node* NewElement(Namespace ns, Tag tag, std::string_view name, AttributeList attributes);
  Node* CloneElement(const Node* element);
  AttributeList CopyAttributes(const Tok& t, Namespace ns);
  Node* InsertElement(const Tok& t, Namespace ns);
  Node* InsertHtmlElement(const Tok& t) { return InsertElement(t, Namespace::kHtml); }
  Node* InsertHtmlElement(Tag tag);
  void InsertElementAt(Place place, Node* element);
  void InsertCharacters(std::string_view text);
  // Inserts the white space that starts a character token and drops it from
  // the token; true when nothing else is left of it.
  bool InsertLeadingSpaces(Tok& t);
  // A comment token: a comment, or a processing instruction.
  void InsertComment(const Tok& t, Place place);
  void InsertComment(const Tok& t) { InsertComment(t, AppropriatePlace()); }
  void InsertDoctype(const Tok& t);
  void RawTextElement(const Tok& t, Tokenizer::State state);
  void MergeAttributes(const Tok& t, Node* element);
  void FinishMerges();

  void PushMarker() { formatting_.PushMarker(); }
  void ClearFormattingToLastMarker() { formatting_.ClearToLastMarker(); }
  void ReconstructFormatting();

  // Node storage.
  // `s` itself when it lies in the input, else a copy in the arena.
  std::string_view Keep(std::string_view s) { return s.empty() || InInput(s) ? s : arena_.Copy(s); }
  bool InInput(std::string_view s) const {
    const auto begin = reinterpret_cast<uintptr_t>(input_.data());
    const auto at = reinterpret_cast<uintptr_t>(s.data());
    return at >= begin && at - begin <= input_.size() && s.size() <= input_.size() - (at - begin);
  }
  Node* NewNode(NodeKind kind);
  static void Append(Node* parent, Node* child);
  static void InsertBefore(Node* parent, Node* child, Node* before);
  static void Detach(Node* node);
  void AppendText(Node* text, std::string_view more);
  // Take a node out of its parent, or insert one (with its subtree) into
  // `parent` before `before` (at the end when null), and run the DOM steps
  // that follow.
  void Remove(Node* node);
  void Insert(Node* parent, Node* node, Node* before);

  // The DOM steps of select, option and selectedcontent elements
  // (select_steps.cc). Inserted and Removed run after `node` (with its
  // subtree) was put in or taken out.
  struct OptionState {
    bool selected = false;
    Node* select = nullptr;  // the select whose list of options it is in
  };
  void Inserted(Node* node);
  void Removed(Node* node);
  void OptionPopped(const Node* option);
  OptionState& Option(const Node* option);
  void SetSelected(const Node* option, bool selected);
  Node* NearestAncestorSelect(const Node* option);
  template <class Visit>
  void ForEachOption(const Node* select, Visit visit);
  void SelectednessSetting(Node* select);
  const Node* FirstSelectedOption(const Node* select);
  void UpdateSelectedcontent(const Node* select);
  void ReplaceChildren(Node* target, const Node* option);
  Node* SelectOfSelectedcontent(const Node* target);
  void SelectedcontentInserted(Node* target);
  std::vector<Node*> OptionsAndSelectedcontent(Node* root);
  void OptionsMoved(const std::vector<Node*>& nodes);
  Node* CloneTree(const Node* node);
  bool Connected(const Node* n);
  // Takes `steps` of the budget; false (and the steps off) once it is spent.
  bool Spend(size_t steps);

  Document* doc_;
  Arena& arena_;
  Tokenizer* tokenizer_;
  std::string_view input_;
  bool scripting_;

  Mode mode_ = Mode::kInitial;
  Mode original_mode_ = Mode::kInitial;
  std::vector<Mode> template_modes_;
  OpenElements stack_;
  FormattingList formatting_;
  std::vector<size_t> removed_;  // the adoption agency's scratch
  Node* head_ = nullptr;
  Node* form_ = nullptr;
  bool frameset_ok_ = true;
  bool foster_parenting_ = false;
  bool skip_newline_ = false;
  bool fragment_ = false;
  bool done_ = false;
  // The select steps run once a select was made; they only show in the tree
  // once a selectedcontent element was made too.
  bool select_steps_ = false;
  bool has_selectedcontent_ = false;
  std::unordered_map<const Node*, OptionState> options_;
  std::unordered_map<const Node*, long> selected_count_;  // per select
  // How deep replacing a selectedcontent's children may nest: an inserted
  // clone may change the selection and so start another replacement.
  static constexpr int kMaxReplaceDepth = 1;
  int replacing_ = 0;
  // The walks the select steps may still take. The standard sets no bound:
  // each move of a subtree looks through it, and each option inserted may
  // walk its select's options. Like the reopen budget, one step per input
  // byte (at least 65,536) keeps the work linear; when it is spent the
  // steps stop, which only the children of selectedcontent elements show.
  size_t select_budget_;
  Node* context_ = nullptr;

  // How many more elements reconstructing the active formatting elements may
  // create. The standard sets no bound, and markup of n open formatting
  // elements followed by m paragraphs would make n times m elements; one per
  // input byte (at least 65,536) keeps the tree linear in the input, and no
  // real page comes near it. When it is used up, nothing more is reopened.
  size_t reopen_budget_;

  // "in table text": the pending characters.
  std::string pending_text_;
  bool pending_has_non_space_ = false;

  // The attributes of <html> and <body> with those of later such tags.
  struct Merge {
    std::vector<AttributeList::Entry> entries;
    std::unordered_set<std::string_view> keys;
  };
  std::unordered_map<Node*, Merge> merges_;

  // Text nodes whose data was moved to a block with room to grow: the size
  // of that block. Keeps repeated appends to one node linear.
  std::unordered_map<const Node*, size_t> text_capacity_;
};

}  // namespace html

#endif  // CLIPCOMB_HTML_TREE_BUILDER_H_
