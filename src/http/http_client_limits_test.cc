// Every request has an end: the TLS handshake's own limit, the deadline of a
// whole request, and the decoded-size cap of a gzip body that never ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/http_client_fixture.h"
#include "stalling_server.h"

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What a client told of its retries and of its hosts' pace.
struct Told {
  std::mutex mutex;
  std::vector<std::string> retries;
  std::vector<std::string> paces;

  void Listen(HttpOptions* options) {
    options->on_retry = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      retries.push_back(line);
    };
    options->on_pace = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      paces.push_back(line);
    };
  }
};

// A stalled handshake is a failed try in its own words, direct and through
// a tunnel, and never a host restarting: not even through a proxy that has
// answered before, which says nothing about the site behind the tunnel.
TEST(HttpClientHandshakeTest, StalledHandshakeIsAFailedTryWithItsOwnWords) {
  struct Case {
    const char* name;
    StallingServer::Mode mode;
  };
  const Case cases[] = {{"direct", StallingServer::Mode::kSilent},
                        {"through a tunnel", StallingServer::Mode::kTunnelingProxy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StallingServer server(c.mode);
    const bool tunnel = c.mode == StallingServer::Mode::kTunnelingProxy;
    HttpOptions options;
    if (tunnel) options.proxy = ProxyConfigVia(server.url());
    options.tls_handshake_timeout = seconds(1);
    options.retry_delays = {milliseconds(10), milliseconds(10)};
    Told told;
    told.Listen(&options);
    HttpClient client(options);
    if (tunnel) {
      ASSERT_EQ(BodyOrError(client.Get("http://clips.example/")), "ok");
    }
    const std::string url =
        tunnel ? "https://clips.example/" : "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    EXPECT_EQ(client.Get(url).error.message(), "Get " + url + ": TLS handshake timed out after 1 s");
    std::lock_guard<std::mutex> lock(told.mutex);
    EXPECT_THAT(told.retries, ElementsAre("Retrying " + url + ": TLS handshake timed out after 1 s (2 of 3)",
                                          "Retrying " + url + ": TLS handshake timed out after 1 s (3 of 3)"));
    EXPECT_THAT(told.paces, IsEmpty());
    EXPECT_EQ(server.AcceptedConnections(), tunnel ? 4 : 3);
    EXPECT_EQ(server.TunnelsOpened(), tunnel ? 3 : 0);
  }
}

class HttpClientDeadlineTest : public ::testing::Test {
 protected:
  // The error of the download of `url`; a text saying so when it has not
  // ended within a minute (the client's limit failed).
  static std::string ErrorOf(HttpClient& client, const std::string& url) {
    auto result = std::make_shared<std::promise<Download>>();
    std::future<Download> outcome = result->get_future();
    client.GetAsync(url, [result](Download download) { result->set_value(std::move(download)); });
    if (outcome.wait_for(std::chrono::minutes(1)) != std::future_status::ready) return "not ended within a minute";
    return outcome.get().error.message();
  }

  FakeSite site_;
};

// A body sent just fast enough for the low-speed guard, forever, ends at the
// deadline, and is not tried again.
TEST_F(HttpClientDeadlineTest, EndlessDrippedBodyEndsAtTheDeadline) {
  FakeSite::Response drip;
  drip.body = std::string(100, 'd');
  drip.endless = true;
  drip.drip_bytes_per_second = 2048;
  site_.Respond("http://clips.example/endless", drip);
  HttpOptions options = TestOptions(site_);
  options.request_deadline = seconds(2);
  HttpClient client(options);
  EXPECT_EQ(ErrorOf(client, "http://clips.example/endless"),
            "Get http://clips.example/endless: response not complete after 2 s, the most one request may take");
  EXPECT_EQ(site_.RequestCount("http://clips.example/endless"), 1);
}

// An endless gzip body that decodes a thousand times its size is stopped
// soon after its compressed bytes pass what the decoded cap could need, long
// before the deadline; not once its compressed bytes alone reach the cap.
TEST_F(HttpClientDeadlineTest, EndlessGzipBodyStopsAtTheDecodedCap) {
  FakeSite::Response bomb;
  bomb.body = std::string(1 << 20, '\0');
  bomb.gzip = true;
  bomb.endless = true;
  bomb.drip_bytes_per_second = 64 << 10;
  site_.Respond("http://clips.example/bomb", bomb);
  HttpOptions options = TestOptions(site_);
  options.max_body_bytes = std::size_t{4} << 20;
  // At its rate the compressed bytes alone would reach the cap in a minute.
  options.request_deadline = seconds(30);
  HttpClient client(options);
  EXPECT_EQ(ErrorOf(client, "http://clips.example/bomb"),
            "Get http://clips.example/bomb: response body too large: more than 4194304 bytes after decoding");
}

}  // namespace
}  // namespace http
