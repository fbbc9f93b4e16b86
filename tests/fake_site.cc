#include "fake_site.h"

#include <httplib.h>
#include <strings.h>
#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "send_all.h"
#include "test_certificate.h"
#include "token_bucket.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr char kDefaultContentType[] = "text/html; charset=utf-8";
constexpr char kNotFoundBody[] = "<html><body><h1>404 page not found</h1></body></html>\n";

[[noreturn]] void Die(const char* message) {
  std::fprintf(stderr, "FakeSite: %s\n", message);
  std::abort();
}

// The server library adds these pseudo headers to every request it parses.
bool IsPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// The port of `address` (IPv4 or IPv6); -1 for any other kind.
int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// The server side of the connection from `remote_port` to `local_port`, or
// -1 when the client has gone already: the server library does not hand its
// sockets to request handlers, so look through this process's descriptors
// for the one socket with both ends. The listing is read with open(2) and
// getdents64 rather than opendir: ThreadSanitizer does not see the
// descriptor opendir makes, and took closing it, when it reused the number
// of a socket another thread had just used, for a data race.
int ConnectionSocket(int local_port, int remote_port) {
  int listing = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) Die("cannot list /proc/self/fd");
  int found = -1;
  alignas(8) char buffer[4096];
  long length = 0;
  while (found < 0 && (length = syscall(SYS_getdents64, listing, buffer, sizeof buffer)) > 0) {
    for (long at = 0; at < length && found < 0;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      int fd = std::atoi(entry->d_name);
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || fd == listing) continue;
      sockaddr_storage local{}, peer{};
      socklen_t local_length = sizeof local, peer_length = sizeof peer;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
          getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
        continue;
      }
      if (PortOf(local) == local_port && PortOf(peer) == remote_port) found = fd;
    }
  }
  close(listing);
  return found;
}

// Ends the connection on `fd` without closing the descriptor, which still
// belongs to the server library: its own writes then fail and it lets go.
void EndConnection(int fd, FakeSite::HangUp how) {
  if (how == FakeSite::HangUp::kReset) {
    // Linux drops an established TCP connection with a reset when it is
    // "connected" to AF_UNSPEC.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    connect(fd, &unspecified, sizeof unspecified);
  } else {
    shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

std::string Gzip(const std::string& data) {
  z_stream stream{};
  // 15 window bits + 16 asks zlib for a gzip wrapper instead of zlib's own.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    Die("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) Die("deflate did not finish");
  out.resize(stream.total_out);
  return out;
}

#if defined(__SANITIZE_THREAD__)
// The server library is not built with ThreadSanitizer, so the sanitizer
// misses its synchronisation (function-local statics, say) and reports the
// library's own memory shared between connection threads. Every test binary
// links the fake site, so the suppression lives here.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
#endif

// Runs each accepted connection on its own thread, so any number of
// keep-alive connections can be open at once, and counts them.
class FakeSite::ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(FakeSite& site) : site_(site) {}

  // Called by the accepting thread only.
  void enqueue(std::function<void()> serve_connection) override {
    {
      std::lock_guard<std::mutex> lock(site_.mutex_);
      ++site_.accepted_connections_;
      ++site_.open_connections_;
      site_.peak_connections_ = std::max(site_.peak_connections_, site_.open_connections_);
    }
    JoinFinished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, finished, serve_connection = std::move(serve_connection)] {
      serve_connection();
      {
        std::lock_guard<std::mutex> lock(site_.mutex_);
        --site_.open_connections_;
      }
      *finished = true;
    });
    workers_.push_back(Worker{std::move(thread), std::move(finished)});
  }

  // Called by the accepting thread once it stopped accepting.
  void shutdown() override {
    for (Worker& worker : workers_) worker.thread.join();
    workers_.clear();
  }

 private:
  // One connection's thread, and whether it has ended.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  // An ended thread keeps its stack until joined: reap them as we go, so a
  // long-lived site does not pile them up.
  void JoinFinished() {
    auto done =
        std::partition(workers_.begin(), workers_.end(), [](const Worker& worker) { return !*worker.finished; });
    for (auto it = done; it != workers_.end(); ++it) it->thread.join();
    workers_.erase(done, workers_.end());
  }

  FakeSite& site_;
  std::vector<Worker> workers_;
};

std::optional<std::string> FakeSite::Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

FakeSite::FakeSite(Transport transport, int port, const std::function<void(FakeSite&)>& prepare) {
  if (transport == Transport::kHttps) {
    scheme_ = "https";
    certificate_ = std::make_unique<TestCertificate>();
    server_ = std::make_unique<httplib::SSLServer>(certificate_->certificate(), certificate_->key());
    if (!server_->is_valid()) Die("cannot set up TLS");
  } else {
    scheme_ = "http";
    server_ = std::make_unique<httplib::Server>();
  }
  server_->new_task_queue = [this] { return new ConnectionThreads(*this); };
  // Short keep-alive so that stopping never waits long for idle connections;
  // no cap on requests per connection so connection reuse stays visible.
  server_->set_keep_alive_timeout(2);
  server_->set_keep_alive_max_count(1000000);
  // Headers and body go out in separate writes; without this, Nagle's
  // algorithm and delayed ACKs add 40 ms to every response.
  server_->set_tcp_nodelay(true);
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  int listening_socket = -1;
  server_->set_socket_options([&listening_socket](int sock) {
    httplib::default_socket_options(sock);
    listening_socket = sock;
  });
  if (prepare) prepare(*this);
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) Die("cannot bind a port on 127.0.0.1");
  // The library listens with a backlog of 5, which drops the connects of a
  // burst of concurrent clients; listening again just raises the backlog.
  ::listen(listening_socket, 1024);
  server_->set_socket_options(httplib::default_socket_options);
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that is not running yet.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeSite::~FakeSite() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  listener_.join();
}

