// The parser's speed: html::Parse on realistic post and listing pages, next
// to Gumbo on the same pages when Gumbo is installed, and on hostile shapes
// at two sizes ten times apart, where any step that is not linear shows as a
// time ratio well above ten (bench_main.cc prints the ratios). Also the
// serializer on the same pages.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "html/html.h"
#include "pager/node_string.h"
#include "parse_as_program.h"
#include "platform/platform.h"

#if CLIPCOMB_BENCH_GUMBO
#include "gumbo_walk.h"
#endif

namespace {

using Pages = std::vector<std::shared_ptr<const std::string>>;

// Adds the tree's size per input byte over `pages` to the counters: the
// arena's bytes handed out and reserved. Nothing when the Document does not
// report them (Gumbo's does not).
template <class Doc = html::Document>
void CountTreeBytes(const Pages& pages, benchmark::State& state) {
  if constexpr (requires(const Doc& doc) {
                  doc.bytes_used();
                  doc.bytes_reserved();
                }) {
    double used = 0, reserved = 0, input = 0;
    for (const auto& page : pages) {
      std::unique_ptr<Doc> doc = bench_parse::ParseAsProgram(page);
      used += static_cast<double>(doc->bytes_used());
      reserved += static_cast<double>(doc->bytes_reserved());
      input += static_cast<double>(page->size());
    }
    state.counters["tree_bytes_per_input_byte"] = used / input;
    state.counters["arena_bytes_per_input_byte"] = reserved / input;
  }
}

Pages Shared(std::vector<std::string> texts) {
  Pages pages;
  for (std::string& text : texts) pages.push_back(std::make_shared<const std::string>(std::move(text)));
  return pages;
}

const Pages& PostPages() {
  static const Pages pages = Shared(bench_pages::PostPages());
  return pages;
}

const Pages& ListingPage() {
  static const Pages pages = Shared({bench_pages::ListingPage()});
  return pages;
}

std::size_t TotalBytes(const Pages& pages) {
  std::size_t bytes = 0;
  for (const auto& page : pages) bytes += page->size();
  return bytes;
}

void BM_Parse(benchmark::State& state, const Pages& (*pages)()) {
  for (auto _ : state) {
    for (const auto& page : pages()) {
      auto doc = bench_parse::ParseAsProgram(page);
      benchmark::DoNotOptimize(doc.get());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes(pages())));
  CountTreeBytes(pages(), state);
}
BENCHMARK_CAPTURE(BM_Parse, post_pages, &PostPages)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Parse, listing_page, &ListingPage)->Unit(benchmark::kMicrosecond);

#if CLIPCOMB_BENCH_GUMBO
void BM_Gumbo(benchmark::State& state, const Pages& (*pages)()) {
  for (auto _ : state) {
    for (const auto& page : pages()) benchmark::DoNotOptimize(bench_gumbo::ParseAndWalk(*page));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes(pages())));
}
BENCHMARK_CAPTURE(BM_Gumbo, post_pages, &PostPages)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Gumbo, listing_page, &ListingPage)->Unit(benchmark::kMicrosecond);
#endif

void BM_NodeString(benchmark::State& state, const Pages& (*pages)()) {
  std::vector<std::unique_ptr<html::Document>> docs;
  for (const auto& page : pages()) docs.push_back(bench_parse::ParseAsProgram(page));
  for (auto _ : state) {
    for (const auto& doc : docs) {
      std::string written = pager::NodeString(doc->root());
      benchmark::DoNotOptimize(written.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes(pages())));
}
BENCHMARK_CAPTURE(BM_NodeString, post_pages, &PostPages)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NodeString, listing_page, &ListingPage)->Unit(benchmark::kMicrosecond);

void BM_ParseAndWrite(benchmark::State& state, const Pages& (*pages)()) {
  for (auto _ : state) {
    for (const auto& page : pages()) {
      std::string written = pager::NodeString(bench_parse::ParseAsProgram(page)->root());
      benchmark::DoNotOptimize(written.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes(pages())));
}
BENCHMARK_CAPTURE(BM_ParseAndWrite, post_pages, &PostPages)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseAndWrite, listing_page, &ListingPage)->Unit(benchmark::kMicrosecond);

