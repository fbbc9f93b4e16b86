#include "http/url.h"

#include <gtest/gtest.h>

namespace http {
namespace {

struct ParseCase {
  std::string url;
  std::string error;  // empty: accepted
  std::string host = "";
  int port = 0;
};

TEST(ParseAddressTest, AcceptsWebAddressesAndRejectsTheRest) {
  const ParseCase cases[] = {
      {"http://clips.example/", "", "clips.example", 80},
      {"https://clips.example/x", "", "clips.example", 443},
      {"HTTP://Clips.Example:8080/a/../b?q=%zz#f", "", "clips.example", 8080},
      {"http://[::1]:81/", "", "::1", 81},
      {"http://user:pw@clips.example/", "", "clips.example", 80},
      {"/video/x", "Get /video/x: unsupported protocol scheme \"\""},
      {"clips.example/x", "Get clips.example/x: unsupported protocol scheme \"\""},
      {"", "Get : unsupported protocol scheme \"\""},
      {"file:///etc/passwd", "Get file:///etc/passwd: unsupported protocol scheme \"file\""},
      {"FTP://a/b", "Get FTP://a/b: unsupported protocol scheme \"ftp\""},
      {"gopher://a/", "Get gopher://a/: unsupported protocol scheme \"gopher\""},
      {"dict://a/", "Get dict://a/: unsupported protocol scheme \"dict\""},
      {"javascript:alert(1)", "Get javascript:alert(1): unsupported protocol scheme \"javascript\""},
      {"http://clips.example/\n", "parse http://clips.example/\n: invalid control character in URL"},
      {"\x01http://clips.example/", "parse \x01http://clips.example/: invalid control character in URL"},
      {"http://clips.example/\x7f", "parse http://clips.example/\x7f: invalid control character in URL"},
      {"http://clips.example/a b", "parse http://clips.example/a b: invalid space in URL"},
      {" http://clips.example/", "Get  http://clips.example/: unsupported protocol scheme \"\""},
      {"http://clips.example:99999/",
       "parse http://clips.example:99999/: "
       "Port number was not a decimal number between 0 and 65535"},
      {"http://clips.example:x/",
       "parse http://clips.example:x/: "
       "Port number was not a decimal number between 0 and 65535"},
      {"http://[::1/", "parse http://[::1/: Bad IPv6 address"},
      {"http://", "parse http://: no host in URL"},
      {"http:///x", "parse http:///x: no host in URL"},
      {"http:/x", "parse http:/x: no host in URL"},
      {"http:x", "parse http:x: no host in URL"},
      {"http://?q", "parse http://?q: no host in URL"},
      {"http://me:s3cret@clips.example/a b", "parse http://me:xxxxx@clips.example/a b: invalid space in URL"},
      {"ftp://me:s3cret@clips.example/", "Get ftp://me:xxxxx@clips.example/: unsupported protocol scheme \"ftp\""},
      // libcurl decodes a percent-encoded host and lets DEL through.
      {"http://a%7fb/", "parse http://a%7fb/: invalid control character in host"},
      {"http://a%7Fb.example/x", "parse http://a%7Fb.example/x: invalid control character in host"},
      {"http://a%c3%a9b/", "",
       "a\xc3\xa9"
       "b",
       80},  // other bytes are the resolver's business
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.url);
    Address address;
    base::Status status = ParseAddress(c.url, &address);
    EXPECT_EQ(status.message(), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(address.url, c.url);
      EXPECT_EQ(address.host, c.host);
      EXPECT_EQ(address.port, c.port);
    }
  }
}

TEST(ResolveLocationTest, ResolvesAgainstTheRedirectingAddress) {
  const std::string base = "http://clips.example/dir/page?x=1";
  const std::pair<std::string, std::string> cases[] = {
      {"/top", "http://clips.example/top"},
      {"next", "http://clips.example/dir/next"},
      {"../up", "http://clips.example/up"},
      {"?q=2", "http://clips.example/dir/page?q=2"},
      {"//other.example/x", "http://other.example/x"},
      {"https://secure.example/s", "https://secure.example/s"},
      {"HTTP://Other.example/Y", "http://Other.example/Y"},
      {"/with space", "http://clips.example/with%20space"},
      {"/caf\xc3\xa9", "http://clips.example/caf%C3%A9"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"mailto:someone@clips.example", "mailto:someone@clips.example"},
  };
  for (const auto& [location, want] : cases) {
    SCOPED_TRACE(location);
    std::string resolved;
    ASSERT_TRUE(ResolveLocation(base, location, &resolved).ok());
    EXPECT_EQ(resolved, want);
  }
}

TEST(ResolveLocationTest, RejectsUnparsableValues) {
  std::string resolved;
  EXPECT_EQ(ResolveLocation("http://clips.example/", "http://[bad", &resolved).message(), "Bad IPv6 address");
  EXPECT_EQ(ResolveLocation("http://clips.example/", "/a\x01", &resolved).message(),
            "invalid control character in URL");
  EXPECT_FALSE(ResolveLocation("http://clips.example/", "http://x:99999/", &resolved).ok());
}

TEST(RefererForTest, DropsFragmentAndCredentials) {
  EXPECT_EQ(RefererFor("http://clips.example/a?b=1"), "http://clips.example/a?b=1");
  EXPECT_EQ(RefererFor("http://clips.example/a#top"), "http://clips.example/a");
  EXPECT_EQ(RefererFor("http://user:pw@clips.example/a#top"), "http://clips.example/a");
}

TEST(RedactedAddressTest, HidesThePasswordOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://clips.example/a", "http://clips.example/a"},
      {"http://me@clips.example/a", "http://me@clips.example/a"},
      {"http://me:s3cret@clips.example/a", "http://me:xxxxx@clips.example/a"},
      {"HTTPS://me:s3cret@clips.example:8443", "HTTPS://me:xxxxx@clips.example:8443"},
      {"http://me:@clips.example/", "http://me:xxxxx@clips.example/"},
      {"http://:s3cret@clips.example/", "http://:xxxxx@clips.example/"},
      {"http://me:s3:c@r@et@clips.example/", "http://me:xxxxx@clips.example/"},
      {"http://clips.example/a@b:c", "http://clips.example/a@b:c"},
      {"http://clips.example?q=a:b@c", "http://clips.example?q=a:b@c"},
      {"http://clips.example#a:b@c", "http://clips.example#a:b@c"},
      {"/video/a:b@c", "/video/a:b@c"},
      {"mailto:me:x@clips.example", "mailto:me:x@clips.example"},
      {"", ""},
  };
  for (const auto& [url, shown] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(RedactedAddress(url), shown);
  }
}

TEST(RedactedProxyTest, HidesEverythingAfterTheUserName) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"127.0.0.1:3128", "127.0.0.1:3128"},
      {"http://me:s3cret@127.0.0.1:3128", "http://me:xxxxx@127.0.0.1:3128"},
      {"me:s3cret@127.0.0.1:3128", "me:xxxxx@127.0.0.1:3128"},
      {"ftp://me:s3cret@127.0.0.1:13128", "ftp://me:xxxxx@127.0.0.1:13128"},
      {"http://me:s3/c?r#e@t@proxy:1", "http://me:xxxxx@proxy:1"},
      {"http://me@proxy:1", "http://me@proxy:1"},
  };
  for (const auto& [value, shown] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(RedactedProxy(value), shown);
  }
}

}  // namespace
}  // namespace http
