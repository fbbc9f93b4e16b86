#include "platform/platform.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

namespace platform {
namespace {

// Loops over short writes; gives errno on failure, 0 on success.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this a write that takes nothing would repeat forever, as the data would never
    // shrink.
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

base::Status WriteStdout(std::string_view data) {
  int err = WriteAll(STDOUT_FILENO, data);
  if (err != 0) {
    char buf[256];
    // The GNU strerror_r returns the text, which may lie outside buf, so the result is used and
    // not buf.
    return base::Status::Error(strerror_r(err, buf, sizeof buf));
  }
  return base::Status::OK();
}

void WriteStderr(std::string_view data) { WriteAll(STDERR_FILENO, data); }

StandardStreams ReserveStandardStreams() {
  StandardStreams streams;
  bool* closed[] = {&streams.input_closed, &streams.output_closed, &streams.error_closed};
  for (int fd = 0; fd <= 2; ++fd) {
    // Only EBADF means the descriptor is closed; going upwards from 0 keeps the lower ones filled.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    *closed[fd] = true;
    // The lowest free number is this one, the lower ones being open by now.
    int null = open("/dev/null", O_RDWR);
    // When open already gave fd itself, closing it would undo the reservation.
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return streams;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int StderrTerminalColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::string LocalTimestamp() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char buf[32];
  size_t n = strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(buf, n);
}

void ExitNow(int code) { _exit(code); }

void PrepareProcess() {
  signal(SIGPIPE, SIG_IGN);
  KeepFreedMemoryForReuse();
}

void OnInterrupt(std::function<void()> last_words) {
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (int signal_number : {SIGINT, SIGTERM}) {
    // A signal ignored from the start (a background job of a script, nohup)
    // stays ignored: whoever started us asked for that.
    struct sigaction action;
    if (sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    sigaddset(&interrupts, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
  std::thread([interrupts, last_words = std::move(last_words)] {
    int signal_number = 0;
    while (sigwait(&interrupts, &signal_number) != 0) {
    }
    last_words();
    // The default action, from the one thread where the signal can now be
    // delivered: the process dies of it, as if it had never been caught.
    signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // not reached
  }).detach();
}

std::string_view ReadMoreAt() { return "clipcomb(1)"; }

void KeepFreedMemoryForReuse(size_t kept_bytes) {
  // glibc takes mmap thresholds up to 32 MiB only.
  constexpr size_t kLeastMapped = size_t{4} << 20;
  constexpr size_t kMostMapped = size_t{32} << 20;
  constexpr size_t kMostKept = static_cast<size_t>(std::numeric_limits<int>::max());
  // Clamping before doubling keeps the product in range: 2 MiB kept gives a 4 MiB threshold, 10
  // MiB gives 20, and 64 MiB stops at 32.
  const size_t mapped = 2 * std::clamp(kept_bytes, kLeastMapped / 2, kMostMapped / 2);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(mapped));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min(kept_bytes, kMostKept)));
}

std::thread StartThreadWithoutSigpipe(std::function<void()> body) {
  // A new thread inherits the signal mask of the thread that starts it.
  sigset_t pipe_only;
  sigset_t previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  // Blocked before the thread exists, so body never runs with SIGPIPE open; restoring the saved
  // mask leaves the caller as it was, even if it had the signal blocked already.
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  std::thread thread(std::move(body));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

std::optional<IpAddress> ParseIpAddress(const std::string& text) {
  // The bytes start as zeros, so the twelve that IPv4 leaves unused cannot make equal addresses
  // differ.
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
  std::vector<pollfd> fds(checks->size());
  for (size_t i = 0; i < fds.size(); ++i) {
    const SocketCheck& check = (*checks)[i];
    fds[i].fd = static_cast<int>(check.socket);
    fds[i].events = static_cast<short>((check.want_read ? POLLIN : 0) | (check.want_write ? POLLOUT : 0));
  }
  if (poll(fds.data(), fds.size(), 0) < 0) return false;
  for (size_t i = 0; i < fds.size(); ++i) {
    SocketCheck& check = (*checks)[i];
    check.readable = (fds[i].revents & (POLLIN | POLLHUP)) != 0;
    check.writable = (fds[i].revents & POLLOUT) != 0;
    check.failed = (fds[i].revents & (POLLERR | POLLNVAL)) != 0;
  }
  return true;
}

unsigned UsableProcessorCount() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&usable), 1));
  // More processors than a cpu_set_t holds, or no such call: all of them.
  return std::max(std::thread::hardware_concurrency(), 1u);
}

bool TlsReadsCertificateDirectories() { return true; }

}  // namespace platform
