#ifndef CLIPCOMB_HTTP_TRANSFER_H_
#define CLIPCOMB_HTTP_TRANSFER_H_

// Transfer is one download from its first request to its outcome, redirects
// and retries included, on one libcurl easy handle. The HTTP client's I/O
// thread drives it: Start, add the handle to the multi handle, and on each
// finished request call OnRequestDone, which gathers what the request showed,
// decides what follows (retry.h's Decide) and sets up the next request where
// there is one; the scheduler's Step says the rest (SendAgain, RetryRefusal).
// TakeDelivery then hands the outcome over, for another thread to decode the
// body and run the callback.

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "http/curl_handles.h"
#include "http/http_client.h"
#include "http/request_limits.h"
#include "http/retry.h"
#include "http/scheduler.h"
#include "http/url.h"

namespace http {

// The hosts ("scheme://host:port") and proxies that answered a request of
// this run. Owned by the HTTP client's I/O thread.
using AnsweredHosts = std::unordered_set<std::string>;

// A download's outcome on its way to its caller: what is left to do after
// the transfer, on any thread. Runs the callback once, after undoing the
// body's content coding (a failure to decode fails the download).
class Delivery {
 public:
  Delivery() = default;
  Delivery(Delivery&&) = default;
  Delivery& operator=(Delivery&&) = default;

  // An outcome settled before any transfer: `outcome` for `done`.
  static Delivery Of(std::function<void(Download)> done, Download outcome);

  void Run();

 private:
  friend class Transfer;

