#include "http/proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace http {
namespace {

using Environment = std::map<std::string, std::string>;

ProxyConfig ConfigFor(const Environment& environment) {
  return ProxyConfigFromEnvironment([&environment](const std::string& name) -> std::optional<std::string> {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  });
}

struct ChooseCase {
  std::string name;
  Environment environment;
  std::string url;
  std::string proxy;  // "" = direct
  std::string error = "";
};

TEST(ChooseProxyTest, FollowsTheEnvironment) {
  const ChooseCase cases[] = {
      {"nothing set", {}, "http://clips.example/", ""},
      {"upper case", {{"HTTP_PROXY", "http://p:1"}}, "http://clips.example/", "http://p:1"},
      {"lower case", {{"http_proxy", "http://p:2"}}, "http://clips.example/", "http://p:2"},
      {"upper wins",
       {{"HTTP_PROXY", "http://p:1"}, {"http_proxy", "http://p:2"}},
       "http://clips.example/",
       "http://p:1"},
      {"empty upper falls back",
       {{"HTTP_PROXY", ""}, {"http_proxy", "http://p:2"}},
       "http://clips.example/",
       "http://p:2"},
      {"no scheme means http", {{"HTTP_PROXY", "127.0.0.1:3128"}}, "http://clips.example/", "http://127.0.0.1:3128"},
      {"other schemes kept", {{"HTTP_PROXY", "socks5://p:1080"}}, "http://clips.example/", "socks5://p:1080"},
      {"https proxy ignored for http", {{"HTTPS_PROXY", "http://s:1"}}, "http://clips.example/", ""},
      {"https upper",
       {{"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:1"}},
       "https://clips.example/",
       "http://s:1"},
      {"https lower",
       {{"https_proxy", "http://s:2"}, {"HTTP_PROXY", "http://p:1"}},
       "https://clips.example/",
       "http://s:2"},
      {"https falls back to http",
       {{"HTTPS_PROXY", ""}, {"http_proxy", "http://p:2"}},
       "https://clips.example/",
       "http://p:2"},
      {"no_proxy host", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "clips.example"}}, "http://clips.example/", ""},
      {"lower no_proxy", {{"HTTP_PROXY", "p:1"}, {"no_proxy", "clips.example"}}, "http://clips.example/", ""},
      {"empty NO_PROXY falls back",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", ""}, {"no_proxy", "*"}},
       "http://clips.example/",
       ""},
      {"NO_PROXY wins",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "other.example"}, {"no_proxy", "*"}},
       "http://clips.example/",
       "http://p:1"},
      {"no_proxy other host",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "other.example"}},
       "http://clips.example/",
       "http://p:1"},
      {"cgi refuses HTTP_PROXY",
       {{"HTTP_PROXY", "p:1"}, {"REQUEST_METHOD", "GET"}},
       "http://clips.example/",
       "",
       "refusing to use the HTTP_PROXY value in a CGI environment (REQUEST_METHOD is set)"},
      {"cgi refuses http_proxy",
       {{"http_proxy", "p:1"}, {"REQUEST_METHOD", "GET"}},
       "http://clips.example/",
       "",
       "refusing to use the http_proxy value in a CGI environment (REQUEST_METHOD is set)"},
      {"cgi refuses the https fallback",
       {{"HTTP_PROXY", "p:1"}, {"REQUEST_METHOD", "GET"}},
       "https://clips.example/",
       "",
       "refusing to use the HTTP_PROXY value in a CGI environment (REQUEST_METHOD is set)"},
      {"cgi keeps HTTPS_PROXY",
       {{"HTTPS_PROXY", "s:1"}, {"REQUEST_METHOD", "GET"}},
       "https://clips.example/",
       "http://s:1"},
      {"cgi without proxy", {{"REQUEST_METHOD", "GET"}}, "http://clips.example/", ""},
      {"cgi with no_proxy match",
       {{"HTTP_PROXY", "p:1"}, {"REQUEST_METHOD", "GET"}, {"NO_PROXY", "clips.example"}},
       "http://clips.example/",
       ""},
      {"empty REQUEST_METHOD is no cgi",
       {{"HTTP_PROXY", "p:1"}, {"REQUEST_METHOD", ""}},
       "http://clips.example/",
       "http://p:1"},
      {"bad proxy port",
       {{"HTTP_PROXY", "p:99999"}},
       "http://clips.example/",
       "",
       "invalid proxy address \"p:99999\": Port number was not a decimal number between 0 and 65535"},
      {"bad proxy scheme",
       {{"HTTP_PROXY", "ftp://p:21"}},
       "http://clips.example/",
       "",
       "invalid proxy address \"ftp://p:21\": unsupported proxy scheme \"ftp\""},
      {"bad proxy hides its password",
       {{"HTTP_PROXY", "ftp://me:s3cret@127.0.0.1:13128"}},
       "http://clips.example/",
       "",
       "invalid proxy address \"ftp://me:xxxxx@127.0.0.1:13128\": unsupported proxy scheme \"ftp\""},
      {"bad port hides the password",
       {{"HTTPS_PROXY", "me:s3cr@t@p:99999"}},
       "https://clips.example/",
       "",
       "invalid proxy address \"me:xxxxx@p:99999\": Port number was not a decimal number between 0 and 65535"},
      // libcurl 7.88 would connect direct with each of these.
      {"user name decodes to CR LF",
       {{"HTTP_PROXY", "http://u%0d%0aX:p@127.0.0.1:1"}},
       "http://clips.example/",
       "",
       "invalid proxy address \"http://u%0d%0aX:xxxxx@127.0.0.1:1\": its user name holds a control character once "
       "decoded"},
      {"user name decodes to NUL",
       {{"HTTP_PROXY", "u%00:p@127.0.0.1:1"}},
       "http://clips.example/",
       "",
       "invalid proxy address \"u%00:xxxxx@127.0.0.1:1\": its user name holds a control character once decoded"},
      {"password decodes to a line feed",
       {{"HTTPS_PROXY", "http://u:p%0A@127.0.0.1:1"}},
       "https://clips.example/",
       "",
       "invalid proxy address \"http://u:xxxxx@127.0.0.1:1\": its password holds a control character once decoded"},
      {"user name decodes to DEL",
       {{"HTTP_PROXY", "http://u%7F@127.0.0.1:1"}},
       "http://clips.example/",
       "",
       "invalid proxy address \"http://u%7F@127.0.0.1:1\": its user name holds a control character once decoded"},
      {"raw line feed",
       {{"HTTP_PROXY", "http://u\r\nX:p@127.0.0.1:1"}},
       "http://clips.example/",
       "",
       "invalid proxy address \"http://u\r\nX:xxxxx@127.0.0.1:1\": Bad user"},
      {"escapes of printable bytes are fine",
       {{"HTTP_PROXY", "http://u%41%zz%4:p%20w@127.0.0.1:1"}},
       "http://clips.example/",
       "http://u%41%zz%4:p%20w@127.0.0.1:1"},
  };
  for (const ChooseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Address address;
    ASSERT_TRUE(ParseAddress(c.url, &address).ok());
    std::string proxy = "unchanged";
    base::Status status = ChooseProxy(ConfigFor(c.environment), address, &proxy);
    EXPECT_EQ(status.message(), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(proxy, c.proxy);
    }
  }
}

