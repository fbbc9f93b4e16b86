// Failures before a response, and failures while reading a body.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "http/http_client_fixture.h"

namespace http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Its client gives up on a silent or dripping server after one second.
class HttpClientFailureTest : public ::testing::Test {
 protected:
  FakeSite site_;
  HttpClient client_{WithShortStallGuard(TestOptions(site_))};
};

struct BodyFailureCase {
  std::string name;
  FakeSite::Response response;
  std::string cause_start;  // after "Get URL: "
};

FakeSite::Response Body(std::string body) {
  FakeSite::Response response;
  response.body = std::move(body);
  return response;
}

TEST_F(HttpClientFailureTest, BodyFailuresNameTheAddressAndTheCause) {
  std::vector<BodyFailureCase> cases;
  {
    FakeSite::Response cut = Body(std::string(10000, 'c'));
    cut.cut_after = 100;
    cases.push_back({"cut short", cut, "response body cut short: transfer closed with 9900 bytes remaining to read"});
  }
  {
    FakeSite::Response corrupt = Body("plain text");
    corrupt.corrupt_gzip = true;
    cases.push_back({"corrupt gzip", corrupt, "response body could not be decoded: "});
  }
  {
    FakeSite::Response stalled = Body("late body");
    stalled.stall_after_headers = seconds(10);
    cases.push_back({"stall after headers", stalled,
                     "response body stalled: Operation too slow. Less than 1024 bytes/sec "
                     "transferred the last 1 seconds"});
  }
  {
    FakeSite::Response drip = Body(std::string(200, 'd'));
    drip.drip_bytes_per_second = 20;
    cases.push_back({"slow drip", drip,
                     "response body stalled: Operation too slow. Less than 1024 bytes/sec "
                     "transferred the last 1 seconds"});
  }
  {
    FakeSite::Response redirect_cut = Body(std::string(1000, 'r'));
    redirect_cut.status = 307;
    redirect_cut.cut_after = 10;
    // The status says more than how its error page broke.
    cases.push_back({"307 without Location cut short", redirect_cut, "307 Temporary Redirect"});
  }
  for (const BodyFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    site_.Respond("http://clips.example/body", c.response);
    Download download = client_.Get("http://clips.example/body");
    EXPECT_THAT(download.error.message(), StartsWith("Get http://clips.example/body: " + c.cause_start));
    EXPECT_EQ(download.body, nullptr);
  }
}

