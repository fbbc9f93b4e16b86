#ifndef CLIPCOMB_HTTP_URL_H_
#define CLIPCOMB_HTTP_URL_H_

// The checks and conversions that addresses go through before the HTTP
// client requests them. Addresses are never rewritten on the way out: what
// passes ParseAddress is sent as given.

#include <string>
#include <string_view>

#include "base/status.h"

namespace http {

// An address that may be requested, with the parts that choose a proxy.
struct Address {
  std::string url;     // exactly as given
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case, IPv6 without brackets
  int port = 0;        // explicit, else the scheme's default
};

// Checks that `url` is an absolute http or https address and splits it.
// Fails with "parse URL: cause" when it cannot be parsed (control
// characters, spaces, a bad port or host, no host) and with
// `Get URL: unsupported protocol scheme "x"` for any other scheme, a bare
// path included (scheme "").
base::Status ParseAddress(const std::string& url, Address* address);

// Resolves the Location value `location` against `base` (an address that
// passed ParseAddress). Spaces and bytes above 0x7f are percent-encoded
// first, as browsers do; control characters fail. The result may have any
// scheme: the caller checks it with ParseAddress.
base::Status ResolveLocation(const std::string& base, const std::string& location, std::string* resolved);

// The Referer value for a request sent on behalf of `url`: the address
// without its fragment and user name or password.
std::string RefererFor(const std::string& url);

// `url` as messages may show it: the password of its user information, if
// any, replaced by "xxxxx", the user name kept, every other byte as given.
// The user information is what precedes the last "@" of the authority
// (which ends at the first "/", "?" or "#").
std::string RedactedAddress(std::string_view url);

// A proxy value ("[scheme://][user[:password]@]host[:port]", parsed or not)
// as messages may show it: everything between the first ":" of the user
// information and the value's last "@" becomes "xxxxx", so a password with
// unescaped delimiters does not leak either.
std::string RedactedProxy(std::string_view value);

}  // namespace http

#endif  // CLIPCOMB_HTTP_URL_H_