TEST(CheckProxyConfigTest, AnUnusableValueThatIsSetNamesItsVariable) {
  struct Case {
    Environment environment;
    std::string error;  // "" when usable
  };
  const Case cases[] = {
      {{}, ""},
      {{{"HTTP_PROXY", "http://me:pw@127.0.0.1:3128"}, {"HTTPS_PROXY", "socks5h://127.0.0.1:1080"}}, ""},
      {{{"http_proxy", "http://u%0d%0aX:p@127.0.0.1:1"}},
       "http_proxy: invalid proxy address \"http://u%0d%0aX:xxxxx@127.0.0.1:1\": its user name holds a control "
       "character once decoded"},
      {{{"HTTP_PROXY", "p:1"}, {"https_proxy", "ftp://s:1"}},
       "https_proxy: invalid proxy address \"ftp://s:1\": unsupported proxy scheme \"ftp\""},
      // Judged though no request of the run may need it: a value that is set
      // is meant to be used.
      {{{"HTTPS_PROXY", "s:99999"}, {"NO_PROXY", "*"}},
       "HTTPS_PROXY: invalid proxy address \"s:99999\": Port number was not a decimal number between 0 and 65535"},
      // Under CGI the http_proxy value is refused whole, whatever it holds.
      {{{"HTTP_PROXY", "u%00@p:1"}, {"REQUEST_METHOD", "GET"}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckProxyConfig(ConfigFor(c.environment)).message(), c.error);
  }
}

struct BypassCase {
  std::string no_proxy;
  std::string host;
  int port;
  bool direct;
};

TEST(BypassesProxyTest, MatchesHostsDomainsAddressesAndPorts) {
  const BypassCase cases[] = {
      {"", "clips.example", 80, false},
      {"*", "clips.example", 80, true},
      {"clips.example", "clips.example", 80, true},
      {"CLIPS.Example", "clips.example", 80, true},
      {"clips.example", "www.clips.example", 80, true},
      {"clips.example", "badclips.example", 80, false},
      {"clips.example", "example", 80, false},
      {".clips.example", "www.clips.example", 80, true},
      {".clips.example", "clips.example", 80, false},
      {"*.clips.example", "www.clips.example", 80, true},
      {"other.example, clips.example", "clips.example", 80, true},
      {" other.example ,, clips.example ", "clips.example", 80, true},
      {"clips.example:8080", "clips.example", 8080, true},
      {"clips.example:8080", "clips.example", 80, false},
      {"clips.example:x", "clips.example", 80, false},
      {"127.0.0.1", "127.0.0.1", 80, true},
      {"127.0.0.1", "127.0.0.2", 80, false},
      {"127.0.0.1:81", "127.0.0.1", 80, false},
      {"::1", "::1", 80, true},
      {"[::1]:80", "::1", 80, true},
      {"[0::1]", "::1", 443, true},
      {"[::1]:80", "::1", 443, false},
      {"127.0.0.1", "localhost", 80, false},
      // Ranges match addresses of their family.
      {"127.0.0.0/8", "127.0.0.1", 80, true},
      {"127.0.0.0/8", "127.255.255.254", 80, true},
      {"127.0.0.0/8", "128.0.0.1", 80, false},
      {"10.0.0.0/8, 127.0.0.1/32", "127.0.0.1", 80, true},
      {"192.168.1.0/23", "192.168.0.9", 80, true},
      {"192.168.1.0/23", "192.168.2.9", 80, false},
      {"0.0.0.0/0", "203.0.113.7", 80, true},
      {"0.0.0.0/0", "::1", 80, false},
      {"127.0.0.0/8", "localhost", 80, false},
      {"127.0.0.0/8:8080", "127.0.0.1", 8080, true},
      {"127.0.0.0/8:8080", "127.0.0.1", 80, false},
      {"127.0.0.0/33", "127.0.0.1", 80, false},
      {"127.0.0.0/", "127.0.0.1", 80, false},
      {"127.0.0.0/x", "127.0.0.1", 80, false},
      {"::1/128", "::1", 80, true},
      {"fe80::/10", "fe80::1", 80, true},
      {"fe80::/10", "febf::1", 80, true},
      {"fe80::/10", "fec0::1", 80, false},
      {"fe80::/10", "127.0.0.1", 80, false},
      {"fe80::/10", "fe80::1%eth0", 80, true},
      // Names never match an address, however its digits end.
      {"0.1", "127.0.0.1", 80, false},
      {".0.0.1", "127.0.0.1", 80, false},
      {"*.0.0.1", "127.0.0.1", 80, false},
      {"1", "127.0.0.1", 80, false},
      {"example", "clips.example", 80, true},
      {"ample", "clips.example", 80, false},
      {"clips.example.", "www.clips.example", 80, true},
      {"clips.example", "clips.example.", 80, true},
  };
  for (const BypassCase& c : cases) {
    SCOPED_TRACE("NO_PROXY=" + c.no_proxy + " host=" + c.host + ":" + std::to_string(c.port));
    EXPECT_EQ(BypassesProxy(c.no_proxy, c.host, c.port), c.direct);
  }
}

}  // namespace
}  // namespace http
