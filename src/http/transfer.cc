#include "http/transfer.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "http/gzip.h"
#include "http/proxy.h"
#include "http/retry.h"
#include "http/status_text.h"

namespace http {
namespace {

// The tenth redirect in a row ends a download.
constexpr int kMaxRedirects = 10;

std::string_view TrimHeaderValue(std::string_view value) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
  return value;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (StartsWithNoCase(text.substr(at), part)) return true;
  }
  return false;
}

using Result = Scheduler::RequestResult;

}  // namespace

Transfer::Transfer(const HttpOptions& options, AnsweredHosts* answered, std::string url,
                   std::function<void(Download)> done, RetryObserver on_retry, CURLSH* tls_sessions)
    : options_(options),
      answered_(answered),
      first_url_(std::move(url)),
      done_(std::move(done)),
      on_retry_(std::move(on_retry)),
      tls_sessions_(tls_sessions),
      limits_({options.connect_timeout, options.tls_handshake_timeout, options.request_deadline}) {}

bool Transfer::Start() {
  easy_.reset(curl_easy_init());
  curl_slist* headers = nullptr;
  // Drop libcurl's own "Accept: */*" and "Proxy-Connection: Keep-Alive":
  // we send no header we did not choose. We ask for gzip ourselves and
  // decode the whole body at once (see Delivery::Run).
  for (const char* header : {"Accept:", "Proxy-Connection:", "Accept-Encoding: gzip"}) {
    curl_slist* longer = curl_slist_append(headers, header);
    if (longer == nullptr) break;
    headers = longer;
  }
  headers_.reset(headers);
  if (!easy_ || !headers_) {
    address_.url = first_url_;
    Fail("out of memory");
    return false;
  }
  CURL* easy = easy_.get();
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  if (tls_sessions_ != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, tls_sessions_);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  // Redirects are followed here, not by libcurl, for exact control.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
  // The proxy is chosen per request in Begin; libcurl must not read the
  // environment itself.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_bytes_per_second);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.low_speed_time.count()));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(options_.max_connection_age.count()));
  // Certificates are always verified (libcurl's default); only the store
  // can change. Our own store replaces the system's: neither of libcurl's
  // built-in places is read then.
  if (!options_.ca_file.empty() || !options_.ca_dir.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.empty() ? nullptr : options_.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, options_.ca_dir.empty() ? nullptr : options_.ca_dir.c_str());
    // A proxy reached over TLS is checked against the same store: libcurl
    // keeps a setting of its own for it.
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, options_.ca_file.empty() ? nullptr : options_.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, options_.ca_dir.empty() ? nullptr : options_.ca_dir.c_str());
  }
  return Begin(first_url_, std::string());
}

bool Transfer::Begin(const std::string& url, const std::string& referer) {
  address_ = Address{url, "", "", 0};
  referer_ = referer;
  ForgetAnswer();
  base::Status parsed = ParseAddress(url, &address_);
  if (!parsed.ok()) {
    Fail(parsed);
    return false;
  }
  base::Status chosen = ChooseProxy(options_.proxy, address_, &proxy_);
  if (!chosen.ok()) {
    Fail(chosen.message());
    return false;
  }
  const bool needs_tls = address_.scheme == "https" || proxy_.rfind("https://", 0) == 0;
  if (needs_tls && !options_.ca_dir.empty() && !options_.tls_reads_ca_dir) {
    Fail("SSL_CERT_DIR is not supported on this system: name a file of PEM certificates in SSL_CERT_FILE instead");
    return false;
  }
  CURL* easy = easy_.get();
  // Over HTTP/2 a request waits for a connection being made to the same
  // host rather than opening one more: one connection carries as many
  // streams as the server allows. Plain http speaks HTTP/1.1 and never
  // waits.
  curl_easy_setopt(easy, CURLOPT_PIPEWAIT, proxy_.empty() && address_.scheme == "https" ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy_.c_str());
  // libcurl's connect timeout covers the site's TLS handshake too: it gets
  // room for both, and limits_ holds each part to its own.
  auto connect_timeout = options_.connect_timeout;
  if (address_.scheme == "https") connect_timeout += options_.tls_handshake_timeout;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  // libcurl 7.88 files every connection through an HTTP proxy under the
  // proxy's address, CONNECT tunnels included. Once one tunnel speaks HTTP/2
  // it takes every tunnel of that proxy for one it may share, and hands a new
  // request to a tunnel still being set up: "send: no filter connected".
  // Through a proxy we ask for HTTP/1.1, which never shares a connection in
  // use; direct connections keep HTTP/2 over TLS.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, proxy_.empty() ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_REFERER, referer_.empty() ? nullptr : referer_.c_str());
  return true;
}

