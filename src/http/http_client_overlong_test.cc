// An answer longer than its Content-Length leaves bytes on its keep-alive
// connection; the next request sent on it reads them as its answer. That
// request is retried on a new connection, and the download succeeds.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"

namespace http {
namespace {

using ::testing::ElementsAre;

// A server on 127.0.0.1, used as an HTTP proxy, whose first connection
// answers its first request with five bytes more than it announces (sent a
// moment later, as a server that miscounts might), then keeps the
// connection open and answers nothing more on it. Every later connection
// answers each request properly with "fresh".
class OverlongAnswerServer {
 public:
  OverlongAnswerServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "bind: errno " << errno;
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OverlongAnswerServer() {
    stop_ = true;
    thread_.join();
    for (int fd : connections_) close(fd);
    close(listener_);
  }
  std::string proxy_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(connections_.size());
  }

 private:
  // Accepts connections and answers whole requests, until stopped.
  void Serve() {
    std::vector<std::string> pending;
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : connections_) fds.push_back({fd, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int fd = accept(listener_, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.push_back(fd);
        pending.emplace_back();
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        char buffer[4096];
        ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) continue;
        std::string& request = pending[i - 1];
        request.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = request.find("\r\n\r\n")) != std::string::npos;) {
          request.erase(0, end + 4);
          Answer(fds[i].fd, i - 1);
        }
      }
    }
  }

  void Answer(int fd, size_t connection) {
    int nth = ++requests_[connection == 0 ? 0 : 1];
    if (connection == 0) {
      if (nth > 1) return;  // its leftover is the answer
      Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Send(fd, "extra");
      return;
    }
    Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh");
  }

  static void Send(int fd, const std::string& bytes) { send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<int> connections_;  // guarded by mutex_
  int requests_[2] = {0, 0};      // server thread only: on the first connection, on the others
  std::thread thread_;
};

TEST(HttpClientOverlongAnswerTest, TheNextRequestIsRetriedOnANewConnection) {
  OverlongAnswerServer server;
  std::mutex mutex;
  std::vector<std::string> messages;
  HttpOptions options;
  options.proxy = ProxyConfigVia(server.proxy_url());
  options.retry_delays = {std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
  options.on_retry = [&](const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(message);
  };
  HttpClient client(options);
  Download first = client.Get("http://clips.example/first");
  ASSERT_TRUE(first.error.ok()) << first.error.message();
  EXPECT_EQ(*first.body, "first");
  // Let the leftover arrive while the connection waits in the pool.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Download next = client.Get("http://clips.example/next");
  ASSERT_TRUE(next.error.ok()) << next.error.message();
  EXPECT_EQ(*next.body, "fresh");
  EXPECT_EQ(server.connections(), 2);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_THAT(messages, ElementsAre("Retrying http://clips.example/next: Received HTTP/0.9 when not allowed (2 of 3)"));
}

}  // namespace
}  // namespace http
