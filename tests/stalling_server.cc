/*
 * Runs a loopback server whose single thread polls a wake pipe, the listening socket and every
 * open connection, and leaves TLS handshakes unanswered. The constructor binds and listens before
 * it starts that thread, so the port is known and clients can connect as soon as it returns. The
 * connection maps belong to Serve alone; the counters are atomic because the test can read them
 * while it runs. The destructor writes to the pipe and joins the thread before it closes what
 * Serve polls.
 */
#include "stalling_server.h"

#include "send_all.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

[[noreturn]] void Die(const char* message) {
  std::perror(message);
  std::abort();
}

}  // namespace

StallingServer::StallingServer(Mode mode) : mode_(mode) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || pipe(wake_) != 0) Die("StallingServer: socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the zeroed address makes the kernel pick a free port, and getsockname reads back
  // which.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Die("StallingServer: listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

StallingServer::~StallingServer() {
  char stop = 0;
  if (write(wake_[1], &stop, 1) != 1) Die("StallingServer: wake");
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  close(listener_);
}

std::string StallingServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void StallingServer::Serve() {
  // What each connection has sent of its request head so far; a tunnel's
  // bytes are read and dropped.
  std::map<int, std::string> heads;
  std::map<int, bool> tunnel;
  while (true) {
    std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& [fd, head] : heads) watched.push_back({fd, POLLIN, 0});
    if (poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents != 0) break;
    if (watched[1].revents & POLLIN) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        ++accepted_;
        heads[fd];
      }
    }
    for (size_t i = 2; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      const int fd = watched[i].fd;
      char buffer[4096];
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        // A later accept may return this same number, so both entries must go; a leftover tunnel
        // flag would silence a new client.
        close(fd);
        heads.erase(fd);
        tunnel.erase(fd);
        continue;
      }
      if (mode_ == Mode::kSilent || tunnel[fd]) continue;
      std::string& head = heads[fd];
      head.append(buffer, static_cast<size_t>(n));
      // A head can arrive in pieces, so it gathers here until its blank line: "GET / HT" alone
      // gets no answer yet.
      size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      if (head.rfind("CONNECT ", 0) == 0) {
        tunnel[fd] = true;
        ++tunnels_;
        SendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
      } else {
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok");
      }
      head.erase(0, end + 4);
    }
  }
  for (const auto& [fd, head] : heads) close(fd);
}