Result Transfer::OnRequestDone(CURLcode result) {
  const std::string target = ConnectionTarget();
  const bool answered_before = answered_->count(target) > 0;
  if (answer_started_) answered_->insert(target);
  long response_code = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &response_code);
  // The request ran out of one of its own time limits.
  const RequestLimits::Verdict stopped =
      result == CURLE_ABORTED_BY_CALLBACK ? limits_.verdict() : RequestLimits::Verdict::kGoOn;
  if (stopped == RequestLimits::Verdict::kDeadlinePassed) {
    lost_ = false;
    Fail(limits_.Cause());
    Result done;
    done.answered = response_code != 0;
    return done;
  }
  // The others are timed-out connects, as libcurl's own would be.
  if (stopped != RequestLimits::Verdict::kGoOn) result = CURLE_OPERATION_TIMEDOUT;
  const std::string cause = result == CURLE_OK ? std::string() : Cause(result);
  RequestEnd end;
  end.request = LostRequest{result,
                            cause,
                            Reused(),
                            Connected(),
                            answer_started_,
                            answered_before,
                            stopped == RequestLimits::Verdict::kHandshakeTimedOut};
  end.headers_done = headers_done_;
  end.status = headers_done_ ? status_ : response_code;
  end.tunnel_refusal = TunnelRefusal();
  end.has_location = !location_.empty();
  end.conflicting_length = conflicting_length_;
  end.tries = tries_;
  end.most_tries = MostTries();
  const RequestDecision decision = Decide(end);
  lost_ = decision.lost;
  if (!retry_after_.empty()) {
    asked_wait_ = RetryAfterWait(retry_after_, std::chrono::system_clock::now(), options_.max_retry_after);
  }

  Result next;
  next.answered = response_code != 0;
  // A request that got no final answer leaves the status of the last one.
  if (!conflicting_length_ && (result == CURLE_OK || headers_done_)) outcome_.status = static_cast<int>(end.status);
  using Next = RequestDecision::Next;
  switch (decision.next) {
    case Next::kSucceeded:
      succeeded_ = true;
      return next;
    case Next::kFailed:
      Fail(CauseText(decision.cause, result));
      return next;
    case Next::kFollow:
      FollowRedirect(&next);
      return next;
    case Next::kRetry:
      // Decide leaves a try for it. A request the connection lost goes again
      // at once, on a fresh one: the waits are for answers that say later.
      next.kind = Result::Kind::kRetry;
      next.retry_wait =
          decision.lost ? std::chrono::milliseconds(0) : NextTryWait().value_or(std::chrono::milliseconds(0));
      RetryOrFail(CauseText(decision.cause, result), decision.fresh_connection);
      return next;
    case Next::kRefused:
      next.kind = Result::Kind::kRefused;
      next.retry_after = asked_wait_;
      break;
    case Next::kUnreachable:
      next.kind = Result::Kind::kUnreachable;
      unreachable_cause_ = CauseText(decision.cause, result);
      break;
  }
  next.failed_try_wait = NextTryWait();
  return next;
}

std::string Transfer::CauseText(RequestDecision::Cause cause, CURLcode result) const {
  using Cause = RequestDecision::Cause;
  switch (cause) {
    case Cause::kConflictingLength:
      return "conflicting Content-Length";
    case Cause::kConnection: {
      std::string proxy_cause = ProxyCause(result);
      return proxy_cause.empty() ? Transfer::Cause(result) : proxy_cause;
    }
    case Cause::kMissingLocation:
      return std::to_string(outcome_.status) + " response missing Location header";
    case Cause::kStatus:
      return AnswerCause(outcome_.status);
    case Cause::kBody:
      return BodyFailure(result);
    case Cause::kNone:
      break;
  }
  return Transfer::Cause(result);
}

Delivery Delivery::Of(std::function<void(Download)> done, Download outcome) {
  Delivery delivery;
  delivery.done_ = std::move(done);
  delivery.outcome_ = std::move(outcome);
  return delivery;
}

