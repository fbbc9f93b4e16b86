#ifndef CLIPCOMB_HTML_TREE_BUILDER_H_
#define CLIPCOMB_HTML_TREE_BUILDER_H_

// TreeBuilder is the HTML standard's tree construction stage: it pulls the
// tokens of one input from a Tokenizer and builds the Document, following
// every insertion mode, the adoption agency algorithm, foster parenting,
// templates and foreign (SVG, MathML) content, as today's standard has them.
// Parse errors are not reported. One TreeBuilder builds one document; not
// thread-safe. Its work is linear in the input: open elements are counted by
// tag so that scope checks rarely walk the stack, and text is appended in
// place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/document.h"
#include "html/node.h"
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

  // The scopes of "has an element in scope".
  enum class Scope : uint8_t { kDefault, kListItem, kButton, kTable };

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

  // Bits of Node::build_state_.
  static constexpr uint32_t kOnStack = 1;
  static constexpr uint32_t kInFormattingList = 2;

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
  bool HasInScope(Tag tag, Scope scope) const;
  bool HasNodeInScope(const Node* node, Scope scope) const;
  bool HasTemplateOnStack() const { return open_count_[static_cast<size_t>(Tag::kTemplate)] > 0; }
  bool HasOnStack(Tag tag) const { return open_count_[static_cast<size_t>(tag)] > 0; }
  void Push(Node* element);
  void Pop();
  void PopUntil(Tag tag);
  void PopUntilNode(const Node* node);
  void PopUntilOneOf(std::initializer_list<Tag> tags);
  void RemoveFromStack(size_t index);
  void InsertIntoStack(size_t index, Node* element);
  void GenerateImpliedEndTags(Tag except = Tag::kUnknown);
  void GenerateAllImpliedEndTagsThoroughly();
  void ClosePElement();
  void CloseCell();
  void ClearStackBackTo(std::initializer_list<Tag> tags);
  void ResetInsertionMode();
  void AnyOtherEndTag(const Tok& t);
  void AdoptionAgency(const Tok& t);

  Place AppropriatePlace(Node* override_target = nullptr) const;
  Node* NewElement(Namespace ns, Tag tag, std::string_view name, AttributeList attributes);
  Node* CloneElement(const Node* element);
  AttributeList CopyAttributes(const Tok& t, Namespace ns);
  Node* InsertElement(const Tok& t, Namespace ns);
  Node* InsertHtmlElement(const Tok& t) { return InsertElement(t, Namespace::kHtml); }
  Node* InsertHtmlElement(Tag tag);
  void InsertElementAt(Place place, Node* element);
  void InsertCharacters(std::string_view text);
  void InsertComment(std::string_view text, Place place);
  void InsertComment(std::string_view text) { InsertComment(text, AppropriatePlace()); }
  void InsertDoctype(const Tok& t);
  void RawTextElement(const Tok& t, Tokenizer::State state);
  void OptionPopped(const Node* option);
  Node* CloneTree(const Node* node);
  void MergeAttributes(const Tok& t, Node* element);

  // The list of active formatting elements; nullptr entries are markers.
  void PushFormatting(Node* element);
  void PushMarker() { formatting_.push_back(nullptr); }
  void ClearFormattingToLastMarker();
  void ReconstructFormatting();
  Node* LastFormattingAfterMarker(Tag tag) const;
  void RemoveFormatting(const Node* element);
  size_t FormattingIndex(const Node* element) const;

  // Node storage.
  std::string_view Keep(std::string_view s);
  bool InInput(std::string_view s) const;
  Node* NewNode(NodeKind kind);
  static void Append(Node* parent, Node* child);
  static void InsertBefore(Node* parent, Node* child, Node* before);
  static void Detach(Node* node);
  void AppendText(Node* text, std::string_view more);

  Document* doc_;
  Arena& arena_;
  Tokenizer* tokenizer_;
  std::string_view input_;
  bool scripting_;

  Mode mode_ = Mode::kInitial;
  Mode original_mode_ = Mode::kInitial;
  std::vector<Mode> template_modes_;
  std::vector<Node*> stack_;
  std::vector<Node*> formatting_;
  // HTML elements on the stack, per tag; answers most scope checks at once.
  std::array<uint32_t, static_cast<size_t>(Tag::kCount)> open_count_{};
  Node* head_ = nullptr;
  Node* form_ = nullptr;
  bool frameset_ok_ = true;
  bool foster_parenting_ = false;
  bool skip_newline_ = false;
  bool fragment_ = false;
  bool done_ = false;
  // Whether a selectedcontent element was made: then closing the selected
  // option of a select copies its content there.
  bool has_selectedcontent_ = false;
  Node* context_ = nullptr;

  // "in table text": the pending characters.
  std::string pending_text_;
  bool pending_has_non_space_ = false;

  // Text nodes whose data was moved to a block with room to grow: the size
  // of that block. Keeps repeated appends to one node linear.
  std::unordered_map<const Node*, size_t> text_capacity_;
};

}  // namespace html

#endif  // CLIPCOMB_HTML_TREE_BUILDER_H_