// The gzip decoder's own cases are in gzip_test.cc; here, what reaches a
// download through the client.
TEST_F(HttpClientFailureTest, GzipBodiesAreDecodedWholeOrRefused) {
  struct Case {
    std::string name;
    std::string encoding;
    std::string body;  // on the wire
    std::string want;  // the body, or "error: " and the cause after "Get URL: "
  };
  const std::string undecodable = "error: Get http://clips.example/packed: response body could not be decoded: ";
  const Case cases[] = {
      {"gzip", "gzip", Gzip("packed page"), "packed page"},
      {"x-gzip", "x-gzip", Gzip("packed page"), "packed page"},
      {"concatenated members", "gzip", Gzip("first, ") + Gzip("second"), "first, second"},
      {"identity", "identity", "plain page", "plain page"},
      {"empty", "gzip", "", ""},
      {"trailing garbage", "gzip", Gzip("page") + "garbage", undecodable + "data after the end of the gzip data"},
      {"cut short inside", "gzip", Gzip("page").substr(0, 12), undecodable + "corrupt or cut-short deflate data"},
      {"not asked for", "br", "\x1b\x03", undecodable + "unsupported Content-Encoding \"br\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSite::Response raw;
    raw.raw = "HTTP/1.1 200 OK\r\nContent-Encoding: " + c.encoding +
              "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n" + c.body;
    site_.Respond("http://clips.example/packed", raw);
    EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/packed")), c.want);
  }
}

TEST_F(HttpClientFailureTest, ConflictingContentLengthsAreRefused) {
  struct Case {
    std::string lengths;  // header lines
    bool refused;
  };
  const Case cases[] = {
      {"Content-Length: 10\r\nContent-Length: 5\r\n", true},
      {"Content-Length: 5\r\ncontent-length: 10\r\n", true},
      {"Content-Length: 10, 5\r\n", true},
      {"Content-Length: 10\r\nContent-Length: 10\r\n", false},
      {"Content-Length: 10, 10\r\n", false},
      {"Content-Length: 010\r\nContent-Length: 10\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lengths);
    FakeSite::Response raw;
    raw.raw = "HTTP/1.1 200 OK\r\n" + c.lengths + "Connection: close\r\n\r\n0123456789";
    site_.Respond("http://clips.example/length", raw);
    Download download = client_.Get("http://clips.example/length");
    if (c.refused) {
      EXPECT_EQ(download.error.message(), "Get http://clips.example/length: conflicting Content-Length");
      EXPECT_EQ(download.body, nullptr);
    } else {
      EXPECT_EQ(BodyOrError(download), "0123456789");
    }
  }
  // The connection it came on is gone; the next download is whole.
  site_.Page("http://clips.example/next", "next page");
  EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/next")), "next page");
}

TEST_F(HttpClientFailureTest, SilentServerFailsTheRequest) {
  FakeSite::Response silent = Body("never");
  silent.stall_before_headers = seconds(10);
  site_.Respond("http://clips.example/silent", silent);
  EXPECT_EQ(client_.Get("http://clips.example/silent").error.message(),
            "Get http://clips.example/silent: Operation too slow. Less than 1024 bytes/sec "
            "transferred the last 1 seconds");
}

TEST_F(HttpClientFailureTest, FailureAfterARedirectNamesTheRedirectTarget) {
  site_.Redirect("http://clips.example/start", "/silent");
  FakeSite::Response silent = Body("never");
  silent.stall_before_headers = seconds(10);
  site_.Respond("http://clips.example/silent", silent);
  EXPECT_THAT(client_.Get("http://clips.example/start").error.message(),
              StartsWith("Get http://clips.example/silent: Operation too slow."));
}

TEST_F(HttpClientFailureTest, RedirectIsFollowedEvenWhenItsBodyBreaks) {
  FakeSite::Response redirect = Body(std::string(1000, 'x'));
  redirect.status = 302;
  redirect.headers = {{"Location", "/next"}};
  redirect.cut_after = 10;
  site_.Respond("http://clips.example/start", redirect);
  site_.Page("http://clips.example/next", "next");
  EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/start")), "next");
}

TEST(HttpClientBodyCapTest, CapsTheDecodedSize) {
  FakeSite site;
  HttpOptions options = TestOptions(site);
  options.max_body_bytes = 1000;
  HttpClient client(options);

  site.Page("http://clips.example/fits", std::string(1000, 'f'));
  EXPECT_EQ(BodyOrError(client.Get("http://clips.example/fits")), std::string(1000, 'f'));

  const std::string too_large = ": response body too large: more than 1000 bytes after decoding";
  site.Page("http://clips.example/plain", std::string(1001, 'p'));
  EXPECT_EQ(client.Get("http://clips.example/plain").error.message(), "Get http://clips.example/plain" + too_large);

  // A few hundred bytes on the wire that inflate to a megabyte.
  FakeSite::Response bomb;
  bomb.body = std::string(1 << 20, 'b');
  bomb.gzip = true;
  site.Respond("http://clips.example/bomb", bomb);
  EXPECT_EQ(client.Get("http://clips.example/bomb").error.message(), "Get http://clips.example/bomb" + too_large);
}

TEST(HttpClientConnectTest, RefusedConnectionNamesTheAddress) {
  int port;
  {
    FakeSite gone;  // a port that was free a moment ago
    port = gone.port();
  }
  HttpOptions options;
  options.proxy = ProxyConfigVia("http://127.0.0.1:" + std::to_string(port));
  HttpClient client(options);
  Download download = client.Get("http://clips.example/");
  EXPECT_THAT(download.error.message(),
              StartsWith("Get http://clips.example/: proxy http://127.0.0.1:" + std::to_string(port) +
                         ": Failed to connect to 127.0.0.1 port " + std::to_string(port)));
  EXPECT_THAT(download.error.message(), HasSubstr("Couldn't connect to server"));
}

// A host (here the proxy) that answered earlier in the run and then refuses
// connections is restarting: it is waited for, quietly, and past the wait's
// bound (50 ms here) the download fails at once with one line, naming the
// cause and the wait, without retries.
TEST(HttpClientConnectTest, HostThatAnsweredAndStaysAwayFailsOnceTheWaitIsOver) {
  std::vector<std::string> messages;
  std::mutex mutex;
  auto site = std::make_unique<FakeSite>();
  const std::string proxy = site->proxy_url();
  HttpOptions options = TestOptions(*site);
  options.on_retry = [&](const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(message);
  };
  options.on_pace = options.on_retry;
  HttpClient client(options);
  site->Page("http://clips.example/", "home");
  ASSERT_EQ(BodyOrError(client.Get("http://clips.example/")), "home");
  site.reset();  // the port now refuses connections

  Download download = client.Get("http://clips.example/1");
  const std::string cause = "proxy " + proxy + ": Failed to connect to 127.0.0.1 port ";
  EXPECT_THAT(download.error.message(), StartsWith("Get http://clips.example/1: " + cause));
  EXPECT_THAT(download.error.message(), EndsWith("; still so after 50 ms"));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0], StartsWith("Waiting for clips.example: " + cause));
  EXPECT_THAT(messages[0], EndsWith("; trying again for up to 50 ms"));
}

