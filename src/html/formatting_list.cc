#include "html/formatting_list.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>
#include <tuple>

#include "html/element_kinds.h"

namespace html {
namespace {

uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Names and values are short: eight bytes at a time, inline, costs less
// than a call into the library's hash for every attribute of every
// formatting element.
uint64_t Hash(std::string_view s) {
  uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    h = Mix(h ^ word);
  }
  // The last 1-7 bytes in whole loads (two overlapping halves, or three
  // bytes that cover a short rest): a copy of a variable length into a word
  // would cost a call and a stalled read of the word.
  const size_t rest = s.size() - i;
  const char* p = s.data() + i;
  uint64_t tail = 0;
  if (rest >= 4) {
    uint32_t first;
    uint32_t last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + rest - 4, 4);
    tail = (static_cast<uint64_t>(first) << 32) | last;
  } else if (rest > 0) {
    tail = (static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
           (static_cast<uint64_t>(static_cast<unsigned char>(p[rest / 2])) << 8) |
           static_cast<unsigned char>(p[rest - 1]);
  }
  return Mix(h ^ tail);
}

// Whether two elements have the same attributes, in any order.
bool SameAttributes(const AttributeList& a, const AttributeList& b) {
  if (a.size() != b.size()) return false;
  auto same = [](const Attribute& x, const Attribute& y) {
    return x.prefix == y.prefix && x.key == y.key && x.value == y.value;
  };
  bool in_order = true;
  for (size_t i = 0; i < a.size() && in_order; ++i) in_order = same(a[i], b[i]);
  if (in_order) return true;
  // Another order: compare sorted copies (names are unique within an element).
  auto by_name = [](const Attribute& x, const Attribute& y) {
    return std::tie(x.prefix, x.key) < std::tie(y.prefix, y.key);
  };
  std::vector<Attribute> sa(a.begin(), a.end());
  std::vector<Attribute> sb(b.begin(), b.end());
  std::sort(sa.begin(), sa.end(), by_name);
  std::sort(sb.begin(), sb.end(), by_name);
  return std::equal(sa.begin(), sa.end(), sb.begin(), same);
}

}  // namespace

bool FormattingList::Takes(Namespace ns, Tag tag) {
  return ns == Namespace::kHtml && kinds::Has(tag, kinds::kFormatting);
}

uint64_t FormattingList::KeyOf(const Node* element) {
  // A sum, so that the order of the attributes does not matter.
  uint64_t key = Mix(static_cast<uint64_t>(element->tag) + 1);
  for (const Attribute& a : element->attributes) {
    key += Mix(Hash(a.prefix) ^ (Hash(a.key) * 3) ^ (Hash(a.value) * 7));
  }
  return key;
}

int FormattingList::NewEntry() {
  if (!free_.empty()) {
    const int entry = free_.back();
    free_.pop_back();
    entries_[static_cast<size_t>(entry)] = Entry();
    return entry;
  }
  entries_.emplace_back();
  return static_cast<int>(entries_.size() - 1);
}

void FormattingList::Free(int entry) { free_.push_back(entry); }

void FormattingList::Link(int entry, int after) {
  Entry& e = entries_[static_cast<size_t>(entry)];
  e.previous = after;
  e.next = after == kNoEntry ? head_ : entries_[static_cast<size_t>(after)].next;
  if (e.next != kNoEntry) {
    entries_[static_cast<size_t>(e.next)].previous = entry;
  } else {
    tail_ = entry;
  }
  if (after != kNoEntry) {
    entries_[static_cast<size_t>(after)].next = entry;
  } else {
    head_ = entry;
  }
}

void FormattingList::Unlink(int entry) {
  Entry& e = entries_[static_cast<size_t>(entry)];
  if (e.previous != kNoEntry) {
    entries_[static_cast<size_t>(e.previous)].next = e.next;
  } else {
    head_ = e.next;
  }
  if (e.next != kNoEntry) {
    entries_[static_cast<size_t>(e.next)].previous = e.previous;
  } else {
    tail_ = e.previous;
  }
}

void FormattingList::PushMarker() {
  Settle();
  const int entry = NewEntry();
  segments_.push_back(segment_ = next_segment_++);
  entries_[static_cast<size_t>(entry)].segment = segment_;
  Link(entry, tail_);
}

int FormattingList::Add(Node* element, int after, uint64_t key, uint64_t segment) {
  const int entry = NewEntry();
  Entry& e = entries_[static_cast<size_t>(entry)];
  assert(Takes(element->ns, element->tag));
  e.element = element;
  e.key = key;
  e.segment = segment;
  // The newest with its tag: the end of its tag's chain.
  const size_t tag = static_cast<size_t>(element->tag);
  e.previous_same_tag = last_of_tag_[tag];
  if (e.previous_same_tag != kNoEntry) entries_[static_cast<size_t>(e.previous_same_tag)].next_same_tag = entry;
  last_of_tag_[tag] = entry;
  Link(entry, after);
  EntryOf(element) = entry;
  element->build_state_ |= kInList;
  return entry;
}

