// Cost of turning page text into our tree and back: html::Parse and
// pager::NodeString on a listing page of realistic size, and html::Parse on
// hostile markup at two sizes, whose time per byte must not grow with the
// size (the tree builder is linear in its input).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "html/html.h"
#include "pager/pager.h"

namespace {

// A listing page of about 50 KB: head matter, navigation, 100 entries with a
// link, a thumbnail and some text, inline data and a footer.
std::string ListingPage() {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Latest clips - page 2</title><link rel=\"stylesheet\" href=\"/static/site.css?v=31\">"
      "<style>.thumb{display:block;width:320px}.meta>span{color:#666}</style>"
      "<script>window.dataLayer = window.dataLayer || []; if (a < b && c > d) { run(); }</script>"
      "</head><body class=\"listing\"><header><nav><ul>"
      "<li><a href=\"/\">Home</a></li><li><a href=\"/latest/1\">Latest</a></li>"
      "<li><a href=\"/popular\">Popular</a></li><li><a href=\"/tags\">Tags</a></li></ul></nav>"
      "<form action=\"/search\"><input type=\"search\" name=\"q\" placeholder=\"Search &amp; find\"></form>"
      "</header>\n<main><h1>Latest clips</h1><ul class=\"clips\">\n";
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(1000 + i);
    page += "<li class=\"clip\" data-id=\"" + n + "\">\n  <a class=\"thumb\" href=\"/video/clip-" + n +
            "?ref=list&amp;p=2\"><img src=\"/t/" + n + ".jpg\" alt=\"Clip " + n +
            "\" width=\"320\" height=\"180\" loading=\"lazy\"></a>\n  <div class=\"meta\"><a href=\"/video/clip-" + n +
            "\" title=\"Fish &amp; Chips &#8212; part " + n + "\">Fish &amp; Chips, part " + n +
            "</a>\n  <span class=\"dur\">3:2" + std::to_string(i % 10) + "</span> <span class=\"views\">" +
            std::to_string(i * 37) + " views</span><br>\n  <p>A short description with <b>bold</b> and <i>italic" +
            "</i> words, and an <em>unclosed</p></div></li>\n";
  }
  page +=
      "</ul><div class=\"pager\"><a href=\"/latest/1\">&laquo; Prev</a> <a href=\"/latest/3\">Next &raquo;</a>"
      "</div></main><script type=\"application/json\" id=\"state\">{\"page\": 2, \"videoUri\": "
      "\"\\/media\\/a.mp4\", \"title\": \"Caf\\u00e9\"}</script><!-- rendered in 12 ms -->"
      "<footer><p>&copy; Clips</p></footer></body></html>\n";
  return page;
}

std::string NestedDivs(int depth) {
  std::string text;
  text.reserve(depth * 5 + 1);
  for (int i = 0; i < depth; ++i) text += "<div>";
  return text + "x";
}

void BM_Parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto doc = html::Parse(text);
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_NodeString(benchmark::State& state, const std::string& text) {
  auto doc = html::Parse(text);
  for (auto _ : state) {
    std::string written = pager::NodeString(doc->root());
    benchmark::DoNotOptimize(written.data());
  }
}

void BM_ParseAndWrite(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::string written = pager::NodeString(html::Parse(text)->root());
    benchmark::DoNotOptimize(written.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

const std::string& Page() {
  static const std::string page = ListingPage();
  return page;
}
const std::string& Nested10k() {
  static const std::string text = NestedDivs(10000);
  return text;
}
const std::string& Nested100k() {
  static const std::string text = NestedDivs(100000);
  return text;
}

// The tree's memory per input byte, in the counters of BM_Parse.
void BM_Parse_Memory(benchmark::State& state, const std::string& text) {
  auto shared = std::make_shared<const std::string>(text);
  size_t used = 0;
  size_t reserved = 0;
  for (auto _ : state) {
    auto doc = html::Parse(shared);
    used = doc->bytes_used();
    reserved = doc->bytes_reserved();
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
  state.counters["tree_bytes_per_input_byte"] = static_cast<double>(used) / text.size();
  state.counters["arena_bytes_per_input_byte"] = static_cast<double>(reserved) / text.size();
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  out.reserve(s.size() * times);
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Hostile markup, `n` units of it.
std::string Hostile(const std::string& kind, int n) {
  if (kind == "misnested") return Repeat("<b><i></b></i>", n);
  if (kind == "tables") return Repeat("<table><tr><td>", n) + Repeat("</table>", n);
  if (kind == "svg_stray_ends") return "<svg>" + Repeat("<g>", n) + Repeat("</x>", n);
  if (kind == "distinct_formatting") {
    std::string text;
    for (int i = 0; i < n; ++i) text += "<b id=" + std::to_string(i) + ">";
    return text + Repeat("</i>", n);
  }
  if (kind == "reopened_formatting") return "<div>" + Repeat("<font>", n) + "</div>" + Repeat("<p>x</p>", n);
  if (kind == "blocks_in_button") return "<p><button>" + Repeat("<div>", n);
  if (kind == "stray_end_tags") return Repeat("<span>", n) + Repeat("</x>", n);
  return "";
}

void BM_ParseHostile(benchmark::State& state, const std::string& kind) {
  const std::string text = Hostile(kind, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = html::Parse(text);
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

BENCHMARK_CAPTURE(BM_Parse, page_50k, Page())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Parse_Memory, page_50k, Page())->Unit(benchmark::kMicrosecond);
#define CLIPCOMB_HOSTILE(kind) \
  BENCHMARK_CAPTURE(BM_ParseHostile, kind, #kind)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)
CLIPCOMB_HOSTILE(misnested);
CLIPCOMB_HOSTILE(tables);
CLIPCOMB_HOSTILE(svg_stray_ends);
CLIPCOMB_HOSTILE(distinct_formatting);
CLIPCOMB_HOSTILE(reopened_formatting);
CLIPCOMB_HOSTILE(blocks_in_button);
CLIPCOMB_HOSTILE(stray_end_tags);
BENCHMARK_CAPTURE(BM_NodeString, page_50k, Page())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseAndWrite, page_50k, Page())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseAndWrite, nested_10k, Nested10k())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseAndWrite, nested_100k, Nested100k())->Unit(benchmark::kMillisecond);

}  // namespace
