#ifndef CLIPCOMB_TESTS_FAKE_SITE_H_
#define CLIPCOMB_TESTS_FAKE_SITE_H_

// FakeSite is an in-process web site for tests. It listens on 127.0.0.1 and
// answers like the real site reached through an HTTP proxy: point HTTP_PROXY
// (or a client's proxy setting) at proxy_url() and ask for
// "http://clips.example/...". Requests are answered from a table of absolute
// addresses, so one FakeSite can play several hosts. Every request is logged
// for the test to inspect. Direct (non-proxy) requests work too: their
// address is rebuilt from the Host header. An https site (Transport::kHttps)
// is reached directly only, at origin(), by a client that trusts ca_file().
//
//   FakeSite site;
//   site.Page("http://clips.example/", "<a href=\"/video/1\">");
//   site.Redirect("http://clips.example/old", "/new");
//   site.RespondInTurn("http://clips.example/busy", {busy_503, ok_200});
//   setenv("HTTP_PROXY", site.proxy_url().c_str(), 1);

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

class TestCertificate;

// `data` as one gzip member, the fastest level: what a server sends with
// "Content-Encoding: gzip".
std::string Gzip(const std::string& data);

// The entries of a listing page, one per link, marked up as the site marks
// them (what the crawl reads a listing page's links from).
std::string ListingEntries(const std::vector<std::string>& links);

class FakeSite;
// Serves at `root` a listing of three picture posts a, b and c, each with a
// description of `description_bytes` bytes, c held behind the gate "c": a
// run whose end the test decides.
void ServeThreePostsLastGated(FakeSite& site, const std::string& root, size_t description_bytes);

class FakeSite {
 public:
  enum class Transport { kHttp, kHttps };
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // How a connection ends without an answer.
  enum class HangUp {
    kNo,
    kClose,  // an orderly close (FIN), as a server that drops an idle keep-alive connection
    kReset,  // a reset (RST), as a server that is restarting
  };

  // What the site sends for one address. The defaults give a plain 200 page.
  struct Response {
    int status = 200;
    // Sent as given. Same-name headers keep their order; the server library
    // sorts different names. A Content-Type here replaces the default
    // "text/html; charset=utf-8". Content-Length and Content-Encoding are the
    // site's job: leave them out.
    Headers headers;
    std::string body;
    // Sends the body gzip-compressed with "Content-Encoding: gzip".
    bool gzip = false;
    // Claims "Content-Encoding: gzip" but sends bytes that are not gzip.
    bool corrupt_gzip = false;
    // Announces the whole (encoded) body's length, sends only this many bytes
    // of it, then closes the connection.
    std::optional<std::size_t> cut_after;
    // Waits this long before sending anything at all.
    std::chrono::milliseconds stall_before_headers{0};
    // Sends the headers, then waits this long before the body.
    std::chrono::milliseconds stall_after_headers{0};
    // When not zero, sends the body at this many bytes a second.
    std::size_t drip_bytes_per_second = 0;
    // Sends `body` over and over and never ends (chunked); with `gzip`, as
    // one gzip member that never ends, each copy of `body` flushed as a
    // piece of it. Dripped when drip_bytes_per_second is set. Sent as
    // application/octet-stream, whatever `headers` say.
    bool endless = false;
    // Reads the request, then ends the connection this way without sending a
    // byte. Plain http only.
    HangUp hang_up = HangUp::kNo;
    // Sent byte for byte as the whole answer (status line, headers and body,
    // none of the fields above), after which the connection is closed (say
    // "Connection: close" in it, or the client may send its next request
    // into the closing connection). Plain http only.
    std::optional<std::string> raw;
    // When not empty, sends nothing until OpenGate is called with this name
    // (after the stall before headers).
    std::string gate;
  };

  // One request as the site saw it.
  struct Request {
    std::string method;
    // The absolute address: the request target of a proxy request, or
    // scheme + "://" + Host + target for a direct one; bytes as received.
    std::string url;
    Headers headers;
    // The client's port: two requests with one port came on one connection.
    int remote_port = -1;
    // When the request had been read.
    std::chrono::steady_clock::time_point arrival;
    // Answered by a rate limit (see LimitRate) instead of its page.
    bool refused = false;
    // Over https: the connection resumed the TLS session of an earlier one
    // instead of a full handshake.
    bool tls_resumed = false;