std::string FakeSite::proxy_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeSite::origin() const {
  return scheme_ == "https" ? "https://localhost:" + std::to_string(port_) : proxy_url();
}

std::string FakeSite::ca_file() const { return certificate_ ? certificate_->pem_file() : ""; }

std::string FakeSite::ca_dir() const { return certificate_ ? certificate_->hashed_dir() : ""; }

namespace {

// A bare origin ("http://host") is requested with the path "/", as every
// client sends it, so tests may name the home page either way.
std::string SiteKey(const std::string& url) {
  size_t authority = url.find("://");
  if (authority != std::string::npos && url.find('/', authority + 3) == std::string::npos) return url + "/";
  return url;
}

}  // namespace

void FakeSite::Page(const std::string& url, std::string body, int status) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  Respond(url, std::move(response));
}

void FakeSite::Respond(const std::string& url, Response response) { RespondInTurn(url, {std::move(response)}); }

void FakeSite::RespondInTurn(const std::string& url, std::vector<Response> responses) {
  if (responses.empty()) Die("RespondInTurn needs at least one response");
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_[SiteKey(url)] = Script{std::move(responses), 0};
}

void FakeSite::Redirect(const std::string& url, std::string location, int status) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  Respond(url, std::move(response));
}

void FakeSite::OpenGate(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_gates_.insert(name);
  }
  changed_.notify_all();
}

std::vector<FakeSite::Request> FakeSite::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int FakeSite::RequestCount(const std::string& url) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(
      std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.url == SiteKey(url); }));
}

bool FakeSite::WaitForRequest(const std::string& url, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return std::any_of(requests_.begin(), requests_.end(), [&](const Request& r) { return r.url == SiteKey(url); });
  });
}

int FakeSite::OpenConnections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_connections_;
}

int FakeSite::PeakConnections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_connections_;
}

int FakeSite::AcceptedConnections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_connections_;
}

bool FakeSite::Pause(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

bool FakeSite::PassGate(const std::string& name) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || open_gates_.count(name) != 0; });
  return !stopping_;
}

struct FakeSite::Limiter {
  RateLimit limit;
  TokenBucket bucket;
};

void FakeSite::LimitRate(const std::string& host, RateLimit limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  limiters_[host] = std::make_unique<Limiter>(
      Limiter{limit, TokenBucket(limit.per_second, limit.burst, std::chrono::steady_clock::now())});
}