void Delivery::Run() {
  std::function<void(Download)> done = std::move(done_);
  done_ = nullptr;
  if (!done) return;
  if (succeeded_) {
    auto fail = [&](const std::string& cause) {
      outcome_.error = base::Status::Error("Get " + RedactedAddress(url_) + ": " + cause);
    };
    const std::string undecodable = "response body could not be decoded: ";
    switch (ContentCodingOf(content_encoding_)) {
      case ContentCoding::kIdentity:
        outcome_.body = std::make_shared<const std::string>(std::move(body_));
        break;
      case ContentCoding::kUnsupported:
        fail(undecodable + "unsupported Content-Encoding \"" + content_encoding_ + "\"");
        break;
      case ContentCoding::kGzip: {
        std::string decoded, why;
        switch (Gunzip(body_, max_body_bytes_, &decoded, &why)) {
          case GunzipResult::kOk:
            outcome_.body = std::make_shared<const std::string>(std::move(decoded));
            break;
          case GunzipResult::kTooLarge:
            fail("response body too large: more than " + std::to_string(max_body_bytes_) + " bytes after decoding");
            break;
          case GunzipResult::kCorrupt:
            fail(undecodable + why);
            break;
        }
        break;
      }
    }
  }
  done(std::move(outcome_));
}

void Transfer::FollowRedirect(Result* next) {
  std::string target;
  base::Status resolved = ResolveLocation(address_.url, location_, &target);
  if (!resolved.ok()) {
    Fail("failed to parse Location header \"" + RedactedAddress(location_) + "\": " + resolved.message());
    return;
  }
  if (redirects_followed_ + 1 >= kMaxRedirects) {
    Fail(base::Status::Error("Get " + RedactedAddress(location_) + ": stopped after " + std::to_string(kMaxRedirects) +
                             " redirects"));
    return;
  }
  ++redirects_followed_;
  // Like browsers, never tell a plain-text site which secure page sent us.
  // (libcurl writes http and https schemes of resolved addresses in lower case.)
  bool leaves_tls = address_.scheme == "https" && target.rfind("https:", 0) != 0;
  std::string referer = leaves_tls ? std::string() : RefererFor(address_.url);
  if (!Begin(target, referer)) return;
  next->kind = Result::Kind::kFollow;
  next->next_host = address_.host;
}

int Transfer::MostTries() const { return 1 + static_cast<int>(options_.retry_delays.size()); }

std::optional<std::chrono::milliseconds> Transfer::NextTryWait() const {
  if (tries_ >= MostTries()) return std::nullopt;
  return RetryWait(tries_, options_.retry_delays, asked_wait_);
}

void Transfer::RetryOrFail(const std::string& cause, bool fresh_connection) {
  if (tries_ >= MostTries()) {
    Fail(cause);
    return;
  }
  ++tries_;
  retry_message_ = "Retrying " + RedactedAddress(address_.url) + ": " + cause + " (" + std::to_string(tries_) + " of " +
                   std::to_string(MostTries()) + ")";
  // The same request again: its address, proxy and Referer are those just
  // sent, which the handle keeps.
  ForgetAnswer();
  // A connection that lost a request may be one that libcurl still keeps
  // for reuse: an HTTP/2 connection after GOAWAY, or one holding the
  // leftover of an overlong answer.
  if (fresh_connection) curl_easy_setopt(easy_.get(), CURLOPT_FRESH_CONNECT, 1L);
}

void Transfer::ForgetAnswer() {
  answer_started_ = false;
  headers_done_ = false;
  status_ = 0;
  location_seen_ = false;
  location_.clear();
  retry_after_.clear();
  asked_wait_.reset();
  unreachable_cause_.clear();
  content_length_.clear();
  conflicting_length_ = false;
  content_encoding_.clear();
  proxy_error_page_ = false;
  body_.clear();
  next_gzip_check_ = FirstGzipPrefixCheck(options_.max_body_bytes);
  body_too_large_ = false;
  error_buffer_[0] = '\0';
  limits_.Reset();
  // A retry asks for a fresh connection itself, after this.
  curl_easy_setopt(easy_.get(), CURLOPT_FRESH_CONNECT, 0L);
}

void Transfer::SendAgain() { ForgetAnswer(); }

std::string Transfer::refusal() const {
  return unreachable_cause_.empty() ? AnswerCause(outcome_.status) : unreachable_cause_;
}

void Transfer::RetryRefusal() {
  const bool unreachable = !unreachable_cause_.empty();
  RetryOrFail(refusal(), /*fresh_connection=*/unreachable);
}

void Transfer::Abandon(const std::string& cause) {
  if (address_.url.empty()) address_.url = first_url_;
  Fail(cause);
}

void Transfer::Fail(const std::string& cause) {
  Fail(base::Status::Error("Get " + RedactedAddress(address_.url) + ": " + cause));
}

