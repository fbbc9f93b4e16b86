#include "http/retry.h"

#include <gtest/gtest.h>

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetryAfterWaitTest, ReadsSecondsAndDatesWithinTheCap) {
  // The example date of RFC 9110: Sun, 06 Nov 1994 08:49:37 GMT.
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  const milliseconds most = seconds(60);
  struct Case {
    std::string value;
    std::optional<milliseconds> wait;
  };
  const Case cases[] = {
      {"0", milliseconds(0)},
      {"1", seconds(1)},
      {" 2 ", seconds(2)},
      {"60", seconds(60)},
      {"61", seconds(60)},
      {"99999999999999999999999", seconds(60)},
      {"Sun, 06 Nov 1994 08:50:07 GMT", seconds(30)},    // IMF-fixdate
      {"Sunday, 06-Nov-94 08:50:07 GMT", seconds(30)},   // RFC 850
      {"Sun Nov  6 08:50:07 1994", seconds(30)},         // asctime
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
    EXPECT_EQ(RetryAfterWait(c.value, now, most), c.wait);
  }
}

TEST(LostToTheConnectionTest, TellsLostRequestsFromRefusedOnes) {
  struct Case {
    std::string name;
    LostRequest request;
    bool lost;
  };
  auto Lost = [](CURLcode result, bool reused, bool connected, bool answer_started, bool answered_before,
                 std::string_view cause = "") {
    return LostRequest{result, cause, reused, connected, answer_started, answered_before};
  };
  auto Stalled = [](bool answered_before) {
    return LostRequest{CURLE_OPERATION_TIMEDOUT, "", false, false, false, answered_before, true};
  };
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
      {"HTTP/0.9 on reused", Lost(CURLE_UNSUPPORTED_PROTOCOL, true, true, false, true,
                                  "Received HTTP/0.9 when not allowed"), true},
      {"HTTP/0.9 on new", Lost(CURLE_UNSUPPORTED_PROTOCOL, false, true, false, true,
                               "Received HTTP/0.9 when not allowed"), false},
      {"unsupported scheme", Lost(CURLE_UNSUPPORTED_PROTOCOL, true, true, false, true,
                                  "Protocol \"ftp\" not supported"), false},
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

// A host that accepts the connection and then says nothing is no server
// restarting: its try fails and is counted, never waited for at its pace.
TEST(HostUnreachableTest, ConnectsThatFailAtAHostThatAnsweredBeforeButNotAStalledHandshake) {
  LostRequest refused{CURLE_COULDNT_CONNECT, "", false, false, false, true};
  EXPECT_TRUE(HostUnreachable(refused));
  LostRequest timed_out{CURLE_OPERATION_TIMEDOUT, "", false, false, false, true};
  EXPECT_TRUE(HostUnreachable(timed_out));
  refused.host_answered_before = false;
  EXPECT_FALSE(HostUnreachable(refused));
  LostRequest stalled = timed_out;
  stalled.handshake_timed_out = true;
  EXPECT_FALSE(HostUnreachable(stalled));
}

}  // namespace
}  // namespace http