  std::function<void(Download)> done_;
  Download outcome_;
  // A whole 2xx answer's body as received, its Content-Encoding values,
  // the address it came from and the cap on its decoded size.
  bool succeeded_ = false;
  std::string body_;
  std::string content_encoding_;
  std::string url_;
  std::size_t max_body_bytes_ = 0;
};

class Transfer {
 public:
  // `options` and `answered` must outlive the transfer; the transfer adds
  // the hosts that answer it to `answered`. `on_retry`, when set, is told of
  // this download's retries besides HttpOptions::on_each_retry. `tls_sessions`,
  // when set, is the libcurl share the transfer keeps and resumes TLS sessions
  // in; it must outlive the transfer and be used by one thread at a time.
  Transfer(const HttpOptions& options, AnsweredHosts* answered, std::string url, std::function<void(Download)> done,
           RetryObserver on_retry, CURLSH* tls_sessions = nullptr);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sets up the first request. False when the download failed at once (a bad
  // address or proxy); the outcome is then settled.
  bool Start();
  CURL* easy() const { return easy_.get(); }
  // libcurl finished the current request with `result`: what it leads to,
  // for the scheduler. The next request of a redirect or a retry is set up;
  // kDone settles the outcome.
  Scheduler::RequestResult OnRequestDone(CURLcode result);
  // Whether the request just done was lost to its connection (see
  // LostToTheConnection).
  bool lost() const { return lost_; }
  // After a retry was set up: the line that tells why.
  const std::string& retry_message() const { return retry_message_; }
  // A retry of a request lost to its connection goes out at once, and its
  // line waits for how it ends (the client's to tell): HoldRetryLine keeps
  // it with the time of the loss, TakeHeldRetryLine hands it over once
  // (nullopt when none waits), and GiveBackTry undoes the try it took (the
  // host went down: an outage lost the request, and costs no try).
  void HoldRetryLine(std::chrono::steady_clock::time_point lost_at) {
    held_retry_line_ = retry_message_;
    lost_at_ = lost_at;
  }
  std::optional<std::string> TakeHeldRetryLine() { return std::exchange(held_retry_line_, std::nullopt); }
  std::chrono::steady_clock::time_point lost_at() const { return lost_at_; }
  void GiveBackTry() { tries_ = std::max(tries_ - 1, 1); }
  const RetryObserver& on_retry() const { return on_retry_; }
  // The host of the current request.
  const std::string& host() const { return address_.host; }
  // After kRefused or kUnreachable, what turned the request away: "503
  // Service Unavailable", or why the connect failed.
  std::string refusal() const;
  // After kRefused or kUnreachable: sets up the same request again without
  // using a try, or takes it as a failed try like any other passing fault
  // (a retry set up, or the outcome settled when no try is left).
  void SendAgain();
  void RetryRefusal();
  // Settles the outcome as a failure of the current request with `cause`.
  void Abandon(const std::string& cause);
  // The outcome to hand over; call once, after the outcome settled.
  Delivery TakeDelivery();

 private:
  // Sets up a request for `url`; false when it failed before being sent.
  bool Begin(const std::string& url, const std::string& referer);
  // Forgets the current answer, for the next request or the same again.
  void ForgetAnswer();
  // Sets up the redirect's next request in `next` (kFollow), or fails.
  void FollowRedirect(Scheduler::RequestResult* next);
  int MostTries() const;
  // The wait before the next try; nullopt when no try is left.
  std::optional<std::chrono::milliseconds> NextTryWait() const;
  // Sets up the current request once more when tries are left (on a new
  // connection with `fresh_connection`, never on one that libcurl keeps in
  // its pool), else fails with `cause`.
  void RetryOrFail(const std::string& cause, bool fresh_connection);
  // The words for `cause` of the current request, which ended with `result`.
  std::string CauseText(RequestDecision::Cause cause, CURLcode result) const;
  // The current request failed with `cause`: "Get URL: cause".
  void Fail(const std::string& cause);
  void Fail(base::Status error);
  // libcurl's description of `result` for the current request, with what
  // chose the way it failed (CauseNote).
  std::string Cause(CURLcode result) const;
  // What the environment chose that `result` may come from: the trusted
  // certificates of SSL_CERT_FILE or SSL_CERT_DIR for a certificate that
  // failed, NO_PROXY for a name that could not be resolved when it sent the
  // host past a proxy; else "".
  std::string CauseNote(CURLcode result) const;
  // The cause for a final answer of `status`: "407 Proxy Authentication
  // Required", or "proxy URL: 407 ..." when it is the proxy's own (see
  // proxy_error_page_).
  std::string AnswerCause(long status) const;
  // The cause for a request that failed after the final answer's headers.
  std::string BodyFailure(CURLcode result) const;
  // Whether the current request was sent on a connection made for an
  // earlier one.
  bool Reused() const;
  // Whether a connection (TLS and proxy tunnel included) was ready to carry
  // the current request.
  bool Connected() const;
  // Whether the proxy answered the current request's CONNECT with a 2xx:
  // the tunnel is open, and what follows is between us and the site.
  bool TunnelOpen() const;
  // Who answers the current request's connection: its proxy, else
  // "scheme://host:port".
  std::string ConnectionTarget() const;
  // The cause of a failed request when the proxy failed it: the connection
  // to the proxy or its TLS handshake failed, or it refused the tunnel.
  // "proxy URL: cause" then (password hidden), else "".
  std::string ProxyCause(CURLcode result) const;
  // The status with which the proxy refused the current request's CONNECT;
  // 0 when it did not.
  long TunnelRefusal() const;

  // Where the current request is, as libcurl shows it.
  RequestPhase Phase() const;

  // libcurl's progress callback: stops the request when one of its time
  // limits (RequestLimits) has passed.
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  // Takes one Content-Length value list; false when it contradicts an
  // earlier one of the same answer.
  bool TakeContentLength(std::string_view values);

  const HttpOptions& options_;
  AnsweredHosts* answered_;
  std::string first_url_;
  std::function<void(Download)> done_;
  RetryObserver on_retry_;
  CURLSH* tls_sessions_;
  CurlEasy easy_;
  CurlSlist headers_;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  // The current request.
  Address address_;
  std::string proxy_;  // "" when direct
  std::string referer_;
  int redirects_followed_ = 0;
  int tries_ = 1;  // of the whole download
  bool lost_ = false;
  // Why the host could not be reached, after kUnreachable; else "".
  std::string unreachable_cause_;
  // The current request's time limits.
  RequestLimits limits_;
  std::string retry_message_;
  std::optional<std::string> held_retry_line_;
  std::chrono::steady_clock::time_point lost_at_{};
  // The current answer, filled by the callbacks.
  bool answer_started_ = false;  // any byte of it
  bool headers_done_ = false;
  long status_ = 0;
  bool location_seen_ = false;
  std::string location_;
  std::string retry_after_;
  // The wait its Retry-After asks for, once the request is done.
  std::optional<std::chrono::milliseconds> asked_wait_;
  std::string content_length_;  // digits, without leading zeros
  bool conflicting_length_ = false;
  std::string content_encoding_;  // its values, joined with commas
  // It carries a proxy's mark of its own error page (X-Squid-Error, or a
  // Proxy-Status with an error): over plain http, the proxy's answer.
  bool proxy_error_page_ = false;
  std::string body_;  // as sent: still gzip-compressed when so encoded
  // A gzip body's size at which to see again whether what has arrived
  // decodes past the cap (FirstGzipPrefixCheck).
  std::size_t next_gzip_check_ = 0;
  bool body_too_large_ = false;

  Download outcome_;
  bool succeeded_ = false;  // the outcome is body_, still to decode
};

}  // namespace http

#endif  // CLIPCOMB_HTTP_TRANSFER_H_
