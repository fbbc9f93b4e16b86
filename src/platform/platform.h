#ifndef CLIPCOMB_PLATFORM_H_
#define CLIPCOMB_PLATFORM_H_

// Every operating-system call of the program lives behind these functions,
// so that porting to another system touches this file and platform.cc only.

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

// "YYYY/MM/DD HH:MM:SS " for the current local time.
std::string LocalTimestamp();

// Ends the process at once with `code`: no destructors, no atexit handlers.
[[noreturn]] void ExitNow(int code);

// Makes a broken pipe (standard output closed early, a peer gone) an error
// result instead of a signal that kills the process.
void PrepareProcess();

// Starts a thread on which a write to a closed socket fails with EPIPE
// instead of raising SIGPIPE, whatever the rest of the process does with
// that signal (OpenSSL writes without MSG_NOSIGNAL).
std::thread StartThreadWithoutSigpipe(std::function<void()> body);

}  // namespace platform

#endif  // CLIPCOMB_PLATFORM_H_