// A host that answered, then is down for longer than the retry waits: it is
// restarting, and the download waits for it without using its tries.
TEST(HttpClientConnectTest, RestartingHostIsWaitedForWithoutUsingTries) {
  std::vector<std::string> retries, paces;
  std::mutex mutex;
  std::condition_variable slowed;
  auto site = std::make_unique<FakeSite>();
  const int port = site->port();
  const std::string proxy = site->proxy_url();
  HttpOptions options = TestOptions(*site);
  options.pace_most_unreachable = std::chrono::minutes(10);
  options.on_retry = [&](const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex);
    retries.push_back(message);
  };
  options.on_pace = [&](const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex);
    paces.push_back(message);
    slowed.notify_all();
  };
  HttpClient client(options);
  site->Page("http://clips.example/", "home");
  ASSERT_EQ(BodyOrError(client.Get("http://clips.example/")), "home");
  site.reset();  // down: the port refuses connections

  std::promise<Download> result;
  std::future<Download> outcome = result.get_future();
  client.GetAsync("http://clips.example/1", [&result](Download download) { result.set_value(std::move(download)); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // (The outcome comes without a word to wake this.)
    while (paces.empty() && outcome.wait_for(seconds(0)) != std::future_status::ready) {
      slowed.wait_for(lock, milliseconds(10));
    }
  }
  // Down ten times as long as both retry waits together.
  std::this_thread::sleep_for(milliseconds(200));
  ASSERT_NE(outcome.wait_for(seconds(0)), std::future_status::ready) << BodyOrError(outcome.get());
  FakeSite back(FakeSite::Transport::kHttp, port, [](FakeSite& site) { site.Page("http://clips.example/1", "one"); });
  EXPECT_EQ(BodyOrError(outcome.get()), "one");

  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_THAT(retries, IsEmpty());
  ASSERT_EQ(paces.size(), 2u);
  EXPECT_THAT(paces[0],
              StartsWith("Waiting for clips.example: proxy " + proxy + ": Failed to connect to 127.0.0.1 port "));
  EXPECT_THAT(paces[0], EndsWith("; trying again for up to 10 minutes"));
  EXPECT_THAT(paces[1], StartsWith("clips.example is back after "));
}

