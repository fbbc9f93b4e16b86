#ifndef CLIPCOMB_HTTP_HTTP_CLIENT_H_
#define CLIPCOMB_HTTP_HTTP_CLIENT_H_

// HttpClient downloads pages over HTTP and HTTPS on libcurl. One I/O thread
// owns every transfer and the connection pool; callers on any thread hand it
// requests and get the outcome back (Get waits for it, GetAsync calls back
// on the I/O thread). GetPage and GetPageAsync use the process-wide client.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/status.h"
#include "http/proxy.h"

namespace http {

// A page's body: the bytes as received (transfer compression undone), shared
// read-only by every holder.
using Text = std::shared_ptr<const std::string>;

// Outcome of one download: a body, or an error; never both.
struct Download {
  Text body;
  base::Status error;
};

// Which queued download gets the next free transfer slot: a higher priority
// first, arrival order within one priority. A transfer in progress is never
// interrupted.
enum class Priority { kLow, kNormal, kHigh };

// The settings and limits of one HttpClient.
struct HttpOptions {
  // Where requests go; the default sends everything direct.
  ProxyConfig proxy;
  // Transfers in progress at once; the rest wait in the client's queue.
  // (Limits below 1 count as 1.)
  int max_active_transfers = 64;
  // Connections open at once, idle ones in the pool included.
  int max_connections = 100;
  // Time to set up a connection, TLS handshake included.
  std::chrono::milliseconds connect_timeout{30000};
  // A transfer slower than low_speed_bytes_per_second over low_speed_time
  // (a silent server included) fails.
  long low_speed_bytes_per_second = 1024;
  std::chrono::seconds low_speed_time{60};
  // The most a body may hold after gzip decoding.
  std::size_t max_body_bytes = std::size_t{64} << 20;
  // Pooled connections older than this are not reused.
  std::chrono::seconds max_connection_age{90};
  std::string user_agent = "clipcomb/1.0";
  // A PEM file of certificates to trust instead of the system's store (for
  // tests with their own certificate); "" uses the system store.
  std::string ca_file;
};

// The defaults above with the proxy taken from this process's environment.
HttpOptions DefaultHttpOptions();

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options);
  // Fails whatever is still queued or in progress with "HTTP client shut
  // down" (callbacks run), then stops the I/O thread.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Downloads `url` (GetPage's contract) and waits for the outcome. Must not
  // be called from a GetAsync callback: that fails at once.
  Download Get(const std::string& url, Priority priority = Priority::kNormal);
  // Queues `url`; `done` runs on the I/O thread with the outcome (on the
  // calling thread, at once, if the client is already shutting down).
  void GetAsync(const std::string& url, std::function<void(Download)> done,
                Priority priority = Priority::kNormal);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide client, created on first use with the options given to
// ConfigureDefaultHttpClient, else DefaultHttpOptions().
HttpClient& DefaultHttpClient();

// Sets the options of the process-wide client; fails once it exists. Start
// from DefaultHttpOptions() to keep the environment's proxy.
base::Status ConfigureDefaultHttpClient(HttpOptions options);

}  // namespace http

#endif  // CLIPCOMB_HTTP_HTTP_CLIENT_H_
