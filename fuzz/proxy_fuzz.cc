// Fuzz target: the proxy choice from the environment (http::ProxyConfig
// FromEnvironment, ChooseProxy, BypassesProxy), on any values of
// HTTP_PROXY, http_proxy, HTTPS_PROXY, https_proxy, NO_PROXY, no_proxy and
// REQUEST_METHOD, for any request address.
//
// Property:
//  - Nothing crashes.
//  - NO_PROXY=* (or no_proxy=* when NO_PROXY is unset or empty) always
//    means a direct connection, CGI or not.
//  - A proxy value that is used comes out whole: the value, or "http://"
//    and the value when it names no scheme; libcurl parses it with a host
//    and a proxy scheme (http, https, socks4, socks4a, socks5, socks5h).
//  - Never a silent direct connection: when the value that applies to the
//    address (HTTPS_PROXY/https_proxy for https, else HTTP_PROXY/
//    http_proxy) is set and NO_PROXY does not send the host direct, the
//    answer is that proxy or an error, never "direct".
//  - Under CGI (REQUEST_METHOD set and not empty) a value from
//    HTTP_PROXY/http_proxy is never used.
//  - All of it takes at most 100 ms of CPU time for an input of up to
//    64 KB.
//
// Input: for each variable in the order above, one byte (odd: set) and
// then, when set, its value (FuzzedDataProvider's random-length string);
// then the request address (a fixed http or https address when the rest
// does not parse).

#include <curl/curl.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "http/proxy.h"
#include "http/url.h"

namespace {

using fuzz::Expect;

constexpr const char* kVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY",   "https_proxy",
                                      "NO_PROXY",   "no_proxy",   "REQUEST_METHOD"};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The value of the first of two variables that is set and not empty.
std::string FirstOf(const std::map<std::string, std::string>& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    auto found = env.find(name);
    if (found != env.end() && !found->second.empty()) return found->second;
  }
  return "";
}

// Whether libcurl reads `proxy` as a proxy address with a host and a
// scheme it can use for one.
bool IsUsableProxy(const std::string& proxy) {
  CURLU* parsed = curl_url();
  bool usable = false;
  if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, proxy.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr && *host != '\0') {
      const std::string s = Lower(scheme);
      usable = s == "http" || s == "https" || s == "socks4" || s == "socks4a" || s == "socks5" || s == "socks5h";
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return usable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  std::map<std::string, std::string> env;
  for (const char* name : kVariables) {
    // One byte from the front, so that seeds read in order.
    const std::string flag = provider.ConsumeBytesAsString(1);
    if (!flag.empty() && (flag[0] & 1)) env[name] = provider.ConsumeRandomLengthString();
  }
  const std::string url = provider.ConsumeRemainingBytesAsString();
  fuzz::TimeLimit limit(data, size);

  http::Address address;
  if (!limit.Run([&] { return http::ParseAddress(url, &address); }).ok()) {
    const bool https = !url.empty() && (url[0] & 1);
    Expect(http::ParseAddress(https ? "https://clips.example/x" : "http://clips.example/x", &address).ok(),
           "the fixed addresses parse");
  }

  const http::ProxyConfig config = limit.Run([&] {
    return http::ProxyConfigFromEnvironment([&env](const std::string& name) -> std::optional<std::string> {
      auto found = env.find(name);
      if (found == env.end()) return std::nullopt;
      return found->second;
    });
  });
  std::string proxy = "stale";
  const base::Status status = limit.Run([&] { return http::ChooseProxy(config, address, &proxy); });
  const bool bypass = limit.Run([&] { return http::BypassesProxy(config.no_proxy, address.host, address.port); });
  limit.Check();

  const std::string no_proxy = FirstOf(env, "NO_PROXY", "no_proxy");
  const std::string http_value = FirstOf(env, "HTTP_PROXY", "http_proxy");
  const std::string https_value = FirstOf(env, "HTTPS_PROXY", "https_proxy");
  auto method = env.find("REQUEST_METHOD");
  const bool cgi = method != env.end() && !method->second.empty();
  const bool from_https = address.scheme == "https" && !https_value.empty();
  const std::string& value = from_https ? https_value : http_value;

  if (no_proxy == "*") {
    Expect(status.ok() && proxy.empty(), "NO_PROXY=* means a direct connection", status.message());
    return 0;
  }
  if (!status.ok()) {
    Expect(proxy.empty(), "a failed choice names no proxy");
    Expect(!status.message().empty(), "a failed choice says why");
    return 0;
  }
  if (proxy.empty()) {
    Expect(bypass || value.empty(), "a set proxy is never silently skipped", value);
    return 0;
  }
  Expect(!bypass, "a host that NO_PROXY names goes direct", no_proxy);
  Expect(!(cgi && !from_https), "under CGI a value from HTTP_PROXY is never used", proxy);
  Expect(proxy == value || proxy == "http://" + value, "the proxy used is the value that applies, whole", proxy);
  Expect(IsUsableProxy(proxy), "libcurl reads the chosen proxy with a host and a proxy scheme", proxy);
  return 0;
}
