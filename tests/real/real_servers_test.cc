// clipcomb against the web server and the proxies that users have: the demo
// site's pages served as static files by nginx (HTTP/1.1 with gzip and
// keep-alive, HTTP/2 over TLS), reached directly or through squid and
// tinyproxy (plain HTTP and CONNECT tunnels). Every gallery must be byte for
// byte the one that clipcomb makes against the demo site itself, with the
// site's address in place of http://clips.example.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "run_binary.h"
#include "servers.h"

namespace {

using real_servers::DemoSite;
using real_servers::Nginx;
using real_servers::NginxSite;
using real_servers::Squid;
using real_servers::TempDir;
using real_servers::TestAuthority;
using real_servers::Tinyproxy;
using testing::HasSubstr;
using testing::Not;
using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;

// The demo site's size for most tests, and the largest N they ask for.
constexpr int kPosts = 200;

// "" when every program is installed, else one line saying what is missing.
std::string Missing(const std::vector<std::string>& programs) {
  std::string missing;
  for (const std::string& program : programs) {
    if (real_servers::FindProgram(program).empty()) missing += (missing.empty() ? "" : ", ") + program;
  }
  if (missing.empty()) return "";
  return "not installed: " + missing + " (tools/install-deps.sh installs the Debian packages)";
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Where two long texts first differ, with a little context, for a failure
// message that does not print half a megabyte.
std::string FirstDifference(const std::string& got, const std::string& want) {
  size_t at =
      std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()), want.begin()).first - got.begin();
  size_t from = at > 80 ? at - 80 : 0;
  std::ostringstream out;
  out << "sizes " << got.size() << " and " << want.size() << "; first difference at byte " << at
      << "\n got: " << got.substr(from, 200) << "\nwant: " << want.substr(from, 200);
  return out.str();
}

// Runs clipcomb_site_from_env N with `env` on top of this environment (less
// its proxy variables).
RunResult RunClipcomb(int n, std::map<std::string, std::string> env) {
  RunOptions options;
  options.env = std::move(env);
  return RunBinary({CLIPCOMB_FROM_ENV_BINARY, std::to_string(n)}, options);
}

// The fields of one line of the test nginx's access log.
struct Answer {
  int port = 0;
  std::string protocol;
  int status = 0;
  std::string uri;
  long connection = 0;
  int request_on_connection = 0;
  std::string gzip_ratio;  // "-" when the answer was not compressed
  std::string via;         // the Via header that proxies add; "" without
};

std::vector<Answer> Answers(const Nginx& nginx) {
  std::vector<Answer> answers;
  for (const std::string& line : nginx.AccessLog()) {
    std::istringstream in(line);
    Answer answer;
    in >> answer.port >> answer.protocol >> answer.status >> answer.uri >> answer.connection >>
        answer.request_on_connection >> answer.gzip_ratio >> std::ws;
    std::getline(in, answer.via);
    if (answer.via.size() >= 2) answer.via = answer.via.substr(1, answer.via.size() - 2);  // quotes
    if (answer.via == "-") answer.via.clear();
    answers.push_back(answer);
  }
  return answers;
}