namespace {

// The host of an absolute address, without its port.
std::string HostOf(const std::string& url) {
  std::size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of(":/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

void FakeSite::Handle(const httplib::Request& req, httplib::Response& res) {
  Request logged;
  logged.method = req.method;
  // A proxy request names the whole address; a direct one only the path.
  logged.url = req.target.rfind("/", 0) == 0 ? scheme_ + "://" + req.get_header_value("Host") + req.target : req.target;
  for (const auto& [name, value] : req.headers) {
    if (!IsPseudoHeader(name)) logged.headers.emplace_back(name, value);
  }
  logged.remote_port = req.remote_port;
  logged.tls_resumed = req.ssl != nullptr && SSL_session_reused(req.ssl) == 1;
  logged.arrival = std::chrono::steady_clock::now();

  Response response;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto script = scripts_.find(logged.url);
    const bool gated =
        script != scripts_.end() &&
        !script->second.responses[std::min(script->second.served, script->second.responses.size() - 1)].gate.empty();
    auto limiter = limiters_.find(HostOf(logged.url));
    if (!gated && limiter != limiters_.end() && !limiter->second->bucket.Take(logged.arrival)) {
      logged.refused = true;
      const RateLimit& limit = limiter->second->limit;
      response.status = limit.unavailable ? 503 : 429;
      if (!limit.unavailable) response.headers = {{"Retry-After", std::to_string(limit.retry_after_seconds)}};
      response.body = "<h1>slow down</h1>";
      found = true;
    }
    requests_.push_back(logged);
    if (!found && script != scripts_.end()) {
      Script& served = script->second;
      response = served.responses[std::min(served.served, served.responses.size() - 1)];
      ++served.served;
      found = true;
    }
  }
  changed_.notify_all();
  if (!found) {
    response.status = 404;
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    response.body = kNotFoundBody;
  }

  if (response.stall_before_headers.count() > 0 && !Pause(response.stall_before_headers)) return;
  if (!response.gate.empty() && !PassGate(response.gate)) return;
  if (response.hang_up != HangUp::kNo || response.raw) {
    int fd = ConnectionSocket(req.local_port, req.remote_port);
    if (fd < 0) return;
    if (response.raw) SendAll(fd, *response.raw);
    EndConnection(fd, response.raw ? HangUp::kClose : response.hang_up);
    return;
  }

  res.status = response.status;
  std::string content_type = kDefaultContentType;
  for (const auto& [name, value] : response.headers) {
    if (strcasecmp(name.c_str(), "Content-Type") == 0) {
      content_type = value;
    } else {
      res.headers.emplace(name, value);
    }
  }
  if (response.endless) {
    // The server library compresses a chunked answer of a text type on
    // its own; never one of this type.
    SendEndlessly(response, "application/octet-stream", res);
    return;
  }
  std::string wire_body = response.body;
  if (response.gzip) wire_body = Gzip(response.body);
  if (response.corrupt_gzip) wire_body = "this is not gzip data: " + response.body;
  if (response.gzip || response.corrupt_gzip) res.set_header("Content-Encoding", "gzip");
  if (wire_body.empty()) {
    res.set_header("Content-Type", content_type);
    return;
  }

  // A sized content provider is never compressed by the server library and
  // lets us stall, drip or stop part way.
  auto body = std::make_shared<const std::string>(std::move(wire_body));
  std::size_t send_limit = std::min(body->size(), response.cut_after.value_or(body->size()));
  res.set_content_provider(
      body->size(), content_type,
      [this, body, send_limit, response](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset == 0 && response.stall_after_headers.count() > 0 && !Pause(response.stall_after_headers)) {
          return false;
        }
        if (offset >= send_limit) return false;  // cut off: the server closes the connection
        std::size_t chunk = std::min(length, send_limit - offset);
        if (response.drip_bytes_per_second > 0) {
          chunk = std::min(chunk, response.drip_bytes_per_second);
          if (offset > 0 && !Pause(std::chrono::seconds(1))) return false;
        }
        return sink.write(body->data() + offset, chunk);
      });
}

namespace {

// The bytes of an endless answer, piece by piece.
class EndlessBody {
 public:
  EndlessBody(std::string body, bool gzip) : body_(std::move(body)), gzip_(gzip) {
    if (gzip_ && deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
      Die("deflateInit2 failed");
    }
  }
  ~EndlessBody() {
    if (gzip_) deflateEnd(&stream_);
  }
  EndlessBody(const EndlessBody&) = delete;
  EndlessBody& operator=(const EndlessBody&) = delete;

  // The next piece: a copy of the body, or its gzip-compressed form flushed
  // so that it decodes at once (the member's header first).
  std::string Next() {
    if (!gzip_) return body_;
    std::string out(deflateBound(&stream_, body_.size()) + 64, '\0');
    stream_.next_in = reinterpret_cast<Bytef*>(body_.data());
    stream_.avail_in = static_cast<uInt>(body_.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream_, Z_SYNC_FLUSH) != Z_OK || stream_.avail_in != 0) Die("deflate did not flush");
    out.resize(out.size() - stream_.avail_out);
    return out;
  }

 private:
  std::string body_;
  bool gzip_;
  z_stream stream_{};
};

}  // namespace

void FakeSite::SendEndlessly(const Response& response, const std::string& content_type, httplib::Response& res) {
  if (response.gzip) res.set_header("Content-Encoding", "gzip");
  auto endless =
      std::make_shared<EndlessBody>(response.body.empty() ? std::string(1, 'x') : response.body, response.gzip);
  auto pending = std::make_shared<std::string>();
  res.set_chunked_content_provider(
      content_type, [this, endless, pending, response](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0 && response.stall_after_headers.count() > 0 && !Pause(response.stall_after_headers))
          return false;
        // Until the client goes (the write fails) or the site stops.
        const std::size_t rate = response.drip_bytes_per_second;
        if (!Pause(std::chrono::milliseconds(offset > 0 && rate > 0 ? 1000 : 0))) return false;
        while (pending->size() < std::max<std::size_t>(rate, 1)) *pending += endless->Next();
        std::size_t chunk = rate > 0 ? rate : pending->size();
        if (!sink.write(pending->data(), chunk)) return false;
        pending->erase(0, chunk);
        return true;
      });
}

std::string ListingEntries(const std::vector<std::string>& links) {
  std::string html = "<ul>";
  for (const std::string& link : links) html += "<li class=\"Timestream-item\"><a href=\"" + link + "\">x</a></li>";
  return html + "</ul>";
}

void ServeThreePostsLastGated(FakeSite& site, const std::string& root, size_t description_bytes) {
  std::vector<std::string> posts;
  for (const char* name : {"a", "b", "c"}) {
    std::string url = root + "/pictures/" + name;
    FakeSite::Response page;
    page.body = "<!doctype html><meta name=\"description\" content=\"" + std::string(description_bytes, name[0]) +
                "\"><meta property=\"og:image\" content=\"/i.png\">";
    if (std::string(name) == "c") page.gate = "c";
    site.Respond(url, page);
    posts.push_back(url);
  }
  site.Page(root, ListingEntries(posts));
}
