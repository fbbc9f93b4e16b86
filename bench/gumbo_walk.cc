/*
 * Parses a text into a Gumbo tree and visits it with an explicit stack rather than by recursion,
 * so a deep tree grows the vector, not the call stack. What each node holds is added to one sum,
 * which makes the walk really read the tree.
 */
#include "gumbo_walk.h"

#include <gumbo.h>

#include <vector>

namespace bench_gumbo {

std::size_t ParseAndWalk(std::string_view text) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
  std::size_t seen = 0;
  std::vector<const GumboNode*> pending = {output->document};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    const GumboVector* children = nullptr;
    switch (node->type) {
      case GUMBO_NODE_DOCUMENT:
        children = &node->v.document.children;
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = node->v.element;
        seen += element.tag + element.original_tag.length;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
          const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
          seen += attribute->original_name.length + attribute->original_value.length + (attribute->value[0] != 0);
        }
        children = &element.children;
        break;
      }
      // Text, comment, CDATA and whitespace nodes all keep their content in v.text.
      default:
        seen += node->v.text.original_text.length + (node->v.text.text[0] != 0);
        break;
    }
    if (children == nullptr) continue;
    // Pushed last to first, so that the first child is popped next and nodes come in document
    // order.
    for (unsigned i = children->length; i-- > 0;) pending.push_back(static_cast<const GumboNode*>(children->data[i]));
  }
  gumbo_destroy_output(&options, output);
  return seen;
}

}  // namespace bench_gumbo
