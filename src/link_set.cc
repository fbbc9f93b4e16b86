#include "link_set.h"

#include <utility>

namespace clipcomb {

bool LinkSet::Insert(std::string link) {
  if (Contains(link)) return false;
  const std::string& stored = order_.emplace_back(std::move(link));
  index_.insert(stored);
  return true;
}

}  // namespace clipcomb