void Transfer::Fail(base::Status error) {
  outcome_.body = nullptr;
  outcome_.error = std::move(error);
}

Delivery Transfer::TakeDelivery() {
  Delivery delivery;
  delivery.done_ = std::move(done_);
  done_ = nullptr;
  delivery.outcome_ = std::move(outcome_);
  if (succeeded_ && delivery.outcome_.error.ok()) {
    delivery.succeeded_ = true;
    delivery.body_ = std::move(body_);
    delivery.content_encoding_ = std::move(content_encoding_);
    delivery.url_ = address_.url;
    delivery.max_body_bytes_ = options_.max_body_bytes;
  }
  return delivery;
}

bool Transfer::Reused() const {
  long connects = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_NUM_CONNECTS, &connects);
  return connects == 0;
}

bool Transfer::Connected() const {
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  // (A connect that failed counts no connection either: Reused() says
  // nothing here.)
  return pretransfer > 0;
}

bool Transfer::TunnelOpen() const {
  long connect_code = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &connect_code);
  return connect_code >= 200 && connect_code <= 299;
}

std::string Transfer::ConnectionTarget() const {
  if (!proxy_.empty()) return proxy_;
  return address_.scheme + "://" + address_.host + ":" + std::to_string(address_.port);
}

long Transfer::TunnelRefusal() const {
  if (proxy_.empty()) return 0;
  long connect_code = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &connect_code);
  return connect_code >= 300 ? connect_code : 0;
}

std::string Transfer::ProxyCause(CURLcode result) const {
  if (proxy_.empty() || Connected()) return "";
  std::string prefix = "proxy " + RedactedProxy(proxy_) + ": ";
  if (long refusal = TunnelRefusal(); refusal != 0) return prefix + StatusText(refusal);
  // Through a tunnel that the proxy opened, the failure is the site's.
  if (TunnelOpen()) return "";
  return prefix + Cause(result);
}

std::string Transfer::AnswerCause(long status) const {
  // Over plain http a forward proxy carries the request itself: a 407, or an
  // error page it marks as its own, is its answer, not the site's.
  const bool forwarded = !proxy_.empty() && address_.scheme == "http" && proxy_.rfind("socks", 0) != 0;
  if (forwarded && (status == 407 || proxy_error_page_)) {
    return "proxy " + RedactedProxy(proxy_) + ": " + StatusText(status);
  }
  return StatusText(status);
}

std::string Transfer::Cause(CURLcode result) const {
  if (limits_.verdict() != RequestLimits::Verdict::kGoOn) return limits_.Cause();
  std::string cause = error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(result);
  return cause + CauseNote(result);
}

std::string Transfer::CauseNote(CURLcode result) const {
  if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE) {
    // The trusted certificates are the environment's, not the system's.
    std::string chosen;
    if (!options_.ca_file.empty()) chosen = "SSL_CERT_FILE=" + options_.ca_file;
    if (!options_.ca_dir.empty()) {
      chosen += (chosen.empty() ? "" : " and ") + std::string("SSL_CERT_DIR=") + options_.ca_dir;
    }
    if (!chosen.empty()) return " (certificates trusted from " + chosen + ")";
  }
  if (result == CURLE_COULDNT_RESOLVE_HOST && proxy_.empty() && SentDirectByNoProxy(options_.proxy, address_)) {
    return " (not through the proxy: " + options_.proxy.no_proxy_variable + " sends " + address_.host + " direct)";
  }
  return "";
}

std::string Transfer::BodyFailure(CURLcode result) const {
  if (body_too_large_) {
    return "response body too large: more than " + std::to_string(options_.max_body_bytes) + " bytes after decoding";
  }
  switch (result) {
    case CURLE_PARTIAL_FILE:
      return "response body cut short: " + Cause(result);
    case CURLE_BAD_CONTENT_ENCODING:
      return "response body could not be decoded: " + Cause(result);
    case CURLE_OPERATION_TIMEDOUT:
      return "response body stalled: " + Cause(result);
    case CURLE_RECV_ERROR:
      return "response body interrupted: " + Cause(result);
    default:
      return "reading the response body failed: " + Cause(result);
  }
}

