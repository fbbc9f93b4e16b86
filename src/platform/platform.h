#ifndef CLIPCOMB_PLATFORM_H_
#define CLIPCOMB_PLATFORM_H_

// Every operating-system call of the program lives behind these functions,
// so that porting to another system touches this file and platform.cc only.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <thread>

#include "base/status.h"

namespace platform {

// Writes all of `data` to standard output / standard error. Standard error
// gets one write(2) per call where the system allows.
base::Status WriteStdout(std::string_view data);
void WriteStderr(std::string_view data);

// Which standard streams the process was started without.
struct StandardStreams {
  bool input_closed = false;
  bool output_closed = false;
  bool error_closed = false;
};

// Finds which of the standard streams are closed and puts the null device
// in their place, so that no socket or file the process opens later takes
// their number: a gallery written to standard output must never land in a
// connection that happened to get descriptor 1. Call first, before any
// thread starts.
StandardStreams ReserveStandardStreams();

// Whether standard error is a terminal a person watches (not a file or a
// pipe).
bool StderrIsTerminal();

// "YYYY/MM/DD HH:MM:SS " for the current local time.
std::string LocalTimestamp();

// Ends the process at once with `code`: no destructors, no atexit handlers.
[[noreturn]] void ExitNow(int code);

// Makes a broken pipe (standard output closed early, a peer gone) an error
// result instead of a signal that kills the process.
void PrepareProcess();

// Has the memory allocator keep some freed memory for reuse instead of
// handing it back to the system after every page: a parsed page's tree is a
// few hundred kilobytes, allocated and freed whole, and glibc by default gave
// it back at once, so every parse paid page faults and zeroing for fresh
// pages (a fifth of the parse time of a listing page). Up to `kept_bytes`
// free at the top of a heap is kept; blocks of twice that (at least 4 MiB,
// at most 32 MiB) or more still come from mmap and go back at once, so a
// huge page's memory does not stay.
// The default kept no more at the peak of a 1,000-post run than before.
// Called by PrepareProcess.
constexpr size_t kFreedMemoryKept = size_t{2} << 20;
void KeepFreedMemoryForReuse(size_t kept_bytes = kFreedMemoryKept);

// Starts a thread on which a write to a closed socket fails with EPIPE
// instead of raising SIGPIPE, whatever the rest of the process does with
// that signal (OpenSSL writes without MSG_NOSIGNAL).
std::thread StartThreadWithoutSigpipe(std::function<void()> body);

}  // namespace platform

#endif  // CLIPCOMB_PLATFORM_H_
