/*
 * Checks the retry rules as pure functions, mostly from tables: each row holds a finished request
 * and the answer expected for it. The tests go from the parts to the whole, since Decide relies on
 * LostToTheConnection and HostUnreachable, whose results depend on the libcurl code together with
 * what was seen of the connection and the host. Small lambdas build the requests, so a row shows
 * only what sets it apart. No transfer is made, and the current time is passed in as a value.
 */
#include "http/retry.h"

#include <gtest/gtest.h>

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetryAfterWaitTest, ReadsSecondsAndDatesWithinTheCap) {
  // The example date of RFC 9110: Sun, 06 Nov 1994 08:49:37 GMT.
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  // The cap applies to both forms: "61" is cut to 60 s, and the date at 10:00:00, 4223 s after
  // `now`, is cut to the same.
  const milliseconds most = seconds(60);
  struct Case {
    std::string value;
    std::optional<milliseconds> wait;
  };
  // The 08:50:07 dates lie 30 s after `now`. The long row of nines has more than nine digits and
  // returns the cap before std::stol could overflow. "-1" and "1.5" are not all digits, so they
  // reach curl_getdate and must be turned down there, while the empty value returns before it.
  const Case cases[] = {
      {"0", milliseconds(0)},
      {"1", seconds(1)},
      {" 2 ", seconds(2)},
      {"60", seconds(60)},
      {"61", seconds(60)},
      {"99999999999999999999999", seconds(60)},
      {"Sun, 06 Nov 1994 08:50:07 GMT", seconds(30)},   // IMF-fixdate
      {"Sunday, 06-Nov-94 08:50:07 GMT", seconds(30)},  // RFC 850
      {"Sun Nov  6 08:50:07 1994", seconds(30)},        // asctime
      {"Sun, 06 Nov 1994 08:49:00 GMT", std::nullopt},  // past: the usual wait
      {"Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},  // now
      {"Sun, 06 Nov 1994 10:00:00 GMT", seconds(60)},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Retry-After: " + c.value);
    // Comparing optionals keeps "0", a wait of zero, apart from nullopt, which leaves the wait to
    // the usual delays.
    EXPECT_EQ(RetryAfterWait(c.value, now, most), c.wait);
  }
}

TEST(LostToTheConnectionTest, TellsLostRequestsFromRefusedOnes) {
  struct Case {
    std::string name;
    LostRequest request;
    bool lost;
  };
  // The values fill LostRequest by position, so reordering its fields would silently change the
  // meaning of the rows, four of them being bools. handshake_timed_out is left at false.
  auto Lost = [](CURLcode result, bool reused, bool connected, bool answer_started, bool answered_before,
                 std::string_view cause = "") {
    // `cause` is only a view; the rows pass string literals, which outlive the table.
    return LostRequest{result, cause, reused, connected, answer_started, answered_before};
  };
  // The result is the same as for a connect that timed out; only the last flag tells them apart.
  // LostToTheConnection tests that flag before it looks at the result, which is why
  // `answered_before` makes no difference here.
  auto Stalled = [](bool answered_before) {
    return LostRequest{CURLE_OPERATION_TIMEDOUT, "", false, false, false, answered_before, true};
  };
  // Several rows differ in one input that turns the answer. A timeout with `connected` set is a
  // slow answer, not a failed connect, so it is not lost. CURLE_PARTIAL_FILE after the answer has
  // started is lost only when the cause begins with "HTTP/2 stream ", so "cut short", with an
  // empty cause, is not.
  const Case cases[] = {
      // HTTP/2: GOAWAY, a reset stream, a closed connection, framing errors.
      {"h2 stream", Lost(CURLE_HTTP2_STREAM, false, true, true, false), true},
      {"h2 framing", Lost(CURLE_HTTP2, true, true, false, false), true},
      {"h2 connection closed under the stream",
       Lost(CURLE_PARTIAL_FILE, true, true, true, false,
            "HTTP/2 stream 945 was not closed cleanly before end of the underlying stream"),
       true},
      // A request that dies unanswered.
      {"reset on reused", Lost(CURLE_RECV_ERROR, true, true, false, false), true},
      {"nothing on reused", Lost(CURLE_GOT_NOTHING, true, true, false, false), true},
      {"send failed on reused", Lost(CURLE_SEND_ERROR, true, true, false, false), true},
      {"reset on new, host answered before", Lost(CURLE_RECV_ERROR, false, true, false, true), true},
      {"reset on new, host never answered", Lost(CURLE_RECV_ERROR, false, true, false, false), false},
      {"reset in the body, answered before", Lost(CURLE_RECV_ERROR, false, true, true, true), true},
      {"reset in the body, first answer", Lost(CURLE_RECV_ERROR, false, true, true, false), false},
      // Connects to a host that answered before: a restart.
      {"refused, answered before", Lost(CURLE_COULDNT_CONNECT, false, false, false, true), true},
      {"refused, never answered", Lost(CURLE_COULDNT_CONNECT, false, false, false, false), false},
      // (libcurl may report a connection that broke while it was being made.)
      {"reset in the connect, answered before", Lost(CURLE_COULDNT_CONNECT, false, true, false, true), true},
      {"TLS reset, answered before", Lost(CURLE_SSL_CONNECT_ERROR, false, false, false, true), true},
      {"connect timeout, answered before", Lost(CURLE_OPERATION_TIMEDOUT, false, false, false, true), true},
      {"connect timeout, never answered", Lost(CURLE_OPERATION_TIMEDOUT, false, false, false, false), false},
      {"silent server, answered before", Lost(CURLE_OPERATION_TIMEDOUT, false, true, false, true), false},
      // A stalled TLS handshake: tried again whatever the host did before.
      {"handshake stalled, never answered", Stalled(false), true},
      {"handshake stalled, answered before", Stalled(true), true},
      // The leftover of an overlong answer read as the next answer.
      {"HTTP/0.9 on reused",
       Lost(CURLE_UNSUPPORTED_PROTOCOL, true, true, false, true, "Received HTTP/0.9 when not allowed"), true},
      {"HTTP/0.9 on new",
       Lost(CURLE_UNSUPPORTED_PROTOCOL, false, true, false, true, "Received HTTP/0.9 when not allowed"), false},
      {"unsupported scheme",
       Lost(CURLE_UNSUPPORTED_PROTOCOL, true, true, false, true, "Protocol \"ftp\" not supported"), false},
      // Lasting faults.
      {"certificate", Lost(CURLE_PEER_FAILED_VERIFICATION, false, false, false, true), false},
      {"name lookup", Lost(CURLE_COULDNT_RESOLVE_HOST, false, false, false, true), false},
      {"cut short", Lost(CURLE_PARTIAL_FILE, true, true, true, true), false},
      {"too large", Lost(CURLE_WRITE_ERROR, true, true, true, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LostToTheConnection(c.request), c.lost);
  }
}

TEST(DecideTest, WhatAFinishedRequestLeadsTo) {
  using Next = RequestDecision::Next;
  using Cause = RequestDecision::Cause;
  // An answer that came whole with `status`.
  auto Answer = [](long status, int tries = 1) {
    RequestEnd end;
    // Reused, connected, answer started, host answered before. With these set, changing only the
    // result to CURLE_RECV_ERROR makes the request lost, while CURLE_PARTIAL_FILE does not, as the
    // answer had started and the cause is empty.
    end.request = LostRequest{CURLE_OK, "", true, true, true, true};
    end.headers_done = true;
    end.status = status;
    end.tries = tries;
    return end;
  };
  // A request that failed with `result` before its answer's headers.
  auto Failed = [](CURLcode result, bool reused, bool connected, bool answered_before, int tries = 1) {
    RequestEnd end;
    // headers_done stays false and status 0, which sends Decide into its branch for failures
    // before the headers.
    end.request = LostRequest{result, "", reused, connected, false, answered_before};
    // most_tries keeps its default of 3, so try 2 leaves one more and try 3 is the last.
    end.tries = tries;
    return end;
  };
  // `end` is taken by value, so the change touches a copy and the result can stand directly in a
  // table row.
  auto With = [](RequestEnd end, auto change) {
    change(end);
    return end;
  };
  struct Case {
    std::string name;
    RequestEnd end;
    // Rows that give only `next` and `cause` expect fresh_connection and lost to be false.
    RequestDecision decision;
  };
  // Some rows pin the order of the checks in Decide. 429 on try 3 is still kRefused, because the
  // pace is consulted before tries are counted. The tunnel rows carry a result that would count as
  // lost, yet expect `lost` false, because the proxy's refusal is looked at first. On the last try
  // a lost request fails without asking for a fresh connection but still reports `lost`.
  const Case cases[] = {
      {"200", Answer(200), {Next::kSucceeded, Cause::kNone}},
      {"204", Answer(204), {Next::kSucceeded, Cause::kNone}},
      {"404", Answer(404), {Next::kFailed, Cause::kStatus}},
      {"403", Answer(403), {Next::kFailed, Cause::kStatus}},
      {"500, a try left", Answer(500, 2), {Next::kRetry, Cause::kStatus}},
      {"500, the last try", Answer(500, 3), {Next::kFailed, Cause::kStatus}},
      {"408", Answer(408), {Next::kRetry, Cause::kStatus}},
      {"502", Answer(502), {Next::kRetry, Cause::kStatus}},
      {"504", Answer(504), {Next::kRetry, Cause::kStatus}},
      // The pace decides a refusal, tries or not.
      {"429", Answer(429, 3), {Next::kRefused, Cause::kStatus}},
      {"503", Answer(503), {Next::kRefused, Cause::kStatus}},
      {"302 with Location",
       With(Answer(302), [](RequestEnd& e) { e.has_location = true; }),
       {Next::kFollow, Cause::kNone}},
      {"301 without Location", Answer(301), {Next::kFailed, Cause::kMissingLocation}},
      {"303 without Location", Answer(303), {Next::kFailed, Cause::kMissingLocation}},
      {"307 without Location is final", Answer(307), {Next::kFailed, Cause::kStatus}},
      {"conflicting lengths",
       With(Answer(200), [](RequestEnd& e) { e.conflicting_length = true; }),
       {Next::kFailed, Cause::kConflictingLength}},
      // Before the headers.
      {"reset on a reused connection",
       Failed(CURLE_RECV_ERROR, true, true, false),
       {Next::kRetry, Cause::kConnection, true, true}},
      {"reset, the last try",
       Failed(CURLE_RECV_ERROR, true, true, false, 3),
       {Next::kFailed, Cause::kConnection, false, true}},
      {"reset on a new connection to a new host",
       Failed(CURLE_RECV_ERROR, false, true, false),
       {Next::kFailed, Cause::kConnection}},
      {"refused connect, host answered before",
       Failed(CURLE_COULDNT_CONNECT, false, false, true),
       {Next::kUnreachable, Cause::kConnection, false, true}},
      {"refused connect, host never answered",
       Failed(CURLE_COULDNT_CONNECT, false, false, false),
       {Next::kFailed, Cause::kConnection}},
      {"name lookup", Failed(CURLE_COULDNT_RESOLVE_HOST, false, false, true), {Next::kFailed, Cause::kConnection}},
      {"tunnel refused 503",
       With(Failed(CURLE_RECV_ERROR, true, true, true), [](RequestEnd& e) { e.tunnel_refusal = 503; }),
       {Next::kRetry, Cause::kConnection, false, false}},
      {"tunnel refused 407",
       With(Failed(CURLE_RECV_ERROR, true, true, true), [](RequestEnd& e) { e.tunnel_refusal = 407; }),
       {Next::kFailed, Cause::kConnection, false, false}},
      // After a 2xx answer's headers.
      {"body reset, host answered before",
       With(Answer(200), [](RequestEnd& e) { e.request.result = CURLE_RECV_ERROR; }),
       {Next::kRetry, Cause::kBody, true, true}},
      {"body cut short",
       With(Answer(200), [](RequestEnd& e) { e.request.result = CURLE_PARTIAL_FILE; }),
       {Next::kFailed, Cause::kBody}},
      {"body too large",
       With(Answer(200), [](RequestEnd& e) { e.request.result = CURLE_WRITE_ERROR; }),
       {Next::kFailed, Cause::kBody}},
      {"redirect whose body broke",
       With(Answer(302),
            [](RequestEnd& e) {
              // Decide handles the redirect before it looks at a broken body, since the Location
              // came with the headers and the body isn't needed to follow it.
              e.has_location = true;
              e.request.result = CURLE_PARTIAL_FILE;
            }),
       {Next::kFollow, Cause::kNone}},
      {"error page whose body broke",
       With(Answer(404), [](RequestEnd& e) { e.request.result = CURLE_PARTIAL_FILE; }),
       {Next::kFailed, Cause::kStatus}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestDecision got = Decide(c.end);
    // Comparing field by field shows which one differs. The enums are cast to int, so a mismatch
    // prints positions in the enum, such as 3 for kRetry.
    EXPECT_EQ(static_cast<int>(got.next), static_cast<int>(c.decision.next));
    EXPECT_EQ(static_cast<int>(got.cause), static_cast<int>(c.decision.cause));
    EXPECT_EQ(got.fresh_connection, c.decision.fresh_connection);
    EXPECT_EQ(got.lost, c.decision.lost);
  }
}

// A host that accepts the connection and then says nothing is no server
// restarting: its try fails and is counted, never waited for at its pace.
TEST(HostUnreachableTest, ConnectsThatFailAtAHostThatAnsweredBeforeButNotAStalledHandshake) {
  // The last value given is host_answered_before, and handshake_timed_out stays false.
  LostRequest refused{CURLE_COULDNT_CONNECT, "", false, false, false, true};
  EXPECT_TRUE(HostUnreachable(refused));
  // `connected` is false, which is what makes this timeout a failed connect; were it true,
  // HostUnreachable would return false.
  LostRequest timed_out{CURLE_OPERATION_TIMEDOUT, "", false, false, false, true};
  EXPECT_TRUE(HostUnreachable(timed_out));
  refused.host_answered_before = false;
  EXPECT_FALSE(HostUnreachable(refused));
  LostRequest stalled = timed_out;
  // The flag is the only change from `timed_out`, so it alone turns the result.
  // LostToTheConnection still returns true for such a request, so Decide retries it while tries
  // are left.
  stalled.handshake_timed_out = true;
  EXPECT_FALSE(HostUnreachable(stalled));
}

}  // namespace
}  // namespace http
