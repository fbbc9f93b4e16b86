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
  std::string http_proxy_variable;
  // HTTPS_PROXY, or https_proxy when that is empty.
  std::string https_proxy;
  // NO_PROXY, or no_proxy when that is empty.
  std::string no_proxy;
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
// value under CGI.
base::Status ChooseProxy(const ProxyConfig& config, const Address& address, std::string* proxy);

// Whether `no_proxy` (comma-separated: "*", "host", "domain", ".domain",
// "*.domain", IP addresses, IP ranges "10.0.0.0/8" or "fe80::/10", each
// with an optional ":port", IPv6 also as "[::1]:port"; any case) sends
// `host`:`port` direct. IP entries match IP hosts by value; names match by
// whole labels and never an IP host: "domain" matches itself and its
// subdomains, ".domain" and "*.domain" only its subdomains.
bool BypassesProxy(const std::string& no_proxy, const std::string& host, int port);

}  // namespace http

#endif  // CLIPCOMB_HTTP_PROXY_H_
