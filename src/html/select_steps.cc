// The DOM steps of select, option and selectedcontent elements, run as the
// tree builder inserts, moves and removes nodes. A selectedcontent element's
// children are not built by tree construction: they are a clone of the
// children of its select's selected option. Which option is selected follows
// the selectedness setting algorithm (scripts never run here, so no option is
// ever dirty): an option inserted into a select with none selected becomes
// selected, of two selected the later one stays. The clone is made
//  - when the parser pops the selected option (every selectedcontent of the
//    select, but one inside an option, another selectedcontent or a nested
//    select, or in a select with multiple);
//  - when the selection changes, or a selected option is put into the
//    document, for a select in the document (in a template's contents it
//    waits for the option's pop);
//  - when a selectedcontent is put into the document, also when the adoption
//    agency moves it: then it shows the selected option, or nothing.
// A change that selects nothing, or the arrival of a second selectedcontent,
// leaves the children of the others as they are. These are the trees
// Chromium builds (tree_cases/selectedcontent.dat) but for two the standard
// gives otherwise (tree_cases/chromium_deviations.dat): a select with size=0
// selects nothing by itself, and the clone is made at once when the adoption
// agency puts the selected option back.

#include <algorithm>
#include <vector>

#include "html/tree_builder.h"

namespace html {

namespace {

using T = Tag;

bool IsHtml(const Node* n, Tag tag) { return n->IsHtml(tag); }

bool HasAttribute(const Node* element, std::string_view key) {
  for (const Attribute& a : element->attributes) {
    if (a.prefix.empty() && a.key == key) return true;
  }
  return false;
}

// The parent of `n` as the DOM sees it: none for the children of a template,
// which are its template contents, a tree of their own.
Node* DomParent(const Node* n) {
  Node* p = n->parent;
  if (p == nullptr || p->kind != NodeKind::kElement || IsHtml(p, T::kTemplate)) return nullptr;
  return p;
}

// The next node after `n` in tree order under `root`, not entering `n`'s
// children when `skip_children` (nor ever a template's contents).
const Node* Next(const Node* root, const Node* n, bool skip_children) {
  if (!skip_children && n->first_child != nullptr && !IsHtml(n, T::kTemplate)) return n->first_child;
  while (n != root && n->next_sibling == nullptr) n = n->parent;
  return n == root ? nullptr : n->next_sibling;
}

// A select's display size: its size attribute read as a non-negative
// integer, else 4 with multiple and 1 without.
size_t DisplaySize(const Node* select) {
  const bool multiple = HasAttribute(select, "multiple");
  const size_t fallback = multiple ? 4 : 1;
  for (const Attribute& a : select->attributes) {
    if (!a.prefix.empty() || a.key != "size") continue;
    std::string_view v = a.value;
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\f' || v[i] == '\r')) ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    if (i == v.size() || v[i] < '0' || v[i] > '9') return fallback;
    size_t value = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
      value = std::min<size_t>(value * 10 + (v[i] - '0'), 1u << 31);
    if (negative && value != 0) return fallback;
    return value;
  }
  return fallback;
}

}  // namespace

// Whether `n` is in the document (not in a template's contents, nor in a
// subtree the adoption agency holds apart).
bool TreeBuilder::Connected(const Node* n) {
  size_t steps = 0;
  for (; n->parent != nullptr; n = n->parent) {
    ++steps;
    if (IsHtml(n->parent, T::kTemplate)) break;
  }
  return Spend(steps) && n->parent == nullptr && n->kind == NodeKind::kDocument;
}

bool TreeBuilder::Spend(size_t steps) {
  if (steps >= select_budget_) {
    select_budget_ = 0;
    select_steps_ = false;
    return false;
  }
  select_budget_ -= steps;
  return true;
}

TreeBuilder::OptionState& TreeBuilder::Option(const Node* option) {
  auto [it, added] = options_.try_emplace(option);
  if (added) it->second.selected = HasAttribute(option, "selected");
  return it->second;
}

void TreeBuilder::SetSelected(const Node* option, bool selected) {
  OptionState& state = Option(option);
  if (state.selected == selected) return;
  state.selected = selected;
  if (state.select != nullptr) selected_count_[state.select] += selected ? 1 : -1;
}

// The select an option belongs to, by the standard's walk up its ancestors.
Node* TreeBuilder::NearestAncestorSelect(const Node* option) {
  const Node* optgroup = nullptr;
  size_t steps = 0;
  Node* found = nullptr;
  for (Node* a = DomParent(option); a != nullptr; a = DomParent(a)) {
    ++steps;
    if (IsHtml(a, T::kDatalist) || IsHtml(a, T::kHr) || IsHtml(a, T::kOption)) break;
    if (IsHtml(a, T::kOptgroup)) {
      if (optgroup != nullptr) break;
      optgroup = a;
    }
    if (IsHtml(a, T::kSelect)) {
      found = a;
      break;
    }
  }
  Spend(steps);
  return found;
}

template <class Visit>
void TreeBuilder::ForEachOption(const Node* select, Visit visit) {
  // The list of options: option descendants in tree order, not looking into
  // a nested select, hr, option or datalist, nor into an optgroup within an
  // optgroup.
  size_t steps = 0;
  for (const Node* n = select->first_child; n != nullptr;) {
    ++steps;
    bool skip = IsHtml(n, T::kSelect) || IsHtml(n, T::kHr) || IsHtml(n, T::kOption) || IsHtml(n, T::kDatalist);
    if (IsHtml(n, T::kOption)) visit(n);
    if (IsHtml(n, T::kOptgroup)) {
      for (const Node* a = n->parent; a != select; a = a->parent, ++steps) skip = skip || IsHtml(a, T::kOptgroup);
    }
    n = Next(select, n, skip);
  }
  Spend(steps);
}

void TreeBuilder::SelectednessSetting(Node* select) {
  if (!select_steps_ || HasAttribute(select, "multiple")) return;
  const long count = selected_count_[select];
  if (count == 0 && DisplaySize(select) == 1) {
    const Node* first = nullptr;
    ForEachOption(select, [&](const Node* option) {
      const bool disabled = HasAttribute(option, "disabled") ||
                            (IsHtml(option->parent, T::kOptgroup) && HasAttribute(option->parent, "disabled"));
      if (first == nullptr && !disabled) first = option;
    });
    if (first == nullptr) return;
    SetSelected(first, true);
  } else if (count >= 2) {
    std::vector<const Node*> selected;
    ForEachOption(select, [&](const Node* option) {
      if (Option(option).selected) selected.push_back(option);
    });
    for (size_t i = 0; i + 1 < selected.size(); ++i) SetSelected(selected[i], false);
  } else {
    return;
  }
  // A change of selection shows in the selectedcontent elements of a select
  // in the document only; one in a template's contents is left as it is
  // until the parser closes the option.
  if (has_selectedcontent_ && Connected(select)) UpdateSelectedcontent(select);
}

// The option whose children the select's selectedcontent shows, if any.
const Node* TreeBuilder::FirstSelectedOption(const Node* select) {
  const Node* found = nullptr;
  ForEachOption(select, [&](const Node* option) {
    if (found == nullptr && Option(option).selected) found = option;
  });
  return found;
}

// Every selectedcontent of the select shows its selected option anew.
void TreeBuilder::UpdateSelectedcontent(const Node* select) {
  if (!has_selectedcontent_ || !select_steps_) return;
  std::vector<Node*> targets;
  size_t steps = 0;
  for (const Node* n = select->first_child; n != nullptr; n = Next(select, n, false)) {
    ++steps;
    if (IsHtml(n, T::kSelectedcontent)) targets.push_back(const_cast<Node*>(n));
  }
  if (targets.empty() || !Spend(steps)) return;
  const Node* option = FirstSelectedOption(select);
  if (option == nullptr) return;
  for (Node* target : targets) {
    if (SelectOfSelectedcontent(target) == select) ReplaceChildren(target, option);
  }
}

// Replaces the children of `target` with a clone of those of `option`, or
// with nothing when `option` is null.
void TreeBuilder::ReplaceChildren(Node* target, const Node* option) {
  if (replacing_ > kMaxReplaceDepth) return;
  ++replacing_;
  std::vector<Node*> clones;
  if (option != nullptr) {
    for (const Node* c = option->first_child; c != nullptr; c = c->next_sibling) clones.push_back(CloneTree(c));
  }
  while (target->first_child != nullptr && select_steps_) Remove(target->first_child);
  for (Node* clone : clones) {
    if (!select_steps_) break;
    Insert(target, clone, nullptr);
  }
  --replacing_;
}

// The nodes of a subtree the steps look at, in tree order.
std::vector<Node*> TreeBuilder::OptionsAndSelectedcontent(Node* root) {
  std::vector<Node*> found;
  size_t steps = 0;
  for (const Node* n = root; n != nullptr; n = Next(root, n, false)) {
    ++steps;
    if (IsHtml(n, T::kOption) || IsHtml(n, T::kSelectedcontent)) found.push_back(const_cast<Node*>(n));
  }
  Spend(steps);
  return found;
}

// Moves each option of `nodes` to the select it now belongs to, then runs
// the selectedness setting of each select one left or joined (once every
// count agrees with the tree).
void TreeBuilder::OptionsMoved(const std::vector<Node*>& nodes) {
  std::vector<Node*> changed;
  for (Node* node : nodes) {
    if (!IsHtml(node, T::kOption)) continue;
    OptionState& state = Option(node);
    Node* now = NearestAncestorSelect(node);
    if (now == state.select) continue;
    if (state.selected && state.select != nullptr) --selected_count_[state.select];
    if (state.selected && now != nullptr) ++selected_count_[now];
    changed.push_back(state.select);
    changed.push_back(now);
    state.select = now;
  }
  for (Node* select : changed) {
    if (select != nullptr) SelectednessSetting(select);
  }
}

void TreeBuilder::Inserted(Node* node) {
  if (!select_steps_) return;
  if (node->kind != NodeKind::kElement ||
      (node->first_child == nullptr && !IsHtml(node, T::kOption) && !IsHtml(node, T::kSelectedcontent))) {
    return;
  }
  const std::vector<Node*> nodes = OptionsAndSelectedcontent(node);
  // The insertion steps, then the post-connection steps.
  OptionsMoved(nodes);
  if (!has_selectedcontent_ || !Connected(node)) return;
  // The nodes found all lie outside template contents, as `node` does.
  for (Node* n : nodes) {
    if (!select_steps_) return;
    if (IsHtml(n, T::kSelectedcontent)) {
      SelectedcontentInserted(n);
    } else if (const OptionState& state = Option(n); state.select != nullptr && state.selected) {
      UpdateSelectedcontent(state.select);
    }
  }
}

// The select a selectedcontent shows the selected option of: its nearest
// select, unless it lies in an option, in another selectedcontent, or in a
// select within a select, or the select takes several options.
Node* TreeBuilder::SelectOfSelectedcontent(const Node* target) {
  Node* nearest = nullptr;
  bool disabled = false;
  size_t steps = 0;
  for (Node* a = DomParent(target); a != nullptr && !disabled; a = DomParent(a)) {
    ++steps;
    if (IsHtml(a, T::kSelect)) {
      disabled = nearest != nullptr;
      nearest = a;
    }
    disabled = disabled || IsHtml(a, T::kOption) || IsHtml(a, T::kSelectedcontent);
  }
  Spend(steps);
  if (disabled || nearest == nullptr || HasAttribute(nearest, "multiple")) return nullptr;
  return nearest;
}

// A selectedcontent put into the document shows its select's selected
// option at once (nothing when there is none).
void TreeBuilder::SelectedcontentInserted(Node* target) {
  if (Node* select = SelectOfSelectedcontent(target)) ReplaceChildren(target, FirstSelectedOption(select));
}

void TreeBuilder::Removed(Node* node) {
  if (!select_steps_ || node->kind != NodeKind::kElement) return;
  OptionsMoved(OptionsAndSelectedcontent(node));
}

void TreeBuilder::Remove(Node* node) {
  Node* old_parent = node->parent;
  if (old_parent == nullptr) return;
  Detach(node);
  if (select_steps_) Removed(node);
}

void TreeBuilder::Insert(Node* parent, Node* node, Node* before) {
  InsertBefore(parent, node, before);
  if (select_steps_) Inserted(node);
}

// When the parser closes the selected option of a select, its content is
// copied into the select's selectedcontent element.
void TreeBuilder::OptionPopped(const Node* option) {
  if (!select_steps_) return;
  const OptionState& state = Option(option);
  if (state.select == nullptr || !state.selected) return;
  UpdateSelectedcontent(state.select);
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

}  // namespace html