// A listening socket that never accepts. With `fill_queue`, its one-slot
// queue is taken at once and the kernel ignores further connection attempts,
// so a connect hangs; without, a connect succeeds but nothing ever answers.
class UnansweredPort {
 public:
  explicit UnansweredPort(bool fill_queue) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "bind: errno " << errno;
    listen(listener_, 0);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      if (!fill_queue) break;
      // Non-blocking: a blocking connect to a full queue would wait minutes.
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      // Returns at once, with EINPROGRESS: the attempt waits in the queue.
      (void)connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~UnansweredPort() {
    for (int filler : fillers_) {
      if (filler >= 0) close(filler);
    }
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[2] = {-1, -1};
  int port_ = 0;
};

TEST(HttpClientConnectTest, ConnectTimeoutFails) {
  UnansweredPort unanswered(/*fill_queue=*/true);
  HttpOptions options;
  options.proxy = ProxyConfigVia("http://127.0.0.1:" + std::to_string(unanswered.port()));
  options.connect_timeout = std::chrono::milliseconds(500);
  HttpClient client(options);
  // libcurl words it by where the deadline struck ("Connection timeout
  // after 500 ms", "Failed to connect to ... after 501 ms: Timeout was
  // reached"), unless the client's own limit notices first ("Connection
  // timed out after 500 ms").
  std::string error = client.Get("http://clips.example/").error.message();
  EXPECT_THAT(
      error,
      StartsWith("Get http://clips.example/: proxy http://127.0.0.1:" + std::to_string(unanswered.port()) + ": "));
  EXPECT_THAT(error, ContainsRegex("[Tt]ime(out| out|d out)"));
}

// libcurl's own connect timeout leaves room for the TLS handshake: the
// client holds the connect to its limit all the same.
TEST(HttpClientConnectTest, ConnectTimeoutHoldsForTlsAddressesToo) {
  UnansweredPort unanswered(/*fill_queue=*/true);
  HttpOptions options;
  options.connect_timeout = std::chrono::milliseconds(500);
  HttpClient client(options);
  std::string url = "https://127.0.0.1:" + std::to_string(unanswered.port()) + "/";
  EXPECT_EQ(client.Get(url).error.message(), "Get " + url + ": Connection timed out after 500 ms");
}

TEST(HttpClientProxyTest, CgiRefusesProxyFromTheEnvironment) {
  FakeSite site;
  HttpOptions options = TestOptions(site);
  options.proxy.cgi = true;
  HttpClient client(options);
  EXPECT_EQ(client.Get("http://clips.example/").error.message(),
            "Get http://clips.example/: refusing to use the HTTP_PROXY value in a CGI environment "
            "(REQUEST_METHOD is set)");
  EXPECT_TRUE(site.Requests().empty());
}

TEST(HttpClientProxyTest, NoProxyHostsGoDirect) {
  FakeSite site;
  site.Page("http://127.0.0.1:" + std::to_string(site.port()) + "/direct", "direct");
  site.Page("http://clips.example/proxied", "proxied");
  HttpOptions options = TestOptions(site);
  options.proxy.no_proxy = "127.0.0.1";
  HttpClient client(options);
  std::string direct = "http://127.0.0.1:" + std::to_string(site.port()) + "/direct";
  EXPECT_EQ(BodyOrError(client.Get(direct)), "direct");
  EXPECT_EQ(BodyOrError(client.Get("http://clips.example/proxied")), "proxied");
  std::vector<FakeSite::Request> requests = site.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, direct);
  EXPECT_EQ(requests[1].url, "http://clips.example/proxied");
}

// A name that cannot be resolved says when NO_PROXY sent it past the proxy,
// and only then.
TEST(HttpClientProxyTest, UnresolvedHostSaysWhenNoProxySentItPastTheProxy) {
  FakeSite site;
  struct Case {
    bool proxy;
    std::string note;
  };
  const Case cases[] = {
      {true, " (not through the proxy: no_proxy sends clips.invalid direct)"},
      {false, ""},
  };
  for (const Case& c : cases) {
    HttpOptions options;  // the program's own limits
    if (c.proxy) options.proxy = ProxyConfigVia(site.proxy_url());
    options.proxy.no_proxy = "*";
    options.proxy.no_proxy_variable = "no_proxy";
    HttpClient client(options);
    EXPECT_EQ(client.Get("http://clips.invalid/").error.message(),
              "Get http://clips.invalid/: Could not resolve host: clips.invalid" + c.note);
  }
  EXPECT_TRUE(site.Requests().empty());
}

// Over plain http the proxy answers for the site: its own answers (a 407,
// an error page it marks as its own) name it, as a refused CONNECT does.
// Any other answer is the site's, and so is every answer without a proxy.
TEST(HttpClientProxyTest, TheProxysOwnAnswersNameIt) {
  FakeSite site;
  const std::string proxy = site.proxy_url();
  struct Case {
    const char* name;
    FakeSite::Response answer;
    bool via_proxy;
    std::string cause;
  };
  const Case cases[] = {
      {"407", Answer(407), true, "proxy " + proxy + ": 407 Proxy Authentication Required"},
      {"squid's error page", Answer(502, "", {{"X-Squid-Error", "ERR_CONNECT_FAIL 111"}}), true,
       "proxy " + proxy + ": 502 Bad Gateway"},
      {"a proxy's error by RFC 9209", Answer(504, "", {{"Proxy-Status", "proxy.example; error=connection_timeout"}}),
       true, "proxy " + proxy + ": 504 Gateway Timeout"},
      {"a proxy's status without an error", Answer(403, "", {{"Proxy-Status", "proxy.example; received-status=403"}}),
       true, "403 Forbidden"},
      {"the site's error", Answer(502), true, "502 Bad Gateway"},
      {"407 without a proxy", Answer(407), false, "407 Proxy Authentication Required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = c.via_proxy ? "http://clips.example/a" : proxy + "/a";
    site.Respond(url, c.answer);
    HttpOptions options = TestOptions(site);
    if (!c.via_proxy) options.proxy = ProxyConfig();
    HttpClient client(options);
    EXPECT_EQ(client.Get(url).error.message(), "Get " + url + ": " + c.cause);
  }
}

}  // namespace
}  // namespace http