    // The first value of header `name` (any case); nullopt when absent.
    std::optional<std::string> Header(std::string_view name) const;
  };

  // A token bucket in front of one host: `per_second` requests a second,
  // up to `burst` at once after a quiet spell. A request beyond it gets
  // "429 Too Many Requests" with "Retry-After: <retry_after_seconds>", or
  // with `unavailable` "503 Service Unavailable" without a Retry-After (as
  // nginx's limit_req answers).
  struct RateLimit {
    double per_second = 10;
    double burst = 1;
    bool unavailable = false;
    int retry_after_seconds = 1;
  };

  // Starts serving on `port`, or on a free port when it is 0; the server
  // runs until destruction. (A port given again after its site was
  // destroyed makes a restart.) `prepare`, when given, sets up pages before
  // the first request can come.
  explicit FakeSite(Transport transport = Transport::kHttp, int port = 0,
                    const std::function<void(FakeSite&)>& prepare = nullptr);
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT": the value for HTTP_PROXY (http sites only).
  std::string proxy_url() const;
  // The server's own address: "http://127.0.0.1:PORT" or
  // "https://localhost:PORT".
  std::string origin() const;
  // The PEM file of an https site's self-signed certificate, and a hashed
  // directory holding it; "" for http.
  std::string ca_file() const;
  std::string ca_dir() const;

  // Serves `body` as an HTML page at the absolute address `url`.
  void Page(const std::string& url, std::string body, int status = 200);
  // Serves `response` at `url`.
  void Respond(const std::string& url, Response response);
  // Answers the requests for `url` in turn: the first with responses[0], the
  // next with responses[1], ...; the last one answers every request after.
  void RespondInTurn(const std::string& url, std::vector<Response> responses);
  // Answers `url` with a redirect to `location` (sent as given).
  void Redirect(const std::string& url, std::string location, int status = 302);

  // Puts `limit` in front of every address of `host` (e.g. "clips.example"),
  // from now on. A page held at a gate is not limited: the test decides
  // when it is answered.
  void LimitRate(const std::string& host, RateLimit limit);

  // Lets the answers held at gate `name` go, now and from now on.
  void OpenGate(const std::string& name);

  // Every request so far, in arrival order.
  std::vector<Request> Requests() const;
  // How many requests asked for exactly `url`.
  int RequestCount(const std::string& url) const;
  // Waits until a request for `url` has arrived; false if none came within
  // `timeout`.
  bool WaitForRequest(const std::string& url, std::chrono::milliseconds timeout) const;
  // How many connections are open now, the most that were open at once, and
  // how many were accepted in all.
  int OpenConnections() const;
  int PeakConnections() const;
  int AcceptedConnections() const;

 private:
  class ConnectionThreads;

  void Handle(const httplib::Request& req, httplib::Response& res);
  // Answers `res` with the never-ending body of `response`.
  void SendEndlessly(const Response& response, const std::string& content_type, httplib::Response& res);
  // Sleeps for `duration` unless the site stops first; false when stopping.
  bool Pause(std::chrono::milliseconds duration);
  // Waits until gate `name` is open; false when the site stops first.
  bool PassGate(const std::string& name);

  std::string scheme_;
  std::unique_ptr<TestCertificate> certificate_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  int port_ = 0;

  mutable std::mutex mutex_;
  // Signalled when the site stops, a gate opens or a request arrives.
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::set<std::string> open_gates_;
  // The answers for each address, and how many requests it has had.
  struct Script {
    std::vector<Response> responses;
    size_t served = 0;
  };
  std::map<std::string, Script> scripts_;
  struct Limiter;
  std::map<std::string, std::unique_ptr<Limiter>> limiters_;  // by host
  std::vector<Request> requests_;
  int open_connections_ = 0;
  int peak_connections_ = 0;
  int accepted_connections_ = 0;
};

#endif  // CLIPCOMB_TESTS_FAKE_SITE_H_
