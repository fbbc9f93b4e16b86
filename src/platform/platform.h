#ifndef CLIPCOMB_PLATFORM_H_
#define CLIPCOMB_PLATFORM_H_

// Every operating-system call of the program lives behind these functions,
// so that porting to another system touches this folder only:
// platform_posix.cc for Linux, platform_windows.cc for Windows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <thread>
#include <vector>

#include "base/status.h"

namespace platform {

// Writes all of `data` to standard output / standard error, byte for byte
// on every system (no line-end translation). Standard error gets one
// system write per call where the system allows.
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

// The width in columns of the terminal that standard error is (on Windows
// the console's buffer width), asked anew at every call since a window can
// be resized at any time; 0 when standard error is no terminal or the
// system does not say. Any thread.
int StderrTerminalColumns();

// "YYYY/MM/DD HH:MM:SS " for the current local time.
std::string LocalTimestamp();

// Ends the process at once with `code`: no destructors, no atexit handlers.
[[noreturn]] void ExitNow(int code);

// Makes a broken pipe (standard output closed early, a peer gone) an error
// result instead of a signal that kills the process. (Windows has no such
// signal: a write to a closed pipe fails there anyway.)
void PrepareProcess();

// Makes an interrupt (SIGINT or SIGTERM; Ctrl-C or Ctrl-Break at a
// Windows console) call `last_words` once, on a thread of its own, and then
// end the process as that interrupt ends a program that does not handle it:
// killed by the same signal (a shell shows 130 or 143), or on Windows with
// STATUS_CONTROL_C_EXIT. `last_words` may take locks but must not wait for
// work to finish. On Linux the two signals are blocked in every thread but
// the one that waits for them, so call this once, before any other thread
// starts (threads inherit the mask).
void OnInterrupt(std::function<void()> last_words);

// Where a user of this system reads more than --help says: the manual page
// on Linux, the README.txt beside the program on Windows.
std::string_view ReadMoreAt();

// Has the memory allocator keep some freed memory for reuse instead of
// handing it back to the system after every page: a parsed page's tree is a
// few hundred kilobytes, allocated and freed whole, and glibc by default gave
// it back at once, so every parse paid page faults and zeroing for fresh
// pages (a fifth of the parse time of a listing page). Up to `kept_bytes`
// free at the top of a heap is kept; blocks of twice that (at least 4 MiB,
// at most 32 MiB) or more still come from mmap and go back at once, so a
// huge page's memory does not stay.
// The default kept no more at the peak of a 1,000-post run than before.
// Called by PrepareProcess. A no-op where the allocator has no such knob
// (Windows).
constexpr size_t kFreedMemoryKept = size_t{2} << 20;
void KeepFreedMemoryForReuse(size_t kept_bytes = kFreedMemoryKept);

// Starts a thread on which a write to a closed socket fails with EPIPE
// instead of raising SIGPIPE, whatever the rest of the process does with
// that signal (OpenSSL writes without MSG_NOSIGNAL).
std::thread StartThreadWithoutSigpipe(std::function<void()> body);

// An IP address, its bytes in network order.
struct IpAddress {
  enum class Family { kV4, kV6 };
  Family family = Family::kV4;
  unsigned char bytes[16] = {};  // IPv4 uses the first 4

  int bits() const { return family == Family::kV4 ? 32 : 128; }
  bool operator==(const IpAddress& other) const = default;
};

// A numeric IPv4 address (dotted quad) or IPv6 address as the system's
// inet_pton reads it; nullopt for anything else (a name, a zone, a range).
// Any thread.
std::optional<IpAddress> ParseIpAddress(const std::string& text);

// A socket to look at, what to look for, and what it was found ready for.
// `socket` is the system's handle (a descriptor, or a Windows SOCKET).
struct SocketCheck {
  std::uintptr_t socket = 0;
  bool want_read = false;
  bool want_write = false;
  bool readable = false;  // an end or a hang-up counts: reading tells which
  bool writable = false;
  bool failed = false;
};

// Looks at every socket of `checks` once, without waiting, and fills in what
// each is ready for; false when the look itself failed (nothing is marked
// then). One system call for all: the HTTP client asks libcurl to act on
// the ready ones alone.
bool CheckSocketsNow(std::vector<SocketCheck>* checks);

// The processors this process may run on: its CPU affinity mask (a run
// pinned to 6 of 15 cores gets 6), at least 1. Sizes thread pools.
unsigned UsableProcessorCount();

// Whether the TLS library the program is built with can take trusted
// certificates from a hashed directory (SSL_CERT_DIR) as well as from a
// bundle file: OpenSSL on Linux can, Windows' Schannel cannot.
bool TlsReadsCertificateDirectories();

}  // namespace platform

#endif  // CLIPCOMB_PLATFORM_H_
