#ifndef CLIPCOMB_LINK_SET_H_
#define CLIPCOMB_LINK_SET_H_

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

namespace clipcomb {

// LinkSet is a page's set of post links in discovery order: a link keeps the
// position of its first insertion, and inserting it again changes nothing.
// Sites list the newest posts first, so the order is the site's.
class LinkSet {
 public:
  LinkSet() = default;
  LinkSet(LinkSet&&) = default;
  LinkSet& operator=(LinkSet&&) = default;
  LinkSet(const LinkSet&) = delete;
  LinkSet& operator=(const LinkSet&) = delete;

  // Adds `link` at the end unless present; true when it was new.
  bool Insert(std::string link);
  bool Contains(std::string_view link) const { return index_.count(link) != 0; }
  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }

  auto begin() const { return order_.cbegin(); }
  auto end() const { return order_.cend(); }

 private:
  // A deque never moves its elements, so the index may view into them.
  std::deque<std::string> order_;
  std::unordered_set<std::string_view> index_;
};

}  // namespace clipcomb

#endif  // CLIPCOMB_LINK_SET_H_