RequestPhase Transfer::Phase() const {
  if (Connected()) return RequestPhase::kUnderway;
  if (address_.scheme != "https") return RequestPhase::kOpening;
  // The site's handshake begins once the proxy has opened the tunnel.
  if (!proxy_.empty()) return TunnelOpen() ? RequestPhase::kHandshake : RequestPhase::kOpening;
  CURL* easy = easy_.get();
  // libcurl 7.88 fills in the peer's address as soon as TCP is connected,
  // and its connect and handshake times only once both are done.
  char* peer = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &peer);
  return peer != nullptr && *peer != '\0' ? RequestPhase::kHandshake : RequestPhase::kOpening;
}

int Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer& transfer = *static_cast<Transfer*>(self);
  RequestLimits& limits = transfer.limits_;
  RequestPhase phase = limits.underway() ? RequestPhase::kUnderway : transfer.Phase();
  // Anything but 0 makes libcurl end the request: CURLE_ABORTED_BY_CALLBACK.
  return limits.Check(RequestLimits::Clock::now(), phase) == RequestLimits::Verdict::kGoOn ? 0 : 1;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  Transfer& transfer = *static_cast<Transfer*>(self);
  size_t length = size * count;
  // A gzip body is kept compressed until it is whole: allow what may still
  // decode under the cap (Delivery::Run checks the decoded size), and stop one
  // whose start already decodes past it.
  size_t most = transfer.options_.max_body_bytes;
  const bool gzip = ContentCodingOf(transfer.content_encoding_) == ContentCoding::kGzip;
  if (gzip) most = MaxGzipBytesFor(most);
  if (length > most - transfer.body_.size()) {
    transfer.body_too_large_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.body_.append(data, length);
  if (gzip && transfer.body_.size() >= transfer.next_gzip_check_) {
    if (GzipPrefixDecodesPast(transfer.body_, transfer.options_.max_body_bytes)) {
      transfer.body_too_large_ = true;
      return CURL_WRITEFUNC_ERROR;
    }
    transfer.next_gzip_check_ = transfer.body_.size() * 2;
  }
  return length;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  Transfer& transfer = *static_cast<Transfer*>(self);
  size_t length = size * count;
  std::string_view line(data, length);
  transfer.answer_started_ = true;
  if (StartsWithNoCase(line, "HTTP/")) {
    // A new answer begins (after a 1xx one, say): forget the last one.
    transfer.headers_done_ = false;
    transfer.location_seen_ = false;
    transfer.location_.clear();
    transfer.retry_after_.clear();
    transfer.content_length_.clear();
    transfer.content_encoding_.clear();
    transfer.proxy_error_page_ = false;
  } else if (TrimHeaderValue(line).empty()) {
    long status = 0;
    curl_easy_getinfo(transfer.easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {
      transfer.headers_done_ = true;
      transfer.status_ = status;
    }
  } else if (!transfer.location_seen_ && StartsWithNoCase(line, "location:")) {
    transfer.location_seen_ = true;
    transfer.location_ = std::string(TrimHeaderValue(line.substr(9)));
  } else if (StartsWithNoCase(line, "content-encoding:")) {
    if (!transfer.content_encoding_.empty()) transfer.content_encoding_ += ',';
    transfer.content_encoding_ += TrimHeaderValue(line.substr(17));
  } else if (StartsWithNoCase(line, "x-squid-error:") ||
             (StartsWithNoCase(line, "proxy-status:") && ContainsNoCase(line, "error="))) {
    // Squid's mark on its own error pages, and the standard one (RFC 9209)
    // of an intermediary that made the answer itself.
    transfer.proxy_error_page_ = true;
  } else if (transfer.retry_after_.empty() && StartsWithNoCase(line, "retry-after:")) {
    transfer.retry_after_ = std::string(TrimHeaderValue(line.substr(12)));
  } else if (StartsWithNoCase(line, "content-length:") && !transfer.TakeContentLength(line.substr(15))) {
    // Stop before the body: the error closes the connection, so nothing
    // after this answer is read as the next one either.
    transfer.conflicting_length_ = true;
    return 0;
  }
  return length;
}

bool Transfer::TakeContentLength(std::string_view values) {
  while (true) {
    size_t comma = values.find(',');
    std::string_view value = TrimHeaderValue(values.substr(0, comma));
    bool digits = !value.empty() && std::all_of(value.begin(), value.end(),
                                                [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    // Anything else is libcurl's to refuse.
    if (!digits) return true;
    while (value.size() > 1 && value.front() == '0') value.remove_prefix(1);
    if (content_length_.empty()) {
      content_length_ = std::string(value);
    } else if (value != content_length_) {
      return false;
    }
    if (comma == std::string_view::npos) return true;
    values.remove_prefix(comma + 1);
  }
}

}  // namespace http
