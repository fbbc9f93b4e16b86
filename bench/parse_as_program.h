#ifndef CLIPCOMB_BENCH_PARSE_AS_PROGRAM_H_
#define CLIPCOMB_BENCH_PARSE_AS_PROGRAM_H_

// Parses a page the way the program does, so that what the benchmarks and
// the memory tool measure is what a run costs: our parser takes the
// downloaded body as a shared string and points into it; Gumbo's html::Parse
// takes a view and copies. The overload decides at compile time.

#include <memory>
#include <string>

#include "html/html.h"

namespace bench_parse {

template <class Text = std::string>
std::unique_ptr<html::Document> ParseAsProgram(const std::shared_ptr<const Text>& page) {
  if constexpr (requires { html::Parse(page); }) {
    return html::Parse(page);
  } else {
    return html::Parse(*page);
  }
}

}  // namespace bench_parse

#endif  // CLIPCOMB_BENCH_PARSE_AS_PROGRAM_H_
