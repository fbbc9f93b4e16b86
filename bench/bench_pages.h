#ifndef CLIPCOMB_BENCH_BENCH_PAGES_H_
#define CLIPCOMB_BENCH_BENCH_PAGES_H_

// The texts the parser benchmarks and the memory tool parse: pages shaped
// like a video site's, and hostile shapes that make a careless parser take
// more than linear time or memory. Every function is a pure function of its
// arguments, so two runs parse the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench_pages {

// A video post page as real sites send them: a long head (dozens of meta and
// link tags, preloads, critical CSS, JSON-LD, a large inline state object,
// tracking scripts, a noscript pixel), an SVG icon sprite, nested layout
// around the player, a description with entities and non-ASCII text, a
// comment list with replies, a related-posts grid, a sidebar, a footer and
// trailing scripts. Comments are added until the page holds at least
// `min_bytes`; `seed` varies names, counts and texts.
std::string PostPage(uint64_t seed, std::size_t min_bytes);

// Eight post pages from 60 KB to 115 KB, the sizes real post pages have.
std::vector<std::string> PostPages();

// A listing page of about 50 KB: head matter, navigation, 100 entries with a
// link, a thumbnail and some text, inline data and a footer.
std::string ListingPage();

// `piece` `n` times.
std::string Repeat(std::string_view piece, std::size_t n);

// Hostile shapes; `n` counts repetitions or levels, `bytes` sizes the text.
// `open` nested `n` times, then "x": <div><div>...x
std::string Nested(const std::string& open, std::size_t n);
// <table><tr><td> nested `n` times, then "x".
std::string NestedTables(std::size_t n);
// One start tag with `n` distinct attributes: <div a0="0" a1="1" ...>.
std::string ManyAttributes(std::size_t n);
// "<b><i></b></i>" `n` times.
std::string MisnestedBI(std::size_t n);
// "<b><p>x</b>y</p>" `n` times: the adoption agency with a furthest block,
// and formatting elements reconstructed after every paragraph.
std::string MisnestedBP(std::size_t n);
// `n` formatting elements that are never closed and all differ, so the list
// of active formatting elements grows: <b id=0>x<b id=1>x...
std::string UnclosedFormatting(std::size_t n);
// `open` followed by about `bytes` of text with no end: an unclosed comment,
// script, textarea. The text holds what each state must look at twice
// ("<", "-", "&", "</s").
std::string UnclosedComment(std::size_t bytes);
std::string UnclosedScript(std::size_t bytes);
std::string UnclosedTextarea(std::size_t bytes);

}  // namespace bench_pages

#endif  // CLIPCOMB_BENCH_BENCH_PAGES_H_
