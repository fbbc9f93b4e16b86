#ifndef CLIPCOMB_HTTP_HTTP_CLIENT_H_
#define CLIPCOMB_HTTP_HTTP_CLIENT_H_

// HttpClient downloads pages over HTTP and HTTPS on libcurl. One I/O thread
// owns every transfer and the connection pool; callers on any thread hand it
// requests and get the outcome back (Get waits for it, GetAsync calls back
// on one of the client's delivery threads, which also decode the bodies).
// pager::DefaultDownloader is the process-wide client.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/version.h"
#include "http/proxy.h"
#include "platform/platform.h"

namespace http {

// A page's body: the bytes as received (transfer compression undone), shared
// read-only by every holder.
using Text = std::shared_ptr<const std::string>;

// Outcome of one download: a body, or an error; never both. An answer whose
// status (after redirects) is not 2xx is an error, "Get URL: 404 Not Found".
struct Download {
  Text body;
  base::Status error;
  // The status of the last answer; 0 when none arrived.
  int status = 0;
};

// Which queued download gets the next free transfer slot: a higher priority
// first, arrival order within one priority. A transfer in progress is never
// interrupted.
enum class Priority { kLow, kNormal, kHigh };

// Told of a retry with the line that says what and why.
using RetryObserver = std::function<void(const std::string& message)>;

// The settings and limits of one HttpClient.
struct HttpOptions {
  // Where requests go; the default sends everything direct.
  ProxyConfig proxy;
  // Transfers in progress at once; the rest wait in the client's queue.
  // (Limits below 1 count as 1.)
  int max_active_transfers = 64;
  // Connections open at once, idle ones in the pool included.
  int max_connections = 100;
  // Time to open a connection: the name, TCP, and through a proxy its own
  // TLS and its answer to CONNECT. The TLS handshake with the site then has
  // tls_handshake_timeout of its own, a failed try when it passes ("TLS
  // handshake timed out after 10 s"), never taken for a host that is
  // restarting. (Through a SOCKS proxy the handshake cannot be told apart:
  // connect_timeout covers it.)
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds tls_handshake_timeout{10000};
  // A transfer slower than low_speed_bytes_per_second over low_speed_time
  // (a silent server included) fails.
  long low_speed_bytes_per_second = 1024;
  std::chrono::seconds low_speed_time{60};
  // The most one request may take from the moment it has a connection
  // (being made or reused) to its answer's last byte; past it the download
  // fails, naming the address and the deadline, and is not tried again (a
  // server that strings a request along does it again). Time in the
  // client's queue, waiting for a host's pace or a retry, or for a
  // connection libcurl has yet to give does not count; with the tries and
  // redirects bounded, the whole download is bounded too. 5 minutes: the
  // low-speed guard passes a server that sends just over 1 KiB/s, forever;
  // a page of ordinary size arrives in seconds, and even the whole 64 MiB
  // that a body may hold arrives in time at 220 KiB/s.
  std::chrono::milliseconds request_deadline{std::chrono::minutes(5)};
  // The most a body may hold after gzip decoding.
  std::size_t max_body_bytes = std::size_t{64} << 20;
  // Pooled connections older than this are not reused.
  std::chrono::seconds max_connection_age{90};
  std::string user_agent = "clipcomb/" + std::string(base::kVersion);
  // Certificates to trust instead of the system's store: a PEM bundle file
  // and a directory of hashed certificates (as c_rehash makes). When both
  // are "", the system store is used. Certificates are always verified.
  // They come from SSL_CERT_FILE and SSL_CERT_DIR, and a certificate error
  // names them so ("(certificates trusted from SSL_CERT_FILE=...)").
  std::string ca_file;
  std::string ca_dir;
  // Whether the TLS library can read ca_dir at all. Where it cannot
  // (Windows' Schannel), a request that needs TLS (an https address, or a
  // proxy reached over TLS) fails at once while ca_dir is set, rather than
  // trust the system's store unasked; plain http goes on.
  bool tls_reads_ca_dir = platform::TlsReadsCertificateDirectories();
  // Each host is asked at its own pace, learnt from its answers (the rule
  // is in host_pace.h): a 429 or 503 slows it down, to fewer requests at
  // once when it limits them, or to requests spaced at the rate it allows
  // when it limits their rate (no slower than one per pace_default_hold);
  // its Retry-After (up to max_retry_after) holds new requests to it, and
  // after a hold they start one at a time again. Answers that come back
  // fine raise the pace again up to max_active_transfers. While it slows
  // down, a refused request is sent again when the pace allows and uses
  // none of its tries; it is a failed try (below) at the slowest pace, or
  // once the host's holds add up to more than pace_most_total_hold. Other
  // hosts are not slowed. A waiting request holds no transfer slot.
  std::chrono::milliseconds pace_default_hold{std::chrono::seconds(1)};
  std::chrono::milliseconds pace_most_total_hold{std::chrono::minutes(10)};
  // A host that answered before and now cannot be reached (a server
  // restarting) is waited for: probed one request at a time, first after
  // pace_default_hold, then at waits of a quarter of its time down (up to
  // 10 s, at least pace_default_hold); requests it
  // turns away (and those its going away lost) use none of their tries and
  // write no retry line until it has been unreachable this long; then they
  // fail at once, naming the cause and the wait.
  std::chrono::milliseconds pace_most_unreachable{std::chrono::minutes(2)};
  // Told when a host's pace changes, with a line that says how and why
  // ("Slowing down for clips.example: 429 Too Many Requests (8 at a time)",
  // "Back to full speed for clips.example (64 at a time)"), and when an
  // outage begins and ends ("Waiting for clips.example: CAUSE; trying again
  // for up to 2 minutes", "clips.example is back after 31 seconds"). Runs
  // on the I/O thread, like on_retry.
  std::function<void(const std::string& message)> on_pace;
  // Passing faults (an answer 408, 429, 500, 502, 503 or 504) are tried
  // again after these waits, one per extra try, without holding a
  // connection or a transfer slot meanwhile. An answer's Retry-After
  // replaces the wait, up to max_retry_after. A request lost to its
  // connection (the server ended it: GOAWAY, a reload, a keep-alive limit,
  // or a reused connection that died before answering) is tried again at
  // once on a fresh connection; it counts as a try all the same.
  std::vector<std::chrono::milliseconds> retry_delays{std::chrono::seconds(1), std::chrono::seconds(3)};
  std::chrono::milliseconds max_retry_after{std::chrono::seconds(60)};
  // Told of each retry, with a line that says what and why ("Retrying URL:
  // 503 Service Unavailable (2 of 3)"), unless its download has an observer
  // of its own (GetAsync), which then decides where the line goes. Runs on
  // the I/O thread: it must be quick and must not wait for a download.
  std::function<void(const std::string& message)> on_retry;
  // Told of every retry, whoever is told its line (the run counts them), on
  // the I/O thread likewise.
  std::function<void()> on_each_retry;
};

// The defaults above with what this process's environment says: the proxy
// variables, SSL_CERT_FILE (ca_file) and SSL_CERT_DIR (ca_dir).
HttpOptions DefaultHttpOptions();
// The same over the variables that `lookup` gives.
HttpOptions HttpOptionsFromEnvironment(const EnvironmentLookup& lookup);

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options);
  // Fails whatever is still queued or in progress with "HTTP client shut
  // down" (callbacks run), then stops the I/O thread.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Downloads `url` (pager::Downloader::Get's contract) and waits for the
  // outcome. Must not be called from a GetAsync callback: that fails at once.
  Download Get(const std::string& url, Priority priority = Priority::kNormal);
  // Queues `url`; `done` runs on one of the client's delivery threads with
  // the outcome (on the calling thread, at once, if the client is already
  // shutting down; on the I/O thread as it shuts down). When `on_retry` is
  // set, this download's retry lines are told to it instead of
  // HttpOptions::on_retry, on the I/O thread (on_each_retry is told too).
  void GetAsync(const std::string& url, std::function<void(Download)> done, Priority priority = Priority::kNormal,
                RetryObserver on_retry = nullptr);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide client, created on first use with the options given to
// ConfigureDefaultHttpClient, else DefaultHttpOptions().
HttpClient& DefaultHttpClient();

// Sets the options of the process-wide client; fails once it exists, and
// when a proxy value that is set cannot be used (CheckProxyConfig), so that
// a run stops before any request. Start from DefaultHttpOptions() to keep
// the environment's proxy.
base::Status ConfigureDefaultHttpClient(HttpOptions options);

}  // namespace http

#endif  // CLIPCOMB_HTTP_HTTP_CLIENT_H_
