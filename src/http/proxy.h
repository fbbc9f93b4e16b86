#ifndef CLIPCOMB_HTTP_PROXY_H_
#define CLIPCOMB_HTTP_PROXY_H_

// Which proxy, if any, carries a request. The HTTP client decides this
// itself from values read once, and hands libcurl the answer, so libcurl
// never consults the environment on its own.

#include <functional>
#include <optional>
#include <string>

#include "base/status.h"
#include "http/url.h"

namespace http {

// The proxy settings after the upper/lower-case fallbacks.
struct ProxyConfig {
  // HTTP_PROXY, or http_proxy when that is empty; and which one it was.
  std::string http_proxy;
  std::string http_proxy_variable = "HTTP_PROXY";
  // HTTPS_PROXY, or https_proxy when that is empty; and which one it was.
  std::string https_proxy;
  std::string https_proxy_variable = "HTTPS_PROXY";
  // NO_PROXY, or no_proxy when that is empty; and which one it was.
  std::string no_proxy;
  std::string no_proxy_variable = "NO_PROXY";
  // REQUEST_METHOD is set: we may be a CGI program, and then HTTP_PROXY may
  // have come from a request's "Proxy:" header, so it is not trusted.
  bool cgi = false;
};

// Reads an environment variable: nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

ProxyConfig ProxyConfigFromEnvironment(const EnvironmentLookup& lookup);
// Sends every address through `proxy_url` ("" = everything direct).
ProxyConfig ProxyConfigVia(std::string proxy_url);

// The proxy for `address` as libcurl takes it ("scheme://host:port"), or
// "" for a direct connection. Rules: http uses http_proxy; https uses
// https_proxy, else http_proxy; hosts matching no_proxy go direct. A value
// without a scheme is an http proxy. Fails with a cause (no address prefix)
// for an unusable proxy value (its password hidden), or for an http_proxy
// value under CGI: a request never goes direct because its proxy could not
// be used.
base::Status ChooseProxy(const ProxyConfig& config, const Address& address, std::string* proxy);

// Whether every proxy value that is set can be used as given, before any
// request: one that cannot be parsed, whose scheme is not a proxy's, or
// whose user name or password holds a control byte (0x00-0x1F, 0x7F) once
// its %XX escapes are decoded fails, naming its variable ("HTTP_PROXY:
// invalid proxy address ..."). libcurl 7.88 would connect direct with a
// user name like "u%0D%0A" rather than fail. (Under CGI the http_proxy
// value is never used, so it is not judged.)
base::Status CheckProxyConfig(const ProxyConfig& config);

// Whether `address` goes direct only because no_proxy says so: a proxy is
// set for its scheme, and no_proxy matches its host.
bool SentDirectByNoProxy(const ProxyConfig& config, const Address& address);

// Whether `no_proxy` (comma-separated: "*", "host", "domain", ".domain",
// "*.domain", IP addresses, IP ranges "10.0.0.0/8" or "fe80::/10", each
// with an optional ":port", IPv6 also as "[::1]:port"; any case) sends
// `host`:`port` direct. IP entries match IP hosts by value; names match by
// whole labels and never an IP host: "domain" matches itself and its
// subdomains, ".domain" and "*.domain" only its subdomains.
bool BypassesProxy(const std::string& no_proxy, const std::string& host, int port);

}  // namespace http

#endif  // CLIPCOMB_HTTP_PROXY_H_