class RealServersTest : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) {
      dir_.Keep();
      std::printf("the servers' configuration and logs are kept in %s\n", dir_.path().c_str());
    }
  }

  // The gallery of the newest `n` posts that clipcomb makes against the
  // demo site of `posts` posts, reached as a proxy for http://clips.example;
  // made once per test program.
  static const std::string& Reference(int n, int posts = kPosts) {
    static std::map<std::pair<int, int>, std::string> galleries;
    std::string& gallery = galleries[{n, posts}];
    if (!gallery.empty()) return gallery;
    TempDir dir;
    DemoSite site;
    std::string error = site.Start(DEMO_SITE_BINARY, dir.path(), posts);
    EXPECT_EQ(error, "");
    RunResult run =
        RunClipcomb(n, {{"CLIPCOMB_TEST_SITE_ROOT", "http://clips.example"}, {"HTTP_PROXY", site.proxy_url()}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    gallery = run.out;
    return gallery;
  }

  // Runs `clipcomb N` on the site at `root`, trusting the test authority,
  // with `env` on top (the proxy variables, say).
  RunResult Clipcomb(int n, const std::string& root, std::map<std::string, std::string> env = {}) {
    env["CLIPCOMB_TEST_SITE_ROOT"] = root;
    if (!authority_.ca_file.empty()) env.emplace("SSL_CERT_FILE", authority_.ca_file);
    return RunClipcomb(n, std::move(env));
  }

  // Whether the run succeeded with the reference gallery, the site's
  // address in place of the demo site's.
  testing::AssertionResult SameGallery(const RunResult& run, int n, const std::string& root, int posts = kPosts) {
    if (run.exit_code != 0) {
      return testing::AssertionFailure() << "exit code " << run.exit_code << ", signal " << run.signal
                                         << "; stderr ends: "
                                         << run.err.substr(run.err.size() > 600 ? run.err.size() - 600 : 0);
    }
    std::string want = Replace(Reference(n, posts), "http://clips.example", root);
    if (want.empty() || run.out != want) return testing::AssertionFailure() << FirstDifference(run.out, want);
    return testing::AssertionSuccess();
  }

  void MakeAuthority() {
    std::string error = real_servers::MakeTestAuthority(dir_.path(), &authority_);
    ASSERT_EQ(error, "");
  }

  // A site for StartNginx: how nginx serves it and how clipcomb names it.
  struct Site {
    Site(std::string scheme, std::string host, std::vector<std::string> addresses, int keepalive_requests = 1000,
         int posts = kPosts)
        : scheme(std::move(scheme)),
          host(std::move(host)),
          addresses(std::move(addresses)),
          keepalive_requests(keepalive_requests),
          posts(posts) {}

    std::string scheme;                  // "http" or "https"
    std::string host;                    // in the site's address
    std::vector<std::string> addresses;  // where nginx listens
    int keepalive_requests;
    int posts;
    int port = 0;  // set by StartNginx
    std::string Root() const { return scheme + "://" + host + ":" + std::to_string(port); }
  };

  // What nginx adds to a site: directives for its http and server blocks,
  // and a backend (the demo site, each answer `backend_latency` late) that
  // it passes every request to instead of serving the files.
  struct Setup {
    std::string http_directives;
    std::string server_directives;
    bool backend = false;
    std::chrono::milliseconds backend_latency{0};
  };

  // Writes the site's pages for its address on a free port and starts
  // nginx on it; tries another port when one was taken meanwhile.
  void StartNginx(Site& site) { StartNginx(site, Setup()); }
  void StartNginx(Site& site, const Setup& setup) {
    std::string error;
    for (int attempt = 0; attempt < 3; ++attempt) {
      site.port = real_servers::FreeLoopbackPort();
      std::string files = dir_.path() + "/site-" + std::to_string(attempt);
      real_servers::NginxSite served{
          files, site.addresses, site.port, site.scheme == "https", site.keepalive_requests, setup.server_directives,
          ""};
      if (setup.backend) {
        backend_ = std::make_unique<DemoSite>();
        error = backend_->Start(DEMO_SITE_BINARY, dir_.path(), site.posts, site.Root(), setup.backend_latency);
        ASSERT_EQ(error, "");
        served.backend = backend_->address();
      } else {
        error = real_servers::DumpDemoSite(DEMO_SITE_BINARY, files, site.Root(), site.posts);
        ASSERT_EQ(error, "");
      }
      error = nginx_.Start(dir_.path(), {served}, authority_, setup.http_directives);
      if (error.empty()) return;
    }
    FAIL() << error;
  }

  TempDir dir_;
  TestAuthority authority_;
  Nginx nginx_;
  std::unique_ptr<DemoSite> backend_;
};

TEST_F(RealServersTest, NginxHttp11WithGzipAndKeepAliveAtAnIpv6Address) {
  if (std::string missing = Missing({"nginx"}); !missing.empty()) GTEST_SKIP() << missing;
  Site site("http", "[::1]", {"[::1]"});
  ASSERT_NO_FATAL_FAILURE(StartNginx(site));

  for (int n : {12, kPosts}) {
    EXPECT_TRUE(SameGallery(Clipcomb(n, site.Root()), n, site.Root())) << "N=" << n;
  }
  std::vector<Answer> answers = Answers(nginx_);
  ASSERT_FALSE(answers.empty());
  int reused = 0;
  for (const Answer& answer : answers) {
    EXPECT_EQ(answer.protocol, "HTTP/1.1") << answer.uri;
    EXPECT_EQ(answer.status, 200) << answer.uri;
    EXPECT_NE(answer.gzip_ratio, "-") << answer.uri << " was sent uncompressed";
    reused += answer.request_on_connection > 1;
  }
  EXPECT_GT(reused, static_cast<int>(answers.size()) / 2) << "keep-alive connections were hardly reused";
}

TEST_F(RealServersTest, NginxHttp2OverTlsVerifiedAgainstTheTestAuthority) {
  if (std::string missing = Missing({"nginx", "openssl"}); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_NO_FATAL_FAILURE(MakeAuthority());
  Site site("https", "localhost", {"127.0.0.1", "[::1]"});
  ASSERT_NO_FATAL_FAILURE(StartNginx(site));

  for (int n : {12, kPosts}) {
    EXPECT_TRUE(SameGallery(Clipcomb(n, site.Root()), n, site.Root())) << "N=" << n;
  }
  std::vector<Answer> answers = Answers(nginx_);
  ASSERT_FALSE(answers.empty());
  for (const Answer& answer : answers) {
    EXPECT_EQ(answer.protocol, "HTTP/2.0") << answer.uri;
    EXPECT_EQ(answer.status, 200) << answer.uri;
    EXPECT_NE(answer.gzip_ratio, "-") << answer.uri << " was sent uncompressed";
  }

  // Only the test authority vouches for the server: with the system's
  // store the home page fails, and nothing is printed.
  RunResult untrusted = RunClipcomb(
      12, {{"CLIPCOMB_TEST_SITE_ROOT", site.Root()}, {"SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt"}});
  EXPECT_EQ(untrusted.exit_code, 1);
  EXPECT_EQ(untrusted.out, "");
  EXPECT_THAT(untrusted.err, HasSubstr("Get " + site.Root() + ": SSL certificate problem"));
}

// The same tests through squid and through tinyproxy.
class ForwardProxyTest : public RealServersTest, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    if (std::string missing = Missing({"nginx", "openssl", GetParam()}); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    int port = 0;
    std::string error;
    if (GetParam() == "squid") {
      error = squid_.Start(dir_.path());
      port = squid_.port();
    } else {
      error = tinyproxy_.Start(dir_.path());
      port = tinyproxy_.port();
    }
    ASSERT_EQ(error, "");
    proxy_url_ = "http://127.0.0.1:" + std::to_string(port);
  }

  Squid squid_;
  Tinyproxy tinyproxy_;
  std::string proxy_url_;
};

TEST_P(ForwardProxyTest, PlainHttp) {
  Site site("http", "127.0.0.1", {"127.0.0.1"});
  ASSERT_NO_FATAL_FAILURE(StartNginx(site));
  for (int n : {12, kPosts}) {
    EXPECT_TRUE(SameGallery(Clipcomb(n, site.Root(), {{"HTTP_PROXY", proxy_url_}}), n, site.Root())) << "N=" << n;
  }
  std::vector<Answer> answers = Answers(nginx_);
  ASSERT_FALSE(answers.empty());
  for (const Answer& answer : answers) {
    EXPECT_EQ(answer.status, 200) << answer.uri;
    EXPECT_NE(answer.gzip_ratio, "-") << answer.uri << " was sent uncompressed";
    EXPECT_THAT(answer.via, HasSubstr(GetParam())) << answer.uri << " did not come through the proxy";
  }
}

// HTTPS through the proxy's CONNECT tunnels, many runs in a row. nginx
// closes each connection after 10 requests, as servers that limit requests
// per connection do, so new tunnels keep starting while others are busy:
// where libcurl 7.88 once handed a request to a tunnel not yet set up.
TEST_P(ForwardProxyTest, HttpsThroughConnectTunnelsManyTimesInARow) {
  Site site("https", "localhost", {"127.0.0.1", "[::1]"}, /*keepalive_requests=*/10);
  ASSERT_NO_FATAL_FAILURE(MakeAuthority());
  ASSERT_NO_FATAL_FAILURE(StartNginx(site));
  const std::map<std::string, std::string> env = {{"HTTPS_PROXY", proxy_url_}};
  for (auto [n, runs] : {std::pair{12, 20}, std::pair{kPosts, 3}}) {
    int failed = 0;
    for (int run = 1; run <= runs; ++run) {
      testing::AssertionResult same = SameGallery(Clipcomb(n, site.Root(), env), n, site.Root());
      if (!same) ++failed;
      EXPECT_TRUE(same) << "N=" << n << ", run " << run << " of " << runs;
    }
    EXPECT_EQ(failed, 0) << failed << " of " << runs << " runs of N=" << n << " failed";
  }
  // Every request came through the proxy's tunnels: the client asks this
  // server for HTTP/2 when it connects directly, and for HTTP/1.1 only
  // through a proxy.
  for (const Answer& answer : Answers(nginx_)) EXPECT_EQ(answer.protocol, "HTTP/1.1") << answer.uri;
}

INSTANTIATE_TEST_SUITE_P(Proxies, ForwardProxyTest, testing::Values("squid", "tinyproxy"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Graceful nginx reloads in the middle of a run of several hundred posts:
// old workers close their idle keep-alive connections, and a request sent
// on one just then is lost and must be retried; the run must succeed.
TEST_F(RealServersTest, NginxReloadedGracefullyInTheMiddleOfARun) {
  if (std::string missing = Missing({"nginx"}); !missing.empty()) GTEST_SKIP() << missing;
  constexpr int kRunPosts = 400;
  Site site("http", "127.0.0.1", {"127.0.0.1"}, 1000, kRunPosts);
  ASSERT_NO_FATAL_FAILURE(StartNginx(site));
  Reference(kRunPosts, kRunPosts);

  std::atomic<bool> finished = false;
  RunResult run;
  std::thread clipcomb([&] {
    run = Clipcomb(kRunPosts, site.Root());
    finished = true;
  });
  // Reload after every 100 answers, from the listing pages to the last
  // embed pages.
  int reloads = 0;
  for (size_t next = 100; !finished; next += 100) {
    while (!finished && nginx_.AccessLog().size() < next) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (finished) break;
    nginx_.Reload();
    ++reloads;
  }
  clipcomb.join();
  EXPECT_GE(reloads, 3) << "the run ended before nginx was reloaded three times";
  EXPECT_TRUE(SameGallery(run, kRunPosts, site.Root(), kRunPosts));
}

// nginx's own limits as sites set them, over HTTP/1.1 and HTTP/2: a
// strict rate (limit_req without burst, refused with nginx's default 503),
// a rate with a burst (burst=20 nodelay, refused with 429), and a limit of
// connections at once before a backend taking 50 ms a page (limit_conn).
// None sends Retry-After. Every run gives the whole gallery, no refusal
// costs a try, and once the client has seen what the limit is, it is
// refused little more: the first burst of 64 and a few.
struct LimitCase {
  std::string name;
  std::string http_directives;
  std::string server_directives;
  bool backend;
};

void PrintTo(const LimitCase& limit, std::ostream* out) { *out << limit.name; }

class NginxLimitTest : public RealServersTest,
                       public testing::WithParamInterface<std::tuple<LimitCase, std::string>> {};

TEST_P(NginxLimitTest, RunGivesTheWholeGalleryAtThePaceTheLimitAllows) {
  const auto& [limit, scheme] = GetParam();
  std::vector<std::string> programs = {"nginx"};
  if (scheme == "https") programs.push_back("openssl");
  if (std::string missing = Missing(programs); !missing.empty()) GTEST_SKIP() << missing;
  if (scheme == "https") {
    ASSERT_NO_FATAL_FAILURE(MakeAuthority());
  }
  Site site(scheme, scheme == "https" ? "localhost" : "127.0.0.1", {"127.0.0.1"});
  Setup setup{limit.http_directives, limit.server_directives, limit.backend, std::chrono::milliseconds(50)};
  ASSERT_NO_FATAL_FAILURE(StartNginx(site, setup));
  Reference(kPosts);

  const auto started = std::chrono::steady_clock::now();
  RunResult run = Clipcomb(kPosts, site.Root());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  real_servers::WriteFile(dir_.path() + "/clipcomb.log", run.err);
  EXPECT_TRUE(SameGallery(run, kPosts, site.Root()));
  EXPECT_THAT(run.err, Not(HasSubstr("Retrying "))) << "a refusal cost a try";
  int refused = 0;
  const std::vector<Answer> answers = Answers(nginx_);
  for (const Answer& answer : answers) {
    EXPECT_EQ(answer.protocol, scheme == "https" ? "HTTP/2.0" : "HTTP/1.1") << answer.uri;
    refused += answer.status == 503 || answer.status == 429;
  }
  std::printf("%s over %s: %zu requests, %d refused, %.2f s\n", limit.name.c_str(), scheme.c_str(), answers.size(),
              refused, seconds);
  EXPECT_LE(refused, 64 + static_cast<int>(answers.size()) / 20) << "of " << answers.size();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, NginxLimitTest,
    testing::Combine(
        testing::Values(
            LimitCase{"limit_req_200_per_second", "  limit_req_zone $binary_remote_addr zone=clients:1m rate=200r/s;\n",
                      "    limit_req zone=clients;\n", false},
            LimitCase{"limit_req_200_per_second_burst_20_nodelay_429",
                      "  limit_req_zone $binary_remote_addr zone=clients:1m rate=200r/s;\n",
                      "    limit_req zone=clients burst=20 nodelay;\n    limit_req_status 429;\n", false},
            LimitCase{"limit_conn_8_before_a_slow_backend", "  limit_conn_zone $binary_remote_addr zone=clients:1m;\n",
                      "    limit_conn clients 8;\n", true}),
        testing::Values("http", "https")),
    [](const testing::TestParamInfo<std::tuple<LimitCase, std::string>>& info) {
      return std::get<0>(info.param).name + "_" + (std::get<1>(info.param) == "https" ? "http2" : "http11");
    });

}  // namespace

// What ordinary servers do to long runs over HTTP/2 and TLS: graceful
// reloads, a low limit of requests per connection, a restart. Requests lost
// on the way are retried on new connections, and every gallery is whole.
class ServerTroubleTest : public RealServersTest {
 protected:
  struct Tally {
    int runs = 0;
    int failed = 0;
    int retry_lines = 0;   // in all runs
    int outage_lines = 0;  // "Waiting for ..." and "... is back after ..."
    int disturbances = 0;
  };

  // Runs clipcomb N on `site` `runs` times in a row. During each run,
  // `disturb` is called whenever nginx has answered `every` more requests
  // (never after the run has ended; never when `every` is 0), until it
  // returns false.
  Tally RunsWhile(const Site& site, int n, int runs, size_t every, const std::function<bool()>& disturb) {
    Reference(n, site.posts);
    Tally tally;
    for (int i = 1; i <= runs; ++i) {
      std::atomic<bool> finished = false;
      RunResult run;
      std::thread clipcomb([&] {
        run = Clipcomb(n, site.Root());
        finished = true;
      });
      size_t base = nginx_.AccessLog().size();
      bool more = every != 0;
      for (size_t next = base + every; more && !finished; next += every) {
        while (!finished && nginx_.AccessLog().size() < next) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (finished) break;
        more = disturb();
        ++tally.disturbances;
      }
      clipcomb.join();
      ++tally.runs;
      // Kept with the servers' logs when the test fails.
      real_servers::WriteFile(dir_.path() + "/clipcomb-" + std::to_string(i) + ".log", run.err);
      auto count = [&run](const std::string& text) {
        int found = 0;
        for (size_t at = run.err.find(text); at != std::string::npos; at = run.err.find(text, at + 1)) ++found;
        return found;
      };
      tally.retry_lines += count("Retrying ");
      tally.outage_lines += count(" Waiting for ") + count(" is back after ");
      testing::AssertionResult same = SameGallery(run, n, site.Root(), site.posts);
      if (!same) ++tally.failed;
      EXPECT_TRUE(same) << "N=" << n << ", run " << i << " of " << runs;
    }
    std::printf("N=%d: %d of %d runs succeeded, %d disturbances, %d retry lines and %d outage lines in all\n", n,
                tally.runs - tally.failed, tally.runs, tally.disturbances, tally.retry_lines, tally.outage_lines);
    return tally;
  }

  // The TLS connections that carried nginx's answers.
  int Connections() {
    std::set<long> connections;
    for (const Answer& answer : Answers(nginx_)) connections.insert(answer.connection);
    return static_cast<int>(connections.size());
  }
};

TEST_F(ServerTroubleTest, Http2RunMultiplexesOnAFewConnections) {
  if (std::string missing = Missing({"nginx", "openssl"}); !missing.empty()) GTEST_SKIP() << missing;
  constexpr int kRunPosts = 3000;
  ASSERT_NO_FATAL_FAILURE(MakeAuthority());
  Site site("https", "localhost", {"127.0.0.1"}, 1000, kRunPosts);
  ASSERT_NO_FATAL_FAILURE(StartNginx(site));
  Reference(kRunPosts, kRunPosts);
  EXPECT_TRUE(SameGallery(Clipcomb(kRunPosts, site.Root()), kRunPosts, site.Root(), kRunPosts));
  int connections = Connections();
  std::printf("N=%d over HTTP/2: %zu answers on %d TLS connections\n", kRunPosts, Answers(nginx_).size(), connections);
  // One connection carries 1000 requests here (keepalive_requests), so a
  // few are needed; one per request in flight would be dozens.
  EXPECT_LE(connections, 12);
}

TEST_F(ServerTroubleTest, Http2RunsSurviveGracefulReloads) {
  if (std::string missing = Missing({"nginx", "openssl"}); !missing.empty()) GTEST_SKIP() << missing;
  constexpr int kRunPosts = 2000;
  ASSERT_NO_FATAL_FAILURE(MakeAuthority());
  Site site("https", "localhost", {"127.0.0.1"}, 1000, kRunPosts);
  ASSERT_NO_FATAL_FAILURE(StartNginx(site));
  // About five reloads per run, from the listing pages to the embed pages.
  Tally tally = RunsWhile(site, kRunPosts, 3, 700, [this] {
    nginx_.Reload();
    return true;
  });
  EXPECT_EQ(tally.failed, 0) << tally.failed << " of " << tally.runs << " runs failed";
  EXPECT_GE(tally.disturbances, 3 * tally.runs);
}

TEST_F(ServerTroubleTest, Http2RunsSurviveAServerThatClosesConnectionsAfterEightRequests) {
  if (std::string missing = Missing({"nginx", "openssl"}); !missing.empty()) GTEST_SKIP() << missing;
  constexpr int kRunPosts = 1500;
  ASSERT_NO_FATAL_FAILURE(MakeAuthority());
  Site site("https", "localhost", {"127.0.0.1"}, /*keepalive_requests=*/8, kRunPosts);
  ASSERT_NO_FATAL_FAILURE(StartNginx(site));
  Tally tally = RunsWhile(site, kRunPosts, 2, 0, [] { return false; });
  EXPECT_EQ(tally.failed, 0) << tally.failed << " of " << tally.runs << " runs failed";
  // A few dozen at most: without the learned stream limit, each run wrote
  // some 300 as requests crowded onto connections that were ending.
  EXPECT_LE(tally.retry_lines, 60 * tally.runs);
}

TEST_F(ServerTroubleTest, Http2RunSurvivesARestart) {
  if (std::string missing = Missing({"nginx", "openssl"}); !missing.empty()) GTEST_SKIP() << missing;
  constexpr int kRunPosts = 2000;
  ASSERT_NO_FATAL_FAILURE(MakeAuthority());
  Site site("https", "localhost", {"127.0.0.1"}, 1000, kRunPosts);
  ASSERT_NO_FATAL_FAILURE(StartNginx(site));
  // Once per run, half-way: down for 3 s, then for 5 s, then up again.
  int down_seconds = 3;
  Tally tally = RunsWhile(site, kRunPosts, 2, 1500, [this, &down_seconds] {
    EXPECT_EQ(nginx_.Restart(std::chrono::seconds(down_seconds)), "");
    down_seconds = 5;
    return false;
  });
  EXPECT_EQ(tally.failed, 0) << tally.failed << " of " << tally.runs << " runs failed";
  EXPECT_EQ(tally.disturbances, tally.runs) << "a run ended before nginx was restarted";
  // The requests in flight when it stopped are sent again at once, find it
  // down and wait for it with the others, using no try: a few retry lines
  // at most, and the two lines of the wait.
  EXPECT_LE(tally.retry_lines, 4 * tally.runs);
  EXPECT_EQ(tally.outage_lines, 2 * tally.runs);
}

// Down for half a minute in the middle of a run (about 40 s): waited for,
// quietly, and the run gives the whole gallery.
TEST_F(ServerTroubleTest, Http2RunWaitsOutAServerDownForHalfAMinute) {
  if (std::string missing = Missing({"nginx", "openssl"}); !missing.empty()) GTEST_SKIP() << missing;
  constexpr int kRunPosts = 1000;
  ASSERT_NO_FATAL_FAILURE(MakeAuthority());
  Site site("https", "localhost", {"127.0.0.1"}, 1000, kRunPosts);
  ASSERT_NO_FATAL_FAILURE(StartNginx(site));
  Tally tally = RunsWhile(site, kRunPosts, 1, 800, [this] {
    EXPECT_EQ(nginx_.Restart(std::chrono::seconds(30)), "");
    return false;
  });
  EXPECT_EQ(tally.failed, 0);
  EXPECT_EQ(tally.disturbances, 1) << "the run ended before nginx was restarted";
  // Quietly: one line when the wait begins, one when it is back, and no
  // retry line for the requests the restart lost (a few to spare).
  EXPECT_EQ(tally.outage_lines, 2);
  EXPECT_LE(tally.retry_lines, 4);
}

// A proxy reached over TLS (HTTPS_PROXY=https://...) whose certificate a
// private authority signed: SSL_CERT_FILE vouches for the proxy as for the
// site, and a failure of the proxy names the proxy, its password hidden.
TEST_F(RealServersTest, HttpsThroughATlsProxyWithAPrivateAuthority) {
  if (std::string missing = Missing({"nginx", "openssl", "squid"}); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_NO_FATAL_FAILURE(MakeAuthority());
  Site site("https", "localhost", {"127.0.0.1"});
  ASSERT_NO_FATAL_FAILURE(StartNginx(site));
  const int refused_port = real_servers::FreeLoopbackPort();
  Squid squid;
  std::string error = squid.Start(dir_.path(), &authority_, refused_port);
  if (error.find("https_port") != std::string::npos) GTEST_SKIP() << "this squid has no TLS: " << error;
  ASSERT_EQ(error, "");
  const std::string proxy = "https://127.0.0.1:" + std::to_string(squid.port());

  for (int n : {12, kPosts}) {
    EXPECT_TRUE(SameGallery(Clipcomb(n, site.Root(), {{"HTTPS_PROXY", proxy}}), n, site.Root())) << "N=" << n;
  }
  for (const Answer& answer : Answers(nginx_)) EXPECT_EQ(answer.protocol, "HTTP/1.1") << answer.uri;

  // The system's store does not know the proxy's authority.
  RunResult untrusted = RunClipcomb(12, {{"CLIPCOMB_TEST_SITE_ROOT", site.Root()},
                                         {"HTTPS_PROXY", proxy},
                                         {"SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt"}});
  EXPECT_EQ(untrusted.exit_code, 1);
  EXPECT_EQ(untrusted.out, "");
  EXPECT_THAT(untrusted.err, HasSubstr("Get " + site.Root() + ": proxy " + proxy + ": SSL certificate problem"));

  // The proxy refuses the tunnel; the line reads like a refusal of a plain
  // proxy's, after the proxy's name.
  const std::string refused_root = "https://localhost:" + std::to_string(refused_port);
  RunResult refused =
      Clipcomb(12, refused_root, {{"HTTPS_PROXY", "https://me:s3cret@127.0.0.1:" + std::to_string(squid.port())}});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("Get " + refused_root + ": proxy https://me:xxxxx@127.0.0.1:" +
                                     std::to_string(squid.port()) + ": 403 Forbidden\n"));
  EXPECT_THAT(refused.err, Not(HasSubstr("s3cret")));
}
