#ifndef CLIPCOMB_FUZZ_FUZZ_SUPPORT_H_
#define CLIPCOMB_FUZZ_FUZZ_SUPPORT_H_

// What the fuzz targets share: how a broken property is reported, the time
// limit per input, and a walk over a parsed tree. Targets only, never the
// program.

#include <sanitizer/common_interface_defs.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "html/html.h"

// Each target's entry point; TimeLimit runs an input again through it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// `bytes` with everything but printable ASCII written as \xNN, cut to
// `limit` bytes, for messages.
inline std::string Printable(std::string_view bytes, size_t limit = 300) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

// Reports a broken property and aborts, so that libFuzzer keeps the input
// as a finding. The line also goes to the sanitizers' report stream, which
// stays open when a target runs with standard error closed
// (-close_fd_mask=2).
[[noreturn]] inline void Fail(std::string_view property, std::string_view detail = {}) {
  std::string line = "clipcomb fuzz: property broken: " + std::string(property);
  if (!detail.empty()) line += " [" + Printable(detail) + "]";
  std::fprintf(stderr, "%s\n", line.c_str());
  __sanitizer_report_error_summary(line.c_str());
  std::abort();
}

inline void Expect(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) Fail(property, detail);
}

// Inputs up to this size must be handled within the time limit.
inline constexpr size_t kTimedInputLimit = 64 * 1024;

// The per-input time limit in milliseconds: 100, or CLIPCOMB_FUZZ_SLOW_MS.
// The fuzz build is instrumented and runs several times slower than the
// program, so an input over the limit here is re-timed in a plain build
// before it counts as slow.
inline double SlowLimitMs() {
  static const double limit = [] {
    const char* value = std::getenv("CLIPCOMB_FUZZ_SLOW_MS");
    return value != nullptr && std::atof(value) > 0 ? std::atof(value) : 100.0;
  }();
  return limit;
}

// Counts the CPU time this thread spends in the code under test for one
// input (checks of the target itself stay out), and fails the input when
// it is over the limit twice. CPU time rather than wall time, because the
// machine is shared; and twice, because even CPU time is not immune to it:
// a virtual machine's thread that the host stops mid-run is charged the
// pause (once 198 ms for an input that takes 0-8 ms). An input over the
// limit is run once more, whole, and fails only when that run is over too.
class TimeLimit {
 public:
  TimeLimit(const uint8_t* data, size_t size) : data_(data), input_size_(size) {}

  // Runs `work` and counts its time.
  template <typename Work>
  decltype(auto) Run(Work&& work) {
    Section section(this);
    return std::forward<Work>(work)();
  }

  // Fails when the time counted so far is over the limit, and so was the
  // time of running the same input again.
  void Check() const {
    if (input_size_ > kTimedInputLimit || spent_ms_ <= SlowLimitMs()) return;
    if (!retiming_) {
      retiming_ = true;
      LLVMFuzzerTestOneInput(data_, input_size_);  // fails there if slow again
      retiming_ = false;
      return;
    }
    Fail("an input of at most 64 KB is handled within the time limit",
         std::to_string(spent_ms_) + " ms of CPU time for " + std::to_string(input_size_) +
             " bytes (twice over), limit " + std::to_string(SlowLimitMs()) + " ms");
  }

 private:
  class Section {
   public:
    explicit Section(TimeLimit* limit) : limit_(limit), start_(NowMs()) {}
    ~Section() { limit_->spent_ms_ += NowMs() - start_; }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

   private:
    TimeLimit* limit_;
    double start_;
  };

  static double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }

  // Whether this input is being run the second time.
  static inline thread_local bool retiming_ = false;

  const uint8_t* data_;
  size_t input_size_;
  double spent_ms_ = 0;
};

// The node after `n` in document order within the subtree of `root`, or
// null: a walk of any depth without recursion.
inline const html::Node* NextInOrder(const html::Node* n, const html::Node* root) {
  if (n->first_child != nullptr) return n->first_child;
  while (n != root) {
    if (n->next_sibling != nullptr) return n->next_sibling;
    n = n->parent;
  }
  return nullptr;
}

inline bool IsElement(const html::Node& n) { return n.kind == html::NodeKind::kElement; }

}  // namespace fuzz

#endif  // CLIPCOMB_FUZZ_FUZZ_SUPPORT_H_
