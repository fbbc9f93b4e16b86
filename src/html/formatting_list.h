#ifndef CLIPCOMB_HTML_FORMATTING_LIST_H_
#define CLIPCOMB_HTML_FORMATTING_LIST_H_

// FormattingList is the tree builder's list of active formatting elements
// with its markers. It is a linked list, with indexes that keep every step
// cheap however long the list grows: the newest entry of each tag (the
// adoption agency's and the <a> rule's question), and the entries equal to a
// new one (Noah's Ark, which keeps three) found by a hash of tag and
// attributes. An element knows its own entry (FormattingNode), so finding it
// costs no lookup. Noah's Ark for a pushed element waits until the list is
// next used (its table slot is fetched from memory meanwhile); until then the
// element is the last entry, and `last()` and `element()` answer as if it had
// run. Entries are handles (ints) that stay valid until removed.
// Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "html/group_index.h"
#include "html/node.h"
#include "html/tag.h"

namespace html {

// An HTML element of a tag that goes into the list (a, b, nobr...): a Node
// with room for its entry. The tree builder creates every such element as
// one; the list takes no other.
struct FormattingNode : Node {
  int formatting_entry = -1;
};

class FormattingList {
 public:
  static constexpr int kNoEntry = -1;

  FormattingList() = default;
  FormattingList(const FormattingList&) = delete;
  FormattingList& operator=(const FormattingList&) = delete;

  // Whether elements of this namespace and tag go into the list, and so
  // must be created as FormattingNodes.
  static bool Takes(Namespace ns, Tag tag);

  bool empty() const { return tail_ == kNoEntry; }

  void PushMarker();
  // Adds `element` at the end, first dropping the earliest of three equal
  // elements after the last marker.
  void Push(Node* element);
  // Removes entries from the end up to and including the last marker.
  void ClearToLastMarker();

  // The newest element with this tag after the last marker, or null.
  Node* LastWithTag(Tag tag);
  static bool Contains(const Node* element) { return (element->build_state_ & kInList) != 0; }
  void Remove(const Node* element);
  // Puts `element` (of the same tag and attributes) in the entry of `old`.
  void Replace(const Node* old, Node* element);
  // Adds `element` right after the entry of `existing`. `element` must be the
  // newest with its tag, as the adoption agency's new element is.
  void InsertAfter(const Node* existing, Node* element);

  // Walking the list: the last entry, the entries around one, an entry's
  // element (null for a marker), and putting another element of the same
  // tag and attributes in an entry.
  int last() const { return tail_; }
  int previous(int entry) {
    Settle();
    return entries_[static_cast<size_t>(entry)].previous;
  }
  int next(int entry) {
    Settle();
    return entries_[static_cast<size_t>(entry)].next;
  }
  Node* element(int entry) const { return entries_[static_cast<size_t>(entry)].element; }
  void Set(int entry, Node* element);

 private:
  static constexpr uint32_t kInList = 0x80000000;
  static constexpr int kNotInGroup = -2;  // an entry's previous_in_group before it joins

  struct Entry {
    Node* element = nullptr;  // null for a marker
    int previous = kNoEntry;
    int next = kNoEntry;
    int previous_same_tag = kNoEntry;
    int next_same_tag = kNoEntry;
    int previous_in_group = kNotInGroup;
    int next_in_group = kNoEntry;
    uint64_t key = 0;      // hash of tag and attributes
    uint64_t segment = 0;  // the marker it follows (0: none)
  };

  static uint64_t KeyOf(const Node* element);
  int NewEntry();
  void Link(int entry, int after);  // into the list, after `after` (kNoEntry: at the front)
  // Links a new entry for `element`; it joins its group in JoinGroup.
  int Add(Node* element, int after, uint64_t key, uint64_t segment);
  // Runs Noah's Ark for the pushed element, if one waits.
  void Settle() {
    if (pending_ != kNoEntry) SettlePending();
  }
  void SettlePending();
  void Unlink(int entry);
  void Free(int entry);
  // The Noah's Ark groups: entries with one key after one marker, chained
  // in list order; the index holds the newest of each.
  static uint64_t GroupOf(uint64_t key, uint64_t segment) { return key ^ (segment * 0x9E3779B97F4A7C15ull); }
  uint64_t GroupOf(int entry) const {
    const Entry& e = entries_[static_cast<size_t>(entry)];
    return GroupOf(e.key, e.segment);
  }
  int* NewestInGroup(uint64_t group) {
    return groups_.Find(group, [this](int entry) { return GroupOf(entry); });
  }
  void JoinGroup(int entry);
  void LeaveGroup(int entry);
  void RebuildGroups();

  // Elements in the list are FormattingNodes (checked when they join).
  static int& EntryOf(const Node* element) {
    return static_cast<FormattingNode*>(const_cast<Node*>(element))->formatting_entry;
  }

  std::vector<Entry> entries_;
  std::vector<int> free_;
  int head_ = kNoEntry;
  int tail_ = kNoEntry;
  uint64_t segment_ = 0;  // the current one
  uint64_t next_segment_ = 1;
  std::vector<uint64_t> segments_;  // of the markers in the list, oldest first
  std::vector<int> last_of_tag_ = std::vector<int>(static_cast<size_t>(Tag::kCount), kNoEntry);
  GroupIndex groups_;
  int pending_ = kNoEntry;  // pushed, not yet in its group
};

}  // namespace html

#endif  // CLIPCOMB_HTML_FORMATTING_LIST_H_
