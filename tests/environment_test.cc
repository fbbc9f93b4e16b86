// What the environment tells the real binary about the network: proxies,
// the hosts that bypass them, and the certificates to trust.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_site.h"
#include "run_binary.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::LogMessages;
using testing_support::RunBinary;
using testing_support::RunOptions;
using testing_support::RunResult;

const std::string kR = CLIPCOMB_SITE_ROOT;

std::string PostPage(const std::string& title) {
  return "<html><head><meta name=\"description\" content=\"" + title + "\"></head></html>";
}

TEST(EndToEndEnvironmentTest, ProxyPasswordNeverShows) {
  const std::pair<std::string, std::string> cases[] = {
      {"ftp://me:s3cret@127.0.0.1:13128",
       "invalid proxy address \"ftp://me:xxxxx@127.0.0.1:13128\": unsupported proxy scheme \"ftp\""},
      {"http://me:s3cret@127.0.0.1:99999",
       "invalid proxy address \"http://me:xxxxx@127.0.0.1:99999\": Port number was not a decimal number between 0 "
       "and 65535"},
      // libcurl reads "s3" as the port; what follows the user name still
      // stays hidden up to the last "@".
      {"me:s3/cr@t@[::1",
       "invalid proxy address \"me:xxxxx@[::1\": Port number was not a decimal number between "
       "0 and 65535"},
  };
  for (const auto& [proxy, cause] : cases) {
    SCOPED_TRACE(proxy);
    RunOptions options;
    options.env["HTTP_PROXY"] = proxy;
    RunResult r = RunBinary({CLIPCOMB_BINARY, "1"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(LogMessages(r.err), testing::ElementsAre("HTTP_PROXY: " + cause));
    EXPECT_THAT(r.err, Not(HasSubstr("s3")));
  }
}

// A proxy value that libcurl would skip, connecting direct: the run stops
// at once instead, naming the variable, though the site answers direct
// requests and the run would succeed without the proxy.
TEST(EndToEndEnvironmentTest, UnusableProxyStopsTheRunBeforeAnyRequest) {
  FakeSite site;
  FakeSite proxy;
  const std::string root = site.origin();
  site.Page(root, ListingEntries({root + "/pictures/p"}));
  site.Page(root + "/pictures/p", PostPage("direct"));
  const std::string at = "@127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    std::string variable;
    std::string value;
    std::string line;
  };
  const Case cases[] = {
      {"HTTP_PROXY", "http://u%0d%0aX:pw" + at,
       "HTTP_PROXY: invalid proxy address \"http://u%0d%0aX:xxxxx" + at +
           "\": its user name holds a control character once decoded"},
      {"http_proxy", "u%00:pw" + at,
       "http_proxy: invalid proxy address \"u%00:xxxxx" + at +
           "\": its user name holds a control character once decoded"},
      {"HTTP_PROXY", "http://u:p%0Aw" + at,
       "HTTP_PROXY: invalid proxy address \"http://u:xxxxx" + at +
           "\": its password holds a control character once decoded"},
      // Raw, the same bytes show escaped in the log.
      {"HTTP_PROXY", "http://u\r\nX:pw" + at,
       "HTTP_PROXY: invalid proxy address \"http://u%0D%0AX:xxxxx" + at + "\": Bad user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunOptions options;
    options.env["CLIPCOMB_TEST_SITE_ROOT"] = root;
    options.env[c.variable] = c.value;
    RunResult r = RunBinary({CLIPCOMB_FROM_ENV_BINARY, "1"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(LogMessages(r.err), testing::ElementsAre(c.line));
    EXPECT_TRUE(site.Requests().empty()) << "went direct";
    EXPECT_TRUE(proxy.Requests().empty());
  }
}

// The proxy's own answer names the proxy; a name that NO_PROXY sent past
// the proxy and that cannot be resolved says so.
TEST(EndToEndEnvironmentTest, ErrorsSayWhenTheProxyIsTheCause) {
  FakeSite proxy;
  proxy.Page(kR, "<h1>Proxy Authentication Required</h1>", 407);
  struct Case {
    std::string no_proxy;
    std::string line;
  };
  const Case cases[] = {
      {"", "Get " + kR + ": proxy " + proxy.proxy_url() + ": 407 Proxy Authentication Required"},
      {"*", "Get " + kR +
                ": Could not resolve host: clips.example (not through the proxy: NO_PROXY sends "
                "clips.example direct)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no_proxy);
    RunOptions options;
    options.env["HTTP_PROXY"] = proxy.proxy_url();
    if (!c.no_proxy.empty()) options.env["NO_PROXY"] = c.no_proxy;
    RunResult r = RunBinary({CLIPCOMB_BINARY, "1"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(LogMessages(r.err), testing::ElementsAre("START clipcomb version:1.0", c.line));
  }
}

// Whether the post at `host` went direct with NO_PROXY=`no_proxy`: the
// proxy answers for the site and for a post at the other site's address,
// which answers that post itself; which of the two saw the post's request
// tells.
bool WentDirect(const std::string& no_proxy, const std::string& host) {
  FakeSite direct;
  std::string post = "http://" + host + ":" + std::to_string(direct.port()) + "/pictures/p";
  FakeSite proxy;
  proxy.Page(kR, ListingEntries({post}));
  proxy.Page(post, PostPage("via proxy"));
  direct.Page(post, PostPage("direct"));
  RunOptions options;
  options.env["HTTP_PROXY"] = proxy.proxy_url();
  options.env["NO_PROXY"] = no_proxy;
  RunResult r = RunBinary({CLIPCOMB_BINARY, "1"}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  bool went_direct = direct.RequestCount(post) > 0;
  EXPECT_NE(went_direct, proxy.RequestCount(post) > 0) << "exactly one of them";
  EXPECT_THAT(r.out, HasSubstr(went_direct ? "<h1>1. direct</a>" : "<h1>1. via proxy</a>"));
  return went_direct;
}

TEST(EndToEndNoProxyTest, AddressesMatchByRangeAndNamesByLabel) {
  struct Case {
    std::string no_proxy;
    std::string host;
    bool direct;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.0/8", "127.0.0.1", true},
      {"other.example, 127.0.0.1/32", "127.0.0.1", true},
      {"10.0.0.0/8", "127.0.0.1", false},
      {"0.1", "127.0.0.1", false},
      {".0.0.1", "127.0.0.1", false},
      {"*.0.0.1", "127.0.0.1", false},
      {"localhost", "localhost", true},
      {"LOCALHOST", "localhost", true},
      {".localhost", "localhost", false},
      {"calhost", "localhost", false},
      {"127.0.0.0/8", "localhost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("NO_PROXY=" + c.no_proxy + " host " + c.host);
    EXPECT_EQ(WentDirect(c.no_proxy, c.host), c.direct);
  }
}

// The site links a post on an https server whose certificate authority
// only the test knows.
TEST(EndToEndTrustTest, PrivateAuthorityIsTrustedThroughTheEnvironment) {
  FakeSite plain;
  FakeSite secure(FakeSite::Transport::kHttps);
  std::string post = secure.origin() + "/pictures/p";
  plain.Page(kR, ListingEntries({post}));
  secure.Page(post, PostPage("over tls"));
  struct Case {
    const char* name;
    std::string variable;
    std::string value;
    std::string failure;  // the last line's regular expression; "" when the run succeeds
  } cases[] = {
      {"bundle file", "SSL_CERT_FILE", secure.ca_file(), ""},
      {"hashed directory", "SSL_CERT_DIR", secure.ca_dir(), ""},
      // The system's store: no variable to name.
      {"neither", "", "", "Get " + post + ": SSL certificate problem: [^(]+"},
      {"missing file", "SSL_CERT_FILE", "/nonexistent",
       "Get " + post +
           ": error setting certificate file: /nonexistent \\(certificates trusted from "
           "SSL_CERT_FILE=/nonexistent\\)"},
      {"wrong directory", "SSL_CERT_DIR", "/etc",
       "Get " + post + ": SSL certificate problem: [^(]+ \\(certificates trusted from SSL_CERT_DIR=/etc\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.env["HTTP_PROXY"] = plain.proxy_url();
    options.env["NO_PROXY"] = "localhost";
    if (!c.variable.empty()) options.env[c.variable] = c.value;
    RunResult r = RunBinary({CLIPCOMB_BINARY, "1"}, options);
    if (!c.failure.empty()) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_THAT(LogMessages(r.err).back(), testing::MatchesRegex(c.failure));
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_THAT(r.out, HasSubstr("<h1>1. over tls</a>"));
    }
  }
}

}  // namespace
