// Costs of the CSS selector engine: compiling, and searching a realistic
// listing page and a hostile, deeply nested one.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "css/selector.h"
#include "html/html.h"

namespace {

css::Selector CompileOrDie(std::string_view text) {
  css::Selector selector;
  if (!css::Selector::Compile(text, &selector).ok()) std::abort();
  return selector;
}

// A listing page shaped like the crawled site's: a head full of meta tags,
// navigation, `entries` entries with a thumbnail link, a title link, an
// author link, a description and tags, then a footer: about 50 KB for 40
// entries.
std::string ListingPage(int entries) {
  std::string page =
      "<!DOCTYPE html><html lang=en><head><meta charset=utf-8>"
      "<meta name=viewport content='width=device-width, initial-scale=1'>"
      "<title>Latest clips - page 2</title>"
      "<meta name=Description content='Not this one'>"
      "<meta name=description content='The newest clips, fresh every hour.'>"
      "<meta property=og:title content='Latest clips'><meta property=og:type content=website>"
      "<meta property=og:image content='https://cdn.clips.example/og/latest.jpg'>"
      "<meta property=og:url content='https://clips.example/latest/2'>"
      "<link rel=stylesheet href=/static/site.css><link rel=icon href=/favicon.ico>"
      "<script>window.dataLayer = window.dataLayer || []; function track(e) { dataLayer.push(e); }</script>"
      "</head><body class='page listing'><header class=Site-header><nav><ul>";
  for (int i = 0; i < 20; ++i) {
    page +=
        "<li class=Nav-item><a href='/category/" + std::to_string(i) + "'>Category " + std::to_string(i) + "</a></li>";
  }
  page += "</ul></nav></header><main id=content><h1>Latest clips</h1><div class=Timestream-items>";
  for (int i = 0; i < entries; ++i) {
    std::string id = std::to_string(734100 + i);
    std::string slug = "/video/" + id + "/a-fairly-long-clip-title-number-" + std::to_string(i);
    page += "<div class=Timestream-item data-id=" + id +
            ">"
            "<a class=Timestream-thumb href='" +
            slug + "'><img src='https://cdn.clips.example/thumbs/" + id +
            ".jpg' alt='A fairly long clip title number " + std::to_string(i) +
            "' width=320 height=180 loading=lazy><span class=Duration>12:34</span></a>"
            "<div class=Timestream-meta><h3 class=Timestream-title><a href='" +
            slug + "' title='A fairly long clip title number " + std::to_string(i) +
            "'>A fairly long clip title number " + std::to_string(i) +
            "</a></h3><div class=Timestream-info><a class=Author href='/user/uploader" + std::to_string(i % 7) +
            "'>uploader" + std::to_string(i % 7) +
            "</a> <span class=Views>12,345 views</span> <time datetime='2024-05-0" + std::to_string(1 + i % 9) +
            "T10:00:00Z'>3 days ago</time></div>"
            "<p class=Timestream-description>A short description of the clip as the uploader wrote it, "
            "often repeating the title, a few keywords, a link to a channel and a request to subscribe "
            "and comment; long enough to make the page weigh what the real one does, give or take "
            "a hundred bytes.</p><ul class=Tags>"
            "<li><a href=/tag/funny>funny</a></li><li><a href=/tag/animals>animals</a></li>"
            "<li><a href=/tag/short>short</a></li></ul></div></div>\n";
  }
  page += "</div><nav class=Pager><a href=/latest/1 rel=prev>Previous</a>";
  for (int i = 1; i <= 30; ++i) page += " <a href='/latest/" + std::to_string(i) + "'>" + std::to_string(i) + "</a>";
  page += " <a href=/latest/3 rel=next>Next</a></nav></main><footer><p>About, terms, privacy and contact.</p>";
  page += "<script>document.querySelectorAll('.Timestream-item').forEach(function (e) { track(e); });</script>";
  page += "</footer></body></html>";
  return page;
}

// `depth` nested divs, each holding an `a` before the next div. The class is
// on every div, or only on the outermost one: the worst case for matching
// right to left, as every `a` then has to look all the way up.
std::unique_ptr<html::Document> DeepDocument(int depth, bool class_on_every_div) {
  std::string text;
  for (int i = 0; i < depth; ++i) {
    text += i == 0 || class_on_every_div ? "<div class=Timestream-item>" : "<div>";
    text += "<a href=#></a>";
  }
  return html::Parse(text);
}

void BM_Compile(benchmark::State& state, const char* text) {
  for (auto _ : state) {
    css::Selector selector;
    benchmark::DoNotOptimize(css::Selector::Compile(text, &selector).ok());
  }
}
BENCHMARK_CAPTURE(BM_Compile, entry_links, ".Timestream-item a");
BENCHMARK_CAPTURE(BM_Compile, meta_description, "meta[name=\"description\"]");
BENCHMARK_CAPTURE(BM_Compile, long_list,
                  "meta[name=\"description\"], meta[property='og:image'], .Timestream-item > "
                  "a.Timestream-thumb[href^=\"/video/\"] img, #content ~ footer p, ul.Tags li + li a");

void BM_MatchAll_ListingPage(benchmark::State& state) {
  std::string page = ListingPage(40);
  auto doc = html::Parse(page);
  css::Selector selector = CompileOrDie(".Timestream-item a");
  size_t matches = 0;
  for (auto _ : state) {
    auto found = selector.MatchAll(doc->root());
    matches = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["page_bytes"] = static_cast<double>(page.size());
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_MatchAll_ListingPage);

void BM_MatchFirst_MetaDescription(benchmark::State& state) {
  auto doc = html::Parse(ListingPage(40));
  css::Selector selector = CompileOrDie("meta[name=\"description\"]");
  for (auto _ : state) benchmark::DoNotOptimize(selector.MatchFirst(doc->root()));
}
BENCHMARK(BM_MatchFirst_MetaDescription);

// The same search on the listing page with a selector the walk cannot carry
// down (a child combinator), for comparison.
void BM_MatchAll_ListingPage_Child(benchmark::State& state) {
  auto doc = html::Parse(ListingPage(40));
  css::Selector selector = CompileOrDie(".Timestream-item > a");
  for (auto _ : state) benchmark::DoNotOptimize(selector.MatchAll(doc->root()).size());
}
BENCHMARK(BM_MatchAll_ListingPage_Child);

// Arg 0: depth; arg 1: whether every div has the class.
void BM_MatchAll_Deep(benchmark::State& state) {
  auto doc = DeepDocument(static_cast<int>(state.range(0)), state.range(1) != 0);
  css::Selector selector = CompileOrDie(".Timestream-item a");
  for (auto _ : state) benchmark::DoNotOptimize(selector.MatchAll(doc->root()).size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MatchAll_Deep)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

void BM_MatchAll_Deep_Child(benchmark::State& state) {
  auto doc = DeepDocument(static_cast<int>(state.range(0)), false);
  css::Selector selector = CompileOrDie("div > a");
  for (auto _ : state) benchmark::DoNotOptimize(selector.MatchAll(doc->root()).size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MatchAll_Deep_Child)->Arg(100000)->Unit(benchmark::kMillisecond);

// Matches() on every `a`, i.e. right to left with no state carried: shows
// what the walk saves (quadratic in the depth).
void BM_MatchesEachLink_Deep(benchmark::State& state) {
  auto doc = DeepDocument(static_cast<int>(state.range(0)), false);
  css::Selector selector = CompileOrDie(".Timestream-item a");
  css::Selector links = CompileOrDie("a");
  auto all_links = links.MatchAll(doc->root());
  for (auto _ : state) {
    size_t matches = 0;
    for (const html::Node* link : all_links) matches += selector.Matches(*link) ? 1 : 0;
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MatchesEachLink_Deep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A descendant combinator left of a child combinator, with no ancestor
// meeting it: matched right to left, each `a` would look all the way up for
// `.missing` (quadratic); the walk carries it down (linear).
void BM_MatchAll_Deep_Mixed(benchmark::State& state) {
  auto doc = DeepDocument(static_cast<int>(state.range(0)), false);
  css::Selector selector = CompileOrDie(".missing div > a");
  for (auto _ : state) benchmark::DoNotOptimize(selector.MatchAll(doc->root()).size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MatchAll_Deep_Mixed)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
