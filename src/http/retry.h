#ifndef CLIPCOMB_HTTP_RETRY_H_
#define CLIPCOMB_HTTP_RETRY_H_

// Which failed requests are passing faults worth another try, and how long
// to wait before it.

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace http {

// 408, 429, 500, 502, 503 and 504: answers that say "not now" rather than
// "never".
bool IsPassingStatus(long status);

// Whether a request that failed with `result` before any byte of its answer
// arrived, on a connection that was reused (`reused`), died of the race
// where the server closes an idle keep-alive connection just as the request
// goes out: sending it again on another connection is safe.
bool DiedOnReusedConnection(CURLcode result, bool reused);

// A request that failed before its final answer was whole, as libcurl and
// the client saw it.
struct LostRequest {
  CURLcode result = CURLE_OK;
  // libcurl's description of the failure ("Received HTTP/0.9 when not
  // allowed", say).
  std::string_view cause;
  // Sent on a connection made for an earlier request.
  bool reused = false;
  // A connection (TLS and proxy tunnel included) was ready to carry it.
  bool connected = false;
  // Any byte of an answer arrived for it.
  bool answer_started = false;
  // Its host (or the proxy that carries it) answered an earlier request of
  // this run: a failure to reach it now is a server restarting, not a
  // wrong address.
  bool host_answered_before = false;
  // Its TLS handshake with the site took longer than its own limit (the
  // result is then CURLE_OPERATION_TIMEDOUT).
  bool handshake_timed_out = false;
};

// Whether `request` failed to reach a host that answered an earlier request
// of this run: a refused, reset or timed-out connect (TLS and proxy tunnel
// included). A server restarting, most likely. Never a stalled TLS
// handshake: a server that accepts a connection and then says nothing is
// no server restarting (and through a tunnel, the proxy that answered
// before says nothing about the site).
bool HostUnreachable(const LostRequest& request);

// Whether `request` was lost to its connection rather than refused by the
// server, so that the same GET on a fresh connection may well succeed: an
// HTTP/2 stream or connection ended by GOAWAY, a reset or a framing error;
// a request whose connection broke (reset, closed before any answer) on a
// reused connection, or on any connection to a host that answered before
// (a graceful reload, a restart), also in the middle of the answer's body;
// a refused, reset or timed-out connect to a host that answered
// before; an answer that begins with the leftover bytes of an earlier one
// on a reused connection; a stalled TLS handshake, whatever the host did
// before (it may be a passing overload). Any other failure to reach a host
// that never answered fails at once.
bool LostToTheConnection(const LostRequest& request);

// The wait a Retry-After value asks for at `now`: delta-seconds, or an HTTP
// date in the future, at most `most`; nullopt when the value is neither, or
// a date that has passed (the usual waits then apply: a server whose clock
// is behind ours must not be asked again at once, again and again).
std::optional<std::chrono::milliseconds> RetryAfterWait(std::string_view value,
                                                        std::chrono::system_clock::time_point now,
                                                        std::chrono::milliseconds most);

}  // namespace http

#endif  // CLIPCOMB_HTTP_RETRY_H_
