#ifndef CLIPCOMB_TESTS_SEND_ALL_H_
#define CLIPCOMB_TESTS_SEND_ALL_H_

// The test servers' one way of writing raw bytes to a socket.

#include <sys/socket.h>

#include <string>

// Writes all of `bytes` to the socket `fd`, or stops at the first failure
// (the peer has gone); never raises SIGPIPE.
inline void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

#endif  // CLIPCOMB_TESTS_SEND_ALL_H_
