// The benchmarks' main: runs the selected cases as Google Benchmark's own
// main does, then sums up the parser's figures that no single case shows:
// our throughput next to Gumbo's on the same pages (and the ratio), and for
// each hostile shape the time at the larger size over the time at the
// smaller, which stays near ten (at most 12) when the parser is linear.
// With --benchmark_format other than console the summary is left out.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace {

// What the summary needs of one case.
struct Figures {
  double cpu_seconds = 0;  // per iteration
  double bytes_per_second = 0;
};

// The console output, plus the summary at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median stands for the case.
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) continue;
      Figures& figures = by_name_[run.run_name.function_name][run.run_name.args];
      figures.cpu_seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto rate = run.counters.find("bytes_per_second");
      figures.bytes_per_second = rate == run.counters.end() ? 0 : static_cast<double>(rate->second);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintThroughput();
    PrintGrowth();
  }

 private:
  void PrintThroughput() {
    std::string lines;
    for (const auto& [name, by_args] : by_name_) {
      if (!name.starts_with("BM_Parse/")) continue;
      const std::string page = name.substr(name.find('/') + 1);
      const double ours = by_args.begin()->second.bytes_per_second / 1e6;
      char line[160];
      auto gumbo = by_name_.find("BM_Gumbo/" + page);
      if (gumbo == by_name_.end()) {
        std::snprintf(line, sizeof line, "  %-14s %10.1f %11s %11s\n", page.c_str(), ours, "-", "-");
      } else {
        const double theirs = gumbo->second.begin()->second.bytes_per_second / 1e6;
        std::snprintf(line, sizeof line, "  %-14s %10.1f %11.1f %10.2fx\n", page.c_str(), ours, theirs,
                      theirs > 0 ? ours / theirs : 0);
      }
      lines += line;
    }
    if (lines.empty()) return;
    GetOutputStream() << "\nParsing speed (MB = 10^6 bytes, CPU time, one thread):\n"
                      << "  page           ours MB/s  Gumbo MB/s  ours/Gumbo\n"
                      << lines;
  }

  void PrintGrowth() {
    std::string lines;
    for (const auto& [name, by_args] : by_name_) {
      if (!name.starts_with("BM_Hostile/") || by_args.size() != 2) continue;
      // Sizes sort as numbers, not as text.
      std::map<long long, Figures> sizes;
      for (const auto& [args, figures] : by_args) sizes[std::stoll(args)] = figures;
      const auto& [small, small_figures] = *sizes.begin();
      const auto& [large, large_figures] = *sizes.rbegin();
      char line[200];
      std::snprintf(line, sizeof line, "  %-26s %10lld %10.1f ms %10lld %10.1f ms %8.1f\n",
                    name.substr(name.find('/') + 1).c_str(), small, small_figures.cpu_seconds * 1e3, large,
                    large_figures.cpu_seconds * 1e3,
                    small_figures.cpu_seconds > 0 ? large_figures.cpu_seconds / small_figures.cpu_seconds : 0);
      lines += line;
    }
    if (lines.empty()) return;
    GetOutputStream()
        << "\nHostile shapes, CPU time at two sizes (linear: the ratio stays at most 12 for 10x the input):\n"
        << "  shape                           small       time      large       time    ratio\n"
        << lines;
  }

  // Case name without its argument ("BM_Hostile/nested_div"), then argument.
  std::map<std::string, std::map<std::string, Figures>> by_name_;
};

}  // namespace

int main(int argc, char** argv) {
  // Read before Initialize, which takes the benchmark flags out of argv.
  bool console = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--benchmark_format=") && arg != "--benchmark_format=console") console = false;
  }
  // The allocator set as the program sets it, so that a parse costs here
  // what it costs in a run.
  platform::KeepFreedMemoryForReuse();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (console) {
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
