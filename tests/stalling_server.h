#ifndef CLIPCOMB_TESTS_STALLING_SERVER_H_
#define CLIPCOMB_TESTS_STALLING_SERVER_H_

// StallingServer listens on 127.0.0.1 and lets every TLS handshake stall:
// it accepts connections and never sends a byte of TLS, either as the site
// itself or through the CONNECT tunnels it opens as a proxy. One thread
// serves every connection; all of them end with the server.
//
//   StallingServer site(StallingServer::Mode::kSilent);
//   client.Get("https://127.0.0.1:" + std::to_string(site.port()) + "/");

#include <atomic>
#include <string>
#include <thread>

class StallingServer {
 public:
  enum class Mode {
    // Accepts connections and reads what comes, never sending anything.
    kSilent,
    // A forward proxy: answers each CONNECT with "200 Connection
    // established" and then sends nothing through the tunnel; answers a
    // plain proxy request with a 200 page "ok" (so that the proxy has
    // answered before, as a proxy in use has).
    kTunnelingProxy,
  };

  explicit StallingServer(Mode mode);
  ~StallingServer();
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string url() const;
  int AcceptedConnections() const { return accepted_.load(); }
  // CONNECT requests answered.
  int TunnelsOpened() const { return tunnels_.load(); }

 private:
  void Serve();

  Mode mode_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a pipe: a byte written ends Serve
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<int> tunnels_{0};
  std::thread thread_;
};

#endif  // CLIPCOMB_TESTS_STALLING_SERVER_H_
