#include "http/retry.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace http {
namespace {

std::string_view Trim(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 307 and 308 without a Location are final answers; the others are not.
bool NeedsLocation(long status) { return status == 301 || status == 302 || status == 303; }

bool IsSuccess(long status) { return status >= 200 && status <= 299; }

}  // namespace

RequestDecision Decide(const RequestEnd& end) {
  using Next = RequestDecision::Next;
  using Cause = RequestDecision::Cause;
  if (end.conflicting_length) return {Next::kFailed, Cause::kConflictingLength};
  const LostRequest& request = end.request;
  const bool failed = request.result != CURLE_OK;
  const bool lost = failed && LostToTheConnection(request);
  auto fail = [&](Cause cause, bool was_lost) { return RequestDecision{Next::kFailed, cause, false, was_lost}; };
  auto retry_or_fail = [&](Cause cause, bool fresh_connection, bool was_lost) {
    if (end.tries >= end.most_tries) return fail(cause, was_lost);
    return RequestDecision{Next::kRetry, cause, fresh_connection, was_lost};
  };
  if (failed && !end.headers_done) {
    // The proxy's answer to CONNECT is a final answer like any other.
    if (end.tunnel_refusal != 0) {
      if (IsPassingStatus(end.tunnel_refusal)) return retry_or_fail(Cause::kConnection, false, false);
      return fail(Cause::kConnection, false);
    }
    if (HostUnreachable(request)) return {Next::kUnreachable, Cause::kConnection, false, lost};
    if (lost) return retry_or_fail(Cause::kConnection, true, true);
    return fail(Cause::kConnection, lost);
  }
  if (IsRedirect(end.status)) {
    if (end.has_location) return {Next::kFollow, Cause::kNone, false, lost};
    if (NeedsLocation(end.status)) return fail(Cause::kMissingLocation, lost);
  }
  // An error page is no page: its status is the outcome, whatever its body.
  if (!IsSuccess(end.status)) {
    // The host asks us to slow down: its pace, not this download, decides.
    if (end.status == 429 || end.status == 503) return {Next::kRefused, Cause::kStatus, false, lost};
    if (IsPassingStatus(end.status)) return retry_or_fail(Cause::kStatus, false, lost);
    return fail(Cause::kStatus, lost);
  }
  if (failed) {
    if (lost) return retry_or_fail(Cause::kBody, true, true);
    return fail(Cause::kBody, false);
  }
  return {Next::kSucceeded, Cause::kNone, false, false};
}

std::chrono::milliseconds RetryWait(int tries, const std::vector<std::chrono::milliseconds>& delays,
                                    std::optional<std::chrono::milliseconds> asked) {
  return asked.value_or(delays[static_cast<size_t>(tries - 1)]);
}

bool IsPassingStatus(long status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

bool DiedOnReusedConnection(CURLcode result, bool reused) {
  return reused && (result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING);
}

bool HostUnreachable(const LostRequest& request) {
  if (!request.host_answered_before || request.handshake_timed_out) return false;
  switch (request.result) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
      return true;
    case CURLE_OPERATION_TIMEDOUT:
      // A connect that timed out, not a slow answer on a connection made.
      return !request.connected;
    default:
      return false;
  }
}

bool LostToTheConnection(const LostRequest& request) {
  if (request.handshake_timed_out) return true;
  switch (request.result) {
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      // The server spoke HTTP/2 on this connection and then ended the
      // stream or the connection (GOAWAY, RST_STREAM, a close): libcurl
      // 7.88 may even have tried the stream again on the connection that
      // had just said GOAWAY. Nothing else on the connection is trusted.
      return true;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      // Also in the middle of an answer: a GET may be sent again.
      return DiedOnReusedConnection(request.result, request.reused) || request.host_answered_before;
    case CURLE_PARTIAL_FILE:
      // libcurl's words when an HTTP/2 connection ends under an open stream;
      // otherwise an answer cut short, which is the server's.
      if (request.cause.rfind("HTTP/2 stream ", 0) == 0) return true;
      return !request.answer_started && (request.reused || request.host_answered_before);
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
      return HostUnreachable(request);
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The leftover of an answer longer than its Content-Length, read as
      // the start of this one.
      return request.reused && request.cause.find("HTTP/0.9") != std::string_view::npos;
    default:
      return false;
  }
}

std::optional<std::chrono::milliseconds> RetryAfterWait(std::string_view value,
                                                        std::chrono::system_clock::time_point now,
                                                        std::chrono::milliseconds most) {
  using std::chrono::seconds;
  value = Trim(value);
  if (AllDigits(value)) {
    // More digits than fit are more than `most` anyway.
    if (value.size() > 9) return most;
    return std::min<std::chrono::milliseconds>(seconds(std::stol(std::string(value))), most);
  }
  if (value.empty()) return std::nullopt;
  // libcurl reads the three date forms HTTP allows (and a few more).
  time_t date = curl_getdate(std::string(value).c_str(), nullptr);
  if (date == -1) return std::nullopt;
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::from_time_t(date) - now);
  if (wait.count() <= 0) return std::nullopt;
  return std::min(wait, most);
}

}  // namespace http
