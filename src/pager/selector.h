// Placeholder until the selector engine lands.
#include "pager/html.h"
#include "pager/status.h"
#include <vector>
namespace css {
// Matches nothing: Compile reports success without reading its text or touching the selector, and
// both lookups come back empty for any node.
class Selector {
 public:
  static pager::Status Compile(std::string_view, Selector*) { return pager::Status::OK(); }
  std::vector<const html::Node*> MatchAll(const html::Node&) const { return {}; }
  const html::Node* MatchFirst(const html::Node&) const { return nullptr; }
};
}
