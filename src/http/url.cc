#include "http/url.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/ascii.h"
#include "http/curl_handles.h"

namespace http {
namespace {

bool HasControl(std::string_view text) {
  for (unsigned char c : text) {
    if (base::IsControlByte(c)) return true;
  }
  return false;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The scheme of `url` in lower case (RFC 3986: a letter, then letters,
// digits, "+", "-" or ".", then ":"); empty when there is none.
std::string SchemeOf(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::string();
  size_t i = 1;
  while (i < url.size() &&
         (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  if (i == url.size() || url[i] != ':') return std::string();
  return Lower(url.substr(0, i));
}

bool IsWebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// libcurl also takes one or three slashes after the scheme, which would
// turn "http:///x" into a request to host "x"; we want "//" and a host.
bool HasAuthority(std::string_view url, size_t scheme_length) {
  std::string_view rest = url.substr(scheme_length + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  return !rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#';
}

base::Status ParseError(const std::string& url, std::string_view cause) {
  return base::Status::Error("parse " + RedactedAddress(url) + ": " + std::string(cause));
}

constexpr char kRedacted[] = "xxxxx";

// `text` with the password in its user information text[start, at) replaced.
std::string RedactUserInformation(std::string_view text, size_t start, size_t at) {
  size_t colon = text.substr(start, at - start).find(':');
  if (colon == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, start + colon + 1)) + kRedacted + std::string(text.substr(at));
}

}  // namespace

base::Status ParseAddress(const std::string& url, Address* address) {
  if (HasControl(url)) return ParseError(url, "invalid control character in URL");
  std::string scheme = SchemeOf(url);
  if (!IsWebScheme(scheme)) {
    return base::Status::Error("Get " + RedactedAddress(url) + ": unsupported protocol scheme \"" + scheme + "\"");
  }
  if (url.find(' ') != std::string::npos) return ParseError(url, "invalid space in URL");
  if (!HasAuthority(url, scheme.size())) return ParseError(url, "no host in URL");

  CurlUrl parsed(curl_url());
  if (!parsed) return ParseError(url, "out of memory");
  CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS);
  if (code != CURLUE_OK) return ParseError(url, curl_url_strerror(code));

  std::string host = Lower(GetUrlPart(parsed.get(), CURLUPART_HOST));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return ParseError(url, "no host in URL");
  // libcurl decodes "%7f" in a host and keeps the DEL byte it gives.
  if (HasControl(host)) return ParseError(url, "invalid control character in host");
  address->url = url;
  address->scheme = scheme;
  address->host = host;
  address->port = std::atoi(GetUrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
  return base::Status::OK();
}

base::Status ResolveLocation(const std::string& base, const std::string& location, std::string* resolved) {
  std::string escaped;
  for (unsigned char c : location) {
    if (base::IsControlByte(c)) return base::Status::Error("invalid control character in URL");
    if (c == ' ' || c >= 0x80) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      escaped += hex;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  // Another scheme is not ours to parse: ParseAddress rejects it by name.
  std::string scheme = SchemeOf(escaped);
  if (!scheme.empty() && !IsWebScheme(scheme)) {
    *resolved = escaped;
    return base::Status::OK();
  }
  CurlUrl url(curl_url());
  if (!url) return base::Status::Error("out of memory");
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0);
  if (code == CURLUE_OK) code = curl_url_set(url.get(), CURLUPART_URL, escaped.c_str(), 0);
  if (code != CURLUE_OK) return base::Status::Error(curl_url_strerror(code));
  *resolved = GetUrlPart(url.get(), CURLUPART_URL);
  return base::Status::OK();
}

std::string RefererFor(const std::string& url) {
  std::string without_fragment = url.substr(0, url.find('#'));
  CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, without_fragment.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    return without_fragment;
  }
  if (GetUrlPart(parsed.get(), CURLUPART_USER).empty() && GetUrlPart(parsed.get(), CURLUPART_PASSWORD).empty()) {
    return without_fragment;
  }
  // Credentials must not travel to the next site; libcurl rebuilds the rest.
  curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
  return GetUrlPart(parsed.get(), CURLUPART_URL);
}

std::string RedactedAddress(std::string_view url) {
  std::string scheme = SchemeOf(url);
  if (scheme.empty() || url.substr(scheme.size() + 1, 2) != "//") return std::string(url);
  size_t start = scheme.size() + 3;
  size_t end = url.find_first_of("/?#", start);
  size_t at = url.substr(start, end == std::string_view::npos ? end : end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return RedactUserInformation(url, start, start + at);
}

std::string RedactedProxy(std::string_view value) {
  size_t separator = value.find("://");
  size_t start = separator == std::string_view::npos ? 0 : separator + 3;
  size_t at = value.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(value);
  return RedactUserInformation(value, start, at);
}

}  // namespace http
