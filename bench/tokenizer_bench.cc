// Speed of html::Tokenizer alone: every token of a page, with the state
// switches a tree builder makes for <script>, <style> and <title>; and
// inputs built to find any part that is not linear.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_pages.h"
#include "html/tokenizer.h"

namespace {

void BM_Tokenize(benchmark::State& state, const std::string& text) {
  size_t tokens = 0;
  for (auto _ : state) {
    html::Tokenizer tokenizer(text);
    for (;;) {
      const html::Token& token = tokenizer.Next();
      if (token.type == html::TokenType::kEndOfFile) break;
      ++tokens;
      if (token.type != html::TokenType::kStartTag) continue;
      if (token.name == "script") {
        tokenizer.SetState(html::Tokenizer::State::kScriptData);
      } else if (token.name == "style") {
        tokenizer.SetState(html::Tokenizer::State::kRawtext);
      } else if (token.name == "title" || token.name == "textarea") {
        tokenizer.SetState(html::Tokenizer::State::kRcdata);
      }
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

const std::string& Page() {
  static const std::string page = bench_pages::ListingPage();
  return page;
}

std::string Repeat(const std::string& part, int times) {
  std::string text;
  text.reserve(part.size() * times);
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// One tag with state.range(0) attributes: the time per byte must not grow
// with the count.
void BM_TokenizeAttributes(benchmark::State& state) {
  BM_Tokenize(state, bench_pages::ManyAttributes(static_cast<std::size_t>(state.range(0))));
}

const std::string& Ampersands() {
  static const std::string text = Repeat("&&amp&#&#x&ampx&notin&CounterClockwiseContourIntegra", 20000);
  return text;
}
const std::string& UnclosedComment() {
  static const std::string text = "<!--" + Repeat("-<!-- -- --!", 100000);
  return text;
}
const std::string& LessThans() {
  static const std::string text = Repeat("<</<!><?></a<a =>< /</>&", 50000);
  return text;
}

BENCHMARK_CAPTURE(BM_Tokenize, page_50k, Page())->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokenizeAttributes)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tokenize, ampersands_1m, Ampersands())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tokenize, unclosed_comment_1m, UnclosedComment())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tokenize, less_thans_1m, LessThans())->Unit(benchmark::kMillisecond);

}  // namespace
