#ifndef CLIPCOMB_HTML_HTML_H_
#define CLIPCOMB_HTML_HTML_H_

// The HTML parser and its tree, in one include: Node (node.h), Document
// (document.h) and the Parse functions (parse.h).

#include "html/document.h"  // IWYU pragma: export
#include "html/node.h"      // IWYU pragma: export
#include "html/parse.h"     // IWYU pragma: export

#endif  // CLIPCOMB_HTML_HTML_H_
