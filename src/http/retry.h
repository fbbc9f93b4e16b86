#ifndef CLIPCOMB_HTTP_RETRY_H_
#define CLIPCOMB_HTTP_RETRY_H_

// What a finished request of a download leads to (Decide): its outcome, the
// next request of a redirect, another try after a wait, or the host's pace
// to decide; which failed requests are passing faults worth another try, and
// how long to wait before it. Pure functions of what the transfer saw, so
// that the rule is tested from tables.

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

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

// Everything a finished request showed, as the transfer gathered it from
// libcurl and its own callbacks.
struct RequestEnd {
  // libcurl's result and what was seen of the connection; `request.result`
  // is CURLE_OK when the answer came whole.
  LostRequest request;
  // The final answer's headers were whole, and its status (0 when no answer
  // came).
  bool headers_done = false;
  long status = 0;
  // The status with which the proxy refused the CONNECT tunnel (300 or
  // more); 0 when it did not.
  long tunnel_refusal = 0;
  // The answer named a Location.
  bool has_location = false;
  // The answer's Content-Length values disagreed.
  bool conflicting_length = false;
  // Tries of the download so far, this one included, and the most it may
  // make.
  int tries = 1;
  int most_tries = 3;
};

// What a finished request leads to.
struct RequestDecision {
  enum class Next {
    kSucceeded,    // a whole 2xx answer: its body is the outcome
    kFailed,       // the outcome is a failure, for `cause`
    kFollow,       // a redirect: the next request goes to its Location
    kRetry,        // a passing fault with a try left: the same request after a wait
    kRefused,      // a 429 or 503: the host's pace decides (host_pace.h)
    kUnreachable,  // the host answered before and cannot be reached now: likewise
  };
  // Whose words say what went wrong.
  enum class Cause {
    kNone,
    kConflictingLength,  // "conflicting Content-Length"
    kConnection,         // the connection's failure: the proxy's words, else libcurl's
    kMissingLocation,    // a 301, 302 or 303 without a Location
    kStatus,             // the answer's status: "500 Internal Server Error"
    kBody,               // the body's failure after a 2xx answer's headers
  };
  Next next = Next::kFailed;
  Cause cause = Cause::kNone;
  // kRetry: on a new connection, never on one that libcurl keeps for reuse
  // (an HTTP/2 connection after GOAWAY, or one holding the leftover of an
  // overlong answer).
  bool fresh_connection = false;
  // The request was lost to its connection (LostToTheConnection), which
  // says something of how many requests the server lets a connection carry.
  bool lost = false;

  bool operator==(const RequestDecision&) const = default;
};

// The rule, in order:
// - Disagreeing Content-Lengths fail the download: where the body ends, and
//   so where the connection's next answer begins, is anyone's guess.
// - A request that failed before its final answer's headers: the proxy's
//   refusal of the tunnel is an answer like any other (a passing status is
//   tried again); a host that answered before and cannot be reached now is
//   the pace's to decide; a request lost to its connection is tried again
//   on a fresh one; anything else fails.
// - A redirect with a Location is followed; a 301, 302 or 303 without one
//   fails; a 307 or 308 without one is a final answer.
// - A 429 or 503 is the pace's to decide; another passing status (408, 500,
//   502, 504) is tried again; any other answer that is not 2xx fails.
// - A 2xx answer whose body broke is tried again on a fresh connection when
//   the connection lost it, else fails; a whole one succeeds.
// "Tried again" takes a try: with none left (`tries` == `most_tries`) the
// download fails with that cause instead.
RequestDecision Decide(const RequestEnd& end);

// The wait before the try after try number `tries`: what the answer's
// Retry-After asked for, else `delays[tries - 1]`. `tries` is at least 1
// and at most delays.size().
std::chrono::milliseconds RetryWait(int tries, const std::vector<std::chrono::milliseconds>& delays,
                                    std::optional<std::chrono::milliseconds> asked);

// The wait a Retry-After value asks for at `now`: delta-seconds, or an HTTP
// date in the future, at most `most`; nullopt when the value is neither, or
// a date that has passed (the usual waits then apply: a server whose clock
// is behind ours must not be asked again at once, again and again).
std::optional<std::chrono::milliseconds> RetryAfterWait(std::string_view value,
                                                        std::chrono::system_clock::time_point now,
                                                        std::chrono::milliseconds most);

}  // namespace http

#endif  // CLIPCOMB_HTTP_RETRY_H_