// Hostile shapes. The argument is the shape's size; the text is built
// outside the timed loop. The allocator keeps all freed memory meanwhile, so
// that both sizes parse in memory recycled from the iteration before: with
// the program's setting a shape at 1x fits in what is kept and one at 10x
// may not, and the ratio would then weigh the kernel's fresh pages rather
// than the parser's work.
void BM_Hostile(benchmark::State& state, std::string (*make)(std::size_t)) {
  const auto text = std::make_shared<const std::string>(make(static_cast<std::size_t>(state.range(0))));
  platform::KeepFreedMemoryForReuse(SIZE_MAX);
  for (auto _ : state) {
    auto doc = bench_parse::ParseAsProgram(text);
    benchmark::DoNotOptimize(doc.get());
  }
  platform::KeepFreedMemoryForReuse();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

std::string NestedDivs(std::size_t n) { return bench_pages::Nested("<div>", n); }
std::string NestedBs(std::size_t n) { return bench_pages::Nested("<b>", n); }
std::string NestedSvgs(std::size_t n) { return bench_pages::Nested("<svg>", n); }
std::string PostPageMb(std::size_t mb) { return bench_pages::PostPage(7, mb << 20); }

// Shapes that walk the stack of open elements or the list of active
// formatting elements when a parser keeps no index of them.
std::string ClosedTables(std::size_t n) {
  return bench_pages::Repeat("<table><tr><td>", n) + bench_pages::Repeat("</table>", n);
}
std::string SvgStrayEnds(std::size_t n) {
  return "<svg>" + bench_pages::Repeat("<g>", n) + bench_pages::Repeat("</x>", n);
}
std::string ClosedDistinctFormatting(std::size_t n) {
  return bench_pages::UnclosedFormatting(n) + bench_pages::Repeat("</i>", n);
}
std::string ReopenedFormatting(std::size_t n) {
  return "<div>" + bench_pages::Repeat("<font>", n) + "</div>" + bench_pages::Repeat("<p>x</p>", n);
}
std::string BlocksInButton(std::size_t n) { return "<p><button>" + bench_pages::Repeat("<div>", n); }
std::string StrayEndTags(std::size_t n) { return bench_pages::Repeat("<span>", n) + bench_pages::Repeat("</x>", n); }
// Shapes that make a select's DOM steps walk its options or their
// ancestors again for each option.
std::string SelectedOptions(std::size_t n) {
  return "<select><button><selectedcontent></selectedcontent></button>" + bench_pages::Repeat("<option selected>x", n);
}
std::string DeepOptions(std::size_t n) {
  return "<select><selectedcontent></selectedcontent>" + bench_pages::Repeat("<div>", n) +
         bench_pages::Repeat("<option>x", n);
}

constexpr int64_t kMb = 1 << 20;

// Levels, attributes or repetitions: 10,000 and 100,000 (attributes 20,000
// and 200,000); text: 1 MB and 10 MB; a whole page: 2 MB and 20 MB.
BENCHMARK_CAPTURE(BM_Hostile, nested_div, &NestedDivs)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, nested_b, &NestedBs)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, nested_table, &bench_pages::NestedTables)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, nested_svg, &NestedSvgs)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, attributes, &bench_pages::ManyAttributes)
    ->Arg(20'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, misnested_b_i, &bench_pages::MisnestedBI)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, misnested_b_p, &bench_pages::MisnestedBP)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, unclosed_formatting, &bench_pages::UnclosedFormatting)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, unclosed_comment, &bench_pages::UnclosedComment)
    ->Arg(kMb)
    ->Arg(10 * kMb)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, unclosed_script, &bench_pages::UnclosedScript)
    ->Arg(kMb)
    ->Arg(10 * kMb)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, unclosed_textarea, &bench_pages::UnclosedTextarea)
    ->Arg(kMb)
    ->Arg(10 * kMb)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, page_mb, &PostPageMb)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, closed_tables, &ClosedTables)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, svg_stray_ends, &SvgStrayEnds)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, closed_distinct_formatting, &ClosedDistinctFormatting)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, reopened_formatting, &ReopenedFormatting)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, blocks_in_button, &BlocksInButton)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, stray_end_tags, &StrayEndTags)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, selected_options, &SelectedOptions)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, deep_options, &DeepOptions)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The serializer on a deep tree: it must not recurse.
void BM_ParseAndWriteNested(benchmark::State& state) {
  const auto text =
      std::make_shared<const std::string>(bench_pages::Nested("<div>", static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    std::string written = pager::NodeString(bench_parse::ParseAsProgram(text)->root());
    benchmark::DoNotOptimize(written.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}
BENCHMARK(BM_ParseAndWriteNested)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
