#include "html/formatting_list.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>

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
  uint64_t tail = 0;
  if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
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
  const int entry = NewEntry();
  segments_.push_back(segment_ = next_segment_++);
  entries_[static_cast<size_t>(entry)].segment = segment_;
  Link(entry, tail_);
}

void FormattingList::Add(Node* element, int after, uint64_t key, uint64_t segment) {
  const int entry = NewEntry();
  Entry& e = entries_[static_cast<size_t>(entry)];
  e.element = element;
  e.key = key;
  e.segment = segment;
  // The newest with its tag: the end of its tag's chain.
  const size_t tag = static_cast<size_t>(element->tag);
  e.previous_same_tag = last_of_tag_[tag];
  if (e.previous_same_tag != kNoEntry) entries_[static_cast<size_t>(e.previous_same_tag)].next_same_tag = entry;
  last_of_tag_[tag] = entry;
  int& newest = groups_.FindOrAdd(GroupOf(key, segment), kNoEntry);
  e.previous_in_group = newest;
  if (newest != kNoEntry) entries_[static_cast<size_t>(newest)].next_in_group = entry;
  newest = entry;
  Link(entry, after);
  entry_of_.FindOrAdd(AddressOf(element), entry) = entry;
  element->build_state_ |= kInList;
}

void FormattingList::Push(Node* element) {
  const uint64_t key = KeyOf(element);
  // Noah's Ark: at most three equal elements after the last marker. The
  // group holds them (and, rarely, others with the same hash).
  int equal = 0;
  int third = kNoEntry;
  const int* newest = groups_.Find(GroupOf(key, segment_));
  for (int id = newest == nullptr ? kNoEntry : *newest; id != kNoEntry && equal < 3;
       id = entries_[static_cast<size_t>(id)].previous_in_group) {
    const Entry& e = entries_[static_cast<size_t>(id)];
    if (e.segment == segment_ && e.key == key && e.element->tag == element->tag && e.element->ns == element->ns &&
        e.element->name == element->name && SameAttributes(e.element->attributes, element->attributes)) {
      if (++equal == 3) third = id;
    }
  }
  if (equal >= 3) Remove(entries_[static_cast<size_t>(third)].element);
  Add(element, tail_, key, segment_);
}

void FormattingList::InsertAfter(const Node* existing, Node* element) {
  const int after = *entry_of_.Find(AddressOf(existing));
  Add(element, after, KeyOf(element), entries_[static_cast<size_t>(after)].segment);
}

void FormattingList::LeaveGroup(int entry) {
  const Entry& e = entries_[static_cast<size_t>(entry)];
  if (e.previous_in_group != kNoEntry) {
    entries_[static_cast<size_t>(e.previous_in_group)].next_in_group = e.next_in_group;
  }
  if (e.next_in_group != kNoEntry) {
    entries_[static_cast<size_t>(e.next_in_group)].previous_in_group = e.previous_in_group;
    return;
  }
  // The newest of its group.
  if (e.previous_in_group == kNoEntry) {
    groups_.Erase(GroupOf(e.key, e.segment));
  } else {
    *groups_.Find(GroupOf(e.key, e.segment)) = e.previous_in_group;
  }
}

void FormattingList::Remove(const Node* element) {
  const int* found = entry_of_.Find(AddressOf(element));
  if (found == nullptr) return;
  const int entry = *found;
  entry_of_.Erase(AddressOf(element));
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

Node* FormattingList::LastWithTag(Tag tag) const {
  const int entry = last_of_tag_[static_cast<size_t>(tag)];
  if (entry == kNoEntry) return nullptr;
  const Entry& e = entries_[static_cast<size_t>(entry)];
  return e.segment == segment_ ? e.element : nullptr;
}

void FormattingList::Set(int entry, Node* element) {
  Entry& e = entries_[static_cast<size_t>(entry)];
  entry_of_.Erase(AddressOf(e.element));
  e.element->build_state_ &= ~kInList;
  e.element = element;
  entry_of_.FindOrAdd(AddressOf(element), entry) = entry;
  element->build_state_ |= kInList;
}

void FormattingList::Replace(const Node* old, Node* element) { Set(*entry_of_.Find(AddressOf(old)), element); }

}  // namespace html
