// https: certificate checks, and what a redirect between http and https
// tells the next site.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "http/http_client_fixture.h"

namespace http {
namespace {

using ::testing::StartsWith;

// An https site reached directly, and the plain fake site behind the proxy.
class HttpClientTlsTest : public ::testing::Test {
 protected:
  static HttpOptions TrustingOptions(const FakeSite& plain, const FakeSite& secure) {
    HttpOptions options = TestOptions(plain);
    options.proxy.no_proxy = "localhost";
    options.ca_file = secure.ca_file();
    return options;
  }

  FakeSite plain_;
  FakeSite secure_{FakeSite::Transport::kHttps};
  HttpClient client_{TrustingOptions(plain_, secure_)};
};

TEST_F(HttpClientTlsTest, DownloadsFromATrustedServer) {
  secure_.Page(secure_.origin() + "/page", "secret");
  EXPECT_EQ(BodyOrError(client_.Get(secure_.origin() + "/page")), "secret");
  EXPECT_EQ(BodyOrError(client_.Get(secure_.origin() + "/page")), "secret");
  EXPECT_EQ(secure_.AcceptedConnections(), 1);
}

// A connection after the first resumes the TLS session the site gave: no
// second full handshake for the site's CPU or ours. Each download has a
// libcurl handle of its own, so the sessions must be kept across them.
TEST_F(HttpClientTlsTest, LaterConnectionsResumeTheTlsSession) {
  FakeSite::Response closing;
  closing.headers = {{"Connection", "close"}};
  closing.body = "secret";
  secure_.Respond(secure_.origin() + "/page", closing);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(BodyOrError(client_.Get(secure_.origin() + "/page")), "secret");
  std::vector<bool> resumed;
  for (const FakeSite::Request& request : secure_.Requests()) resumed.push_back(request.tls_resumed);
  EXPECT_THAT(resumed, ::testing::ElementsAre(false, true, true));
  EXPECT_EQ(secure_.AcceptedConnections(), 3);
}

TEST_F(HttpClientTlsTest, OwnStoreReplacesTheSystemStore) {
  secure_.Page(secure_.origin() + "/page", "secret");
  struct Case {
    const char* name;
    std::string ca_file;
    std::string ca_dir;
    bool trusted;
  };
  const Case cases[] = {
      {"bundle file", secure_.ca_file(), "", true},
      {"hashed directory", "", secure_.ca_dir(), true},
      {"both", secure_.ca_file(), secure_.ca_dir(), true},
      // A store without the site's authority: the system's is not consulted.
      {"other directory", "", "/nonexistent", false},
      {"other file", "/dev/null", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpOptions options = TestOptions(plain_);
    options.proxy.no_proxy = "localhost";
    options.ca_file = c.ca_file;
    options.ca_dir = c.ca_dir;
    HttpClient client(options);
    Download download = client.Get(secure_.origin() + "/page");
    if (c.trusted) {
      EXPECT_EQ(BodyOrError(download), "secret");
    } else {
      EXPECT_THAT(download.error.message(), StartsWith("Get " + secure_.origin() + "/page: "));
    }
  }
}

// A certificate that fails against the store of the environment names the
// variable that chose it; against the system's store it names none.
TEST_F(HttpClientTlsTest, CertificateErrorsNameTheVariableThatChoseTheStore) {
  secure_.Page(secure_.origin() + "/page", "secret");
  struct Case {
    std::string ca_file;
    std::string ca_dir;
    std::string cause;  // a regular expression, after "Get URL: "
  };
  const Case cases[] = {
      {"/nonexistent", "",
       "error setting certificate file: /nonexistent \\(certificates trusted from "
       "SSL_CERT_FILE=/nonexistent\\)"},
      {"", "/nonexistent", "SSL certificate problem: [^(]+ \\(certificates trusted from SSL_CERT_DIR=/nonexistent\\)"},
      {"/dev/null", "/nonexistent",
       ".+ \\(certificates trusted from SSL_CERT_FILE=/dev/null and "
       "SSL_CERT_DIR=/nonexistent\\)"},
      {"", "", "SSL certificate problem: [^(]+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ca_file + " " + c.ca_dir);
    HttpOptions options = TestOptions(plain_);
    options.proxy.no_proxy = "localhost";
    options.ca_file = c.ca_file;
    options.ca_dir = c.ca_dir;
    HttpClient client(options);
    EXPECT_THAT(client.Get(secure_.origin() + "/page").error.message(),
                testing::MatchesRegex("Get " + secure_.origin() + "/page: " + c.cause));
  }
}

// Where TLS reads no certificate directory (Windows), SSL_CERT_DIR fails
// the requests that need TLS only, before they are sent.
TEST_F(HttpClientTlsTest, UnreadableCertificateDirectoryRefusesOnlyWhatNeedsTls) {
  const std::string refusal =
      ": SSL_CERT_DIR is not supported on this system: name a file of PEM certificates in SSL_CERT_FILE instead";
  secure_.Page(secure_.origin() + "/page", "secret");
  plain_.Page("http://clips.example/plain", "plain");
  plain_.Redirect("http://clips.example/up", secure_.origin() + "/page");
  HttpOptions options = TestOptions(plain_);
  options.proxy.no_proxy = "localhost";
  options.ca_dir = secure_.ca_dir();
  options.tls_reads_ca_dir = false;
  {
    HttpClient client(options);
    EXPECT_EQ(BodyOrError(client.Get("http://clips.example/plain")), "plain");
    EXPECT_EQ(BodyOrError(client.Get(secure_.origin() + "/page")),
              "error: Get " + secure_.origin() + "/page" + refusal);
    EXPECT_EQ(BodyOrError(client.Get("http://clips.example/up")), "error: Get " + secure_.origin() + "/page" + refusal);
  }
  EXPECT_TRUE(secure_.Requests().empty());
  // A proxy reached over TLS needs the directory for a plain address too.
  options.proxy = ProxyConfigVia("https://127.0.0.1:1");
  HttpClient through_tls(options);
  EXPECT_EQ(BodyOrError(through_tls.Get("http://clips.example/plain")),
            "error: Get http://clips.example/plain" + refusal);
}

TEST(HttpOptionsTest, TrustStoreComesFromTheEnvironment) {
  using Environment = std::map<std::string, std::string>;
  struct Case {
    Environment environment;
    std::string ca_file;
    std::string ca_dir;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{{"SSL_CERT_FILE", "/etc/company/ca.pem"}}, "/etc/company/ca.pem", ""},
      {{{"SSL_CERT_DIR", "/etc/company/certs"}}, "", "/etc/company/certs"},
      {{{"SSL_CERT_FILE", "/a.pem"}, {"SSL_CERT_DIR", "/b"}, {"HTTP_PROXY", "p:1"}}, "/a.pem", "/b"},
      {{{"SSL_CERT_FILE", ""}, {"CURL_CA_BUNDLE", "/c.pem"}}, "", ""},
  };
  for (const Case& c : cases) {
    HttpOptions options = HttpOptionsFromEnvironment([&c](const std::string& name) -> std::optional<std::string> {
      auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    });
    EXPECT_EQ(options.ca_file, c.ca_file);
    EXPECT_EQ(options.ca_dir, c.ca_dir);
  }
}

TEST_F(HttpClientTlsTest, RejectsAnUntrustedCertificate) {
  secure_.Page(secure_.origin() + "/page", "secret");
  HttpOptions options = TestOptions(plain_);
  options.proxy.no_proxy = "localhost";  // and the system's certificate store
  HttpClient client(options);
  Download download = client.Get(secure_.origin() + "/page");
  EXPECT_THAT(download.error.message(), StartsWith("Get " + secure_.origin() + "/page: SSL certificate problem: "));
  EXPECT_TRUE(secure_.Requests().empty());
}

TEST_F(HttpClientTlsTest, RefererIsDroppedOnlyWhenLeavingHttps) {
  struct Case {
    std::string from;
    std::string to;
    std::optional<std::string> referer;
  };
  const std::string secure_a = secure_.origin() + "/a";
  const std::string secure_b = secure_.origin() + "/b";
  const Case cases[] = {
      {secure_a, "http://clips.example/b", std::nullopt},
      {secure_a, secure_b, secure_a},
      {"http://clips.example/a", secure_b, "http://clips.example/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    FakeSite& from_site = c.from.rfind("https:", 0) == 0 ? secure_ : plain_;
    FakeSite& to_site = c.to.rfind("https:", 0) == 0 ? secure_ : plain_;
    from_site.Redirect(c.from, c.to);
    to_site.Page(c.to, "arrived");
    EXPECT_EQ(BodyOrError(client_.Get(c.from)), "arrived");
    EXPECT_EQ(to_site.Requests().back().url, c.to);
    EXPECT_EQ(to_site.Requests().back().Header("Referer"), c.referer);
  }
}

}  // namespace
}  // namespace http
