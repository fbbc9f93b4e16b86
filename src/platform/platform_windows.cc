// The Windows side of platform.h: a console program on the Win32 API and
// Winsock, built with MinGW-w64.

#include "platform/platform.h"

// winsock2.h must come before windows.h, which would pull in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <utility>

namespace platform {
namespace {

// Writes through the standard handle itself, not the C library's streams,
// which would turn every line feed into CR LF in text mode. Gives the
// system's error code on failure, 0 on success.
DWORD WriteAll(DWORD which, std::string_view data) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (!data.empty()) {
    // WriteFile takes a 32-bit count.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(handle, data.data(), chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    data.remove_prefix(written);
  }
  return 0;
}

// The system's text for an error code, without the line end that
// FormatMessage appends.
std::string ErrorText(DWORD code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 && text != nullptr ? std::string(text, n) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

// Winsock's functions, inet_pton included, want WSAStartup first. libcurl
// starts it for its own use; this covers anything asked before or without
// libcurl. Never cleaned up: the process ends with it.
void StartWinsockOnce() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// What OnInterrupt was given, for the console control handler, which
// Windows calls on a thread of its own.
std::function<void()>& LastWords() {
  static std::function<void()> last_words;
  return last_words;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // A second Ctrl-C while the first one's words are written changes nothing.
  static std::atomic_flag handled = ATOMIC_FLAG_INIT;
  if (handled.test_and_set()) return TRUE;
  LastWords()();
  // The exit status Windows' own handler gives, without its ExitProcess
  // (see ExitNow).
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

base::Status WriteStdout(std::string_view data) {
  DWORD err = WriteAll(STD_OUTPUT_HANDLE, data);
  if (err != 0) return base::Status::Error(ErrorText(err));
  return base::Status::OK();
}

void WriteStderr(std::string_view data) { WriteAll(STD_ERROR_HANDLE, data); }

StandardStreams ReserveStandardStreams() {
  StandardStreams streams;
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  bool* closed[] = {&streams.input_closed, &streams.output_closed, &streams.error_closed};
  for (int i = 0; i < 3; ++i) {
    HANDLE handle = GetStdHandle(which[i]);
    // A program started without a stream has no handle, or one that was
    // closed: the system knows no type for it.
    bool missing = handle == nullptr || handle == INVALID_HANDLE_VALUE;
    if (!missing) {
      SetLastError(NO_ERROR);
      missing = GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR;
    }
    if (!missing) continue;
    *closed[i] = true;
    // Handles are not numbered like descriptors, so nothing opened later
    // can take the stream's place; the null device makes writes to it
    // harmless all the same, as on Linux.
    HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(which[i], null);
  }
  return streams;
}

bool StderrIsTerminal() {
  // Only a console has a console mode; a file or a pipe has none.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int StderrTerminalColumns() {
  // The buffer's width, not the window's: a line is wrapped at the buffer's.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.dwSize.X;
}

std::string LocalTimestamp() {
  time_t now = time(nullptr);
  struct tm local = {};
  localtime_s(&local, &now);
  char buf[32];
  size_t n = strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(buf, n);
}

void ExitNow(int code) {
  // ExitProcess would run the C library's exit handlers and every DLL's
  // detach code, which can wait forever on a lock another thread holds;
  // TerminateProcess ends every thread at once, like _exit on Linux.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);  // not reached
}

void PrepareProcess() { KeepFreedMemoryForReuse(); }

void OnInterrupt(std::function<void()> last_words) {
  LastWords() = std::move(last_words);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

std::string_view ReadMoreAt() { return "README.txt beside clipcomb.exe"; }

void KeepFreedMemoryForReuse(size_t) {}

std::thread StartThreadWithoutSigpipe(std::function<void()> body) { return std::thread(std::move(body)); }

std::optional<IpAddress> ParseIpAddress(const std::string& text) {
  StartWinsockOnce();
  IpAddress ip;
  if (inet_pton(AF_INET, text.c_str(), ip.bytes) == 1) {
    ip.family = IpAddress::Family::kV4;
    return ip;
  }
  if (inet_pton(AF_INET6, text.c_str(), ip.bytes) == 1) {
    ip.family = IpAddress::Family::kV6;
    return ip;
  }
  return std::nullopt;
}

bool CheckSocketsNow(std::vector<SocketCheck>* checks) {
  std::vector<WSAPOLLFD> fds(checks->size());
  for (size_t i = 0; i < fds.size(); ++i) {
    const SocketCheck& check = (*checks)[i];
    fds[i].fd = static_cast<SOCKET>(check.socket);
    fds[i].events = static_cast<SHORT>((check.want_read ? POLLRDNORM : 0) | (check.want_write ? POLLWRNORM : 0));
  }
  if (!fds.empty() && WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), 0) == SOCKET_ERROR) return false;
  for (size_t i = 0; i < fds.size(); ++i) {
    SocketCheck& check = (*checks)[i];
    check.readable = (fds[i].revents & (POLLRDNORM | POLLHUP)) != 0;
    check.writable = (fds[i].revents & POLLWRNORM) != 0;
    check.failed = (fds[i].revents & (POLLERR | POLLNVAL)) != 0;
  }
  return true;
}

unsigned UsableProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  // A process spread over several processor groups has no one mask.
  return std::max(std::thread::hardware_concurrency(), 1u);
}

// libcurl's Schannel backend takes a CA bundle file (CURLOPT_CAINFO) but no
// CA directory.
bool TlsReadsCertificateDirectories() { return false; }

}  // namespace platform
