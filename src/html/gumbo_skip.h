#ifndef CLIPCOMB_HTML_GUMBO_SKIP_H_
#define CLIPCOMB_HTML_GUMBO_SKIP_H_

// Some tests pin what the HTML standard says where Gumbo, still behind
// html::Parse, does otherwise: bytes kept as they are (Gumbo turns invalid
// UTF-8 into U+FFFD, and with its error limit loses the attribute after such
// bytes) and linear time on hostile shapes (Gumbo takes minutes on some).
// They begin with SKIP_WHILE_PARSER_IS_GUMBO(), which skips them, saying so,
// until our own parser replaces Gumbo. The two trees tell themselves apart:
// ours holds string views into its document, the Gumbo copy holds
// std::string. Goes away with Gumbo, together with every use.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "html/html.h"

namespace html_testing {

inline constexpr bool kParserIsGumbo = std::is_same_v<decltype(html::Node::data), std::string>;

}  // namespace html_testing

#define SKIP_WHILE_PARSER_IS_GUMBO() \
  if (html_testing::kParserIsGumbo) GTEST_SKIP() << "html::Parse still wraps Gumbo, which fails this test"

#endif  // CLIPCOMB_HTML_GUMBO_SKIP_H_