void FormattingList::JoinGroup(int entry) {
  const uint64_t group = GroupOf(entry);
  int* newest = NewestInGroup(group);
  if (newest == nullptr) {
    if (groups_.Full()) RebuildGroups();
    newest = &groups_.Add(group);
    *newest = kNoEntry;
  }
  Entry& e = entries_[static_cast<size_t>(entry)];
  e.previous_in_group = *newest;
  if (*newest != kNoEntry) entries_[static_cast<size_t>(*newest)].next_in_group = entry;
  *newest = entry;
}

void FormattingList::RebuildGroups() {
  groups_.Reset(groups_.count());
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.previous_in_group != kNotInGroup && e.next_in_group == kNoEntry) {
      groups_.Add(GroupOf(e.key, e.segment)) = static_cast<int>(i);
    }
  }
}

void FormattingList::Push(Node* element) {
  Settle();
  const uint64_t key = KeyOf(element);
  pending_ = Add(element, tail_, key, segment_);
  // When the list is next used, the group is likely in the cache by then.
  groups_.Prefetch(GroupOf(key, segment_));
}

void FormattingList::SettlePending() {
  const int entry = pending_;
  pending_ = kNoEntry;
  // Noah's Ark: at most three equal elements after the last marker. The
  // group holds them (and, rarely, others with the same hash); the new entry
  // has not joined it yet, and nothing has changed since it was pushed.
  const Entry& pushed = entries_[static_cast<size_t>(entry)];
  const Node* element = pushed.element;
  int equal = 0;
  int third = kNoEntry;
  const int* newest = NewestInGroup(GroupOf(entry));
  for (int id = newest == nullptr ? kNoEntry : *newest; id != kNoEntry && equal < 3;
       id = entries_[static_cast<size_t>(id)].previous_in_group) {
    const Entry& e = entries_[static_cast<size_t>(id)];
    if (e.segment == pushed.segment && e.key == pushed.key && e.element->tag == element->tag &&
        e.element->ns == element->ns && e.element->name == element->name &&
        SameAttributes(e.element->attributes, element->attributes)) {
      if (++equal == 3) third = id;
    }
  }
  if (equal >= 3) Remove(entries_[static_cast<size_t>(third)].element);
  JoinGroup(entry);
}

void FormattingList::InsertAfter(const Node* existing, Node* element) {
  Settle();
  const int after = EntryOf(existing);
  JoinGroup(Add(element, after, KeyOf(element), entries_[static_cast<size_t>(after)].segment));
}

void FormattingList::LeaveGroup(int entry) {
  Entry& e = entries_[static_cast<size_t>(entry)];
  const int previous = e.previous_in_group;
  const int next = e.next_in_group;
  if (previous != kNoEntry) entries_[static_cast<size_t>(previous)].next_in_group = next;
  if (next != kNoEntry) {
    entries_[static_cast<size_t>(next)].previous_in_group = previous;
  } else if (previous == kNoEntry) {
    // The last of its group (found in the index while it still is).
    groups_.Erase(GroupOf(entry), [this](int other) { return GroupOf(other); });
  } else {
    *NewestInGroup(GroupOf(entry)) = previous;
  }
  e.previous_in_group = kNotInGroup;
  e.next_in_group = kNoEntry;
}

void FormattingList::Remove(const Node* element) {
  Settle();
  if (!Contains(element)) return;
  const int entry = EntryOf(element);
  Entry& e = entries_[static_cast<size_t>(entry)];
  e.element->build_state_ &= ~kInList;
  LeaveGroup(entry);
  const size_t tag = static_cast<size_t>(e.element->tag);
  if (e.previous_same_tag != kNoEntry) {
    entries_[static_cast<size_t>(e.previous_same_tag)].next_same_tag = e.next_same_tag;
  }
  if (e.next_same_tag != kNoEntry) {
    entries_[static_cast<size_t>(e.next_same_tag)].previous_same_tag = e.previous_same_tag;
  } else {
    last_of_tag_[tag] = e.previous_same_tag;
  }
  Unlink(entry);
  Free(entry);
}

void FormattingList::ClearToLastMarker() {
  Settle();
  while (tail_ != kNoEntry) {
    const int entry = tail_;
    Node* element = entries_[static_cast<size_t>(entry)].element;
    if (element != nullptr) {
      Remove(element);
      continue;
    }
    Unlink(entry);
    Free(entry);
    segments_.pop_back();
    segment_ = segments_.empty() ? 0 : segments_.back();
    return;
  }
}

Node* FormattingList::LastWithTag(Tag tag) {
  Settle();
  const int entry = last_of_tag_[static_cast<size_t>(tag)];
  if (entry == kNoEntry) return nullptr;
  const Entry& e = entries_[static_cast<size_t>(entry)];
  return e.segment == segment_ ? e.element : nullptr;
}

void FormattingList::Set(int entry, Node* element) {
  Settle();
  Entry& e = entries_[static_cast<size_t>(entry)];
  assert(Takes(element->ns, element->tag));
  e.element->build_state_ &= ~kInList;
  e.element = element;
  EntryOf(element) = entry;
  element->build_state_ |= kInList;
}

void FormattingList::Replace(const Node* old, Node* element) { Set(EntryOf(old), element); }

}  // namespace html
