// A TLS handshake that stalls, as the user of the real binary sees it: the
// site's address is https and the proxy opens the tunnel, after which
// nothing comes. Each try ends after the handshake's own 10 s, and the run
// after three, within about 40 s: never a wait for a host taken to be
// restarting. (About 35 s long.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "run_binary.h"
#include "stalling_server.h"

namespace {

using testing::ElementsAre;
using testing_support::LogMessages;
using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;

TEST(EndToEndHandshakeTest, StalledHandshakeThroughATunnelIsThreeTriesOfTenSeconds) {
  StallingServer proxy(StallingServer::Mode::kTunnelingProxy);
  RunOptions options;
  options.env["CLIPCOMB_TEST_SITE_ROOT"] = "https://clips.example";
  options.env["HTTPS_PROXY"] = proxy.url();
  const auto start = std::chrono::steady_clock::now();
  RunResult r = RunBinary({CLIPCOMB_FROM_ENV_BINARY, "1"}, options);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  const std::string cause = "https://clips.example: TLS handshake timed out after 10 s";
  EXPECT_THAT(LogMessages(r.err), ElementsAre("START clipcomb version:1.0", "Retrying " + cause + " (2 of 3)",
                                              "Retrying " + cause + " (3 of 3)", "Get " + cause));
  EXPECT_EQ(proxy.TunnelsOpened(), 3);
  // Three tries of 10 s and the waits of 1 s and 3 s between them; room
  // for a busy machine.
  EXPECT_LT(took, std::chrono::seconds(50));
}

}  // namespace
