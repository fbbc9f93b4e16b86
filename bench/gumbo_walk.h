#ifndef CLIPCOMB_BENCH_GUMBO_WALK_H_
#define CLIPCOMB_BENCH_GUMBO_WALK_H_

// The benchmarks' yardstick: Gumbo parsing a text and the caller walking the
// tree it gives, so that the work matches our html::Parse, whose tree is
// walked the same way. Compiled only when Gumbo is installed
// (CLIPCOMB_BENCH_GUMBO); nothing outside bench/ uses it.

#include <cstddef>
#include <string_view>

namespace bench_gumbo {

// Parses `text` with Gumbo's own allocator and without collecting parse
// errors (our parser collects none), visits every node, attribute and text,
// and frees the output. Returns a sum of what it saw, for DoNotOptimize.
// Gumbo frees its tree recursively: keep `text` to realistic pages.
std::size_t ParseAndWalk(std::string_view text);

}  // namespace bench_gumbo

#endif  // CLIPCOMB_BENCH_GUMBO_WALK_H_
