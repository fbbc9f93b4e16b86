#include "http/proxy.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/ascii.h"
#include "http/curl_handles.h"
#include "platform/platform.h"

namespace http {
namespace {

// The value of the first of `names` that is set and not empty, and its name
// (the first name when none is).
std::pair<std::string, std::string> FirstSet(const EnvironmentLookup& lookup,
                                             std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::optional<std::string> value = lookup(name);
    if (value && !value->empty()) return {*value, name};
  }
  return {"", *names.begin()};
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An IP literal in binary form, so that "::1" and "0::1" compare equal.
using platform::IpAddress;

std::optional<IpAddress> ParseIp(const std::string& text) { return platform::ParseIpAddress(text); }

// The addresses whose first `prefix_bits` bits are those of `base`.
struct IpRange {
  IpAddress base;
  int prefix_bits = 0;

  bool Contains(const IpAddress& ip) const {
    if (ip.family != base.family) return false;
    int bits = prefix_bits;
    for (int i = 0; bits > 0; ++i, bits -= 8) {
      unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
      if (((base.bytes[i] ^ ip.bytes[i]) & mask) != 0) return false;
    }
    return true;
  }
};

// "ADDRESS" (every bit) or "ADDRESS/BITS"; nullopt for anything else.
std::optional<IpRange> ParseIpRange(const std::string& text) {
  size_t slash = text.find('/');
  std::optional<IpAddress> ip = ParseIp(text.substr(0, slash));
  if (!ip) return std::nullopt;
  int max_bits = ip->bits();
  if (slash == std::string::npos) return IpRange{*ip, max_bits};
  std::string bits = text.substr(slash + 1);
  if (bits.empty() || bits.size() > 3) return std::nullopt;
  for (char c : bits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  int prefix_bits = std::atoi(bits.c_str());
  if (prefix_bits > max_bits) return std::nullopt;
  return IpRange{*ip, prefix_bits};
}

// A request host as an IP address (an IPv6 zone ignored); nullopt for a name.
std::optional<IpAddress> HostIp(const std::string& host) { return ParseIp(host.substr(0, host.find('%'))); }

// One NO_PROXY entry split into host and port (0 = any); false when the
// port is not a number.
bool SplitEntry(std::string_view entry, std::string* host, int* port) {
  std::string_view port_text;
  if (!entry.empty() && entry.front() == '[') {
    size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    *host = std::string(entry.substr(1, close - 1));
    std::string_view rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
    }
  } else if (size_t colon = entry.find(':');
             colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    *host = std::string(entry.substr(0, colon));
    port_text = entry.substr(colon + 1);
  } else {
    *host = std::string(entry);  // no port, or a bare IPv6 literal or range
  }
  *port = 0;
  if (port_text.empty()) return true;
  for (char c : port_text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  if (port_text.size() > 5) return false;
  *port = std::atoi(std::string(port_text).c_str());
  return true;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A fully qualified name's final dot changes nothing.
std::string WithoutFinalDot(std::string name) {
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  return name;
}

bool EntryMatches(std::string_view raw_entry, const std::string& host, int port) {
  std::string entry = Lower(Trim(raw_entry));
  if (entry.empty()) return false;
  if (entry == "*") return true;
  std::string entry_host;
  int entry_port = 0;
  if (!SplitEntry(entry, &entry_host, &entry_port) || entry_host.empty()) return false;
  if (entry_port != 0 && entry_port != port) return false;

  // Addresses match addresses, by value and range; names match names only,
  // so that "0.1" or ".0.0.1" never sends 127.0.0.1 direct.
  std::optional<IpAddress> host_ip = HostIp(host);
  if (entry_host.find('/') != std::string::npos || ParseIp(entry_host)) {
    std::optional<IpRange> range = ParseIpRange(entry_host);
    return range && host_ip && range->Contains(*host_ip);
  }
  if (host_ip) return false;
  std::string name = WithoutFinalDot(host);
  entry_host = WithoutFinalDot(entry_host);
  if (entry_host.rfind("*.", 0) == 0) entry_host.erase(0, 1);
  if (entry_host.front() == '.') return EndsWith(name, entry_host);
  return name == entry_host || EndsWith(name, "." + entry_host);
}

bool IsProxyScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" ||
         scheme == "socks5h";
}

// Whether `part` holds a control byte once its %XX escapes are decoded (an
// escape that is not one stays as it is, as libcurl reads it).
bool DecodesToAControlByte(std::string_view part) {
  for (size_t i = 0; i < part.size(); ++i) {
    auto byte = static_cast<unsigned char>(part[i]);
    if (part[i] == '%' && i + 2 < part.size()) {
      int high = base::HexDigitValue(static_cast<unsigned char>(part[i + 1]));
      int low = base::HexDigitValue(static_cast<unsigned char>(part[i + 2]));
      if (high >= 0 && low >= 0) {
        byte = static_cast<unsigned char>(high * 16 + low);
        i += 2;
      }
    }
    if (base::IsControlByte(byte)) return true;
  }
  return false;
}

// `value` as a proxy address for libcurl, with "http://" added when it has
// no scheme.
base::Status NormalizeProxy(const std::string& value, std::string* proxy) {
  std::string full = value.find("://") == std::string::npos ? "http://" + value : value;
  auto invalid = [&value](const std::string& cause) {
    return base::Status::Error("invalid proxy address \"" + RedactedProxy(value) + "\": " + cause);
  };
  CurlUrl parsed(curl_url());
  if (!parsed) return invalid("out of memory");
  CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, full.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return invalid(curl_url_strerror(code));
  std::string scheme = Lower(GetUrlPart(parsed.get(), CURLUPART_SCHEME));
  if (!IsProxyScheme(scheme)) return invalid("unsupported proxy scheme \"" + scheme + "\"");
  // libcurl decodes both itself, and connects direct when either fails.
  const std::pair<CURLUPart, const char*> credentials[] = {{CURLUPART_USER, "user name"},
                                                           {CURLUPART_PASSWORD, "password"}};
  for (const auto& [part, name] : credentials) {
    if (DecodesToAControlByte(GetUrlPart(parsed.get(), part))) {
      return invalid(std::string("its ") + name + " holds a control character once decoded");
    }
    char* decoded = nullptr;
    CURLUcode got = curl_url_get(parsed.get(), part, &decoded, CURLU_URLDECODE);
    curl_free(decoded);
    if (got != CURLUE_OK && got != CURLUE_NO_USER && got != CURLUE_NO_PASSWORD) {
      return invalid(std::string("its ") + name + ": " + curl_url_strerror(got));
    }
  }
  *proxy = full;
  return base::Status::OK();
}

}  // namespace

ProxyConfig ProxyConfigFromEnvironment(const EnvironmentLookup& lookup) {
  ProxyConfig config;
  std::tie(config.http_proxy, config.http_proxy_variable) = FirstSet(lookup, {"HTTP_PROXY", "http_proxy"});
  std::tie(config.https_proxy, config.https_proxy_variable) = FirstSet(lookup, {"HTTPS_PROXY", "https_proxy"});
  std::tie(config.no_proxy, config.no_proxy_variable) = FirstSet(lookup, {"NO_PROXY", "no_proxy"});
  std::optional<std::string> request_method = lookup("REQUEST_METHOD");
  config.cgi = request_method && !request_method->empty();
  return config;
}

ProxyConfig ProxyConfigVia(std::string proxy_url) {
  ProxyConfig config;
  config.http_proxy = std::move(proxy_url);
  return config;
}

bool BypassesProxy(const std::string& no_proxy, const std::string& host, int port) {
  std::string_view entries = no_proxy;
  while (true) {
    size_t comma = entries.find(',');
    if (EntryMatches(entries.substr(0, comma), host, port)) return true;
    if (comma == std::string_view::npos) return false;
    entries.remove_prefix(comma + 1);
  }
}

base::Status ChooseProxy(const ProxyConfig& config, const Address& address, std::string* proxy) {
  proxy->clear();
  if (BypassesProxy(config.no_proxy, address.host, address.port)) return base::Status::OK();
  if (address.scheme == "https" && !config.https_proxy.empty()) {
    return NormalizeProxy(config.https_proxy, proxy);
  }
  if (config.http_proxy.empty()) return base::Status::OK();
  if (config.cgi) {
    return base::Status::Error("refusing to use the " + config.http_proxy_variable +
                               " value in a CGI environment (REQUEST_METHOD is set)");
  }
  return NormalizeProxy(config.http_proxy, proxy);
}

base::Status CheckProxyConfig(const ProxyConfig& config) {
  const std::pair<const std::string*, const std::string*> values[] = {
      {&config.http_proxy, &config.http_proxy_variable}, {&config.https_proxy, &config.https_proxy_variable}};
  for (const auto& [value, variable] : values) {
    if (value->empty() || (value == &config.http_proxy && config.cgi)) continue;
    std::string proxy;
    base::Status usable = NormalizeProxy(*value, &proxy);
    if (!usable.ok()) return base::Status::Error(*variable + ": " + usable.message());
  }
  return base::Status::OK();
}

bool SentDirectByNoProxy(const ProxyConfig& config, const Address& address) {
  const bool proxy_set = !config.http_proxy.empty() || (address.scheme == "https" && !config.https_proxy.empty());
  return proxy_set && BypassesProxy(config.no_proxy, address.host, address.port);
}

}  // namespace http
