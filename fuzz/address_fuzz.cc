// Fuzz target: the address checks every request goes through
// (http::ParseAddress, ResolveLocation, RefererFor), on links and Location
// values a site writes.
//
// Property:
//  - ParseAddress never crashes. What it accepts is kept verbatim, has the
//    scheme http or https (by its own first letters, in any case), a
//    non-empty host and a port from 0 to 65535, and neither the address
//    nor its host holds a control byte (below 0x20, or 0x7f) or a space:
//    nothing a site writes in a link or a Location can add a header line
//    or a second request.
//  - RefererFor of an accepted address holds no control byte, space or
//    "#", and no user name or password.
//  - ResolveLocation(base, location) never crashes. Whatever it resolves
//    to and ParseAddress then accepts is an http or https address; so a
//    Location whose own scheme is another one (javascript:, file:,
//    gopher:...) is always refused.
//  - All of it takes at most 100 ms of CPU time for an input of up to
//    64 KB.
//
// Input: an address (FuzzedDataProvider's random-length string), used as
// the base when ParseAddress accepts it, then the Location value.

#include <curl/curl.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "http/url.h"

namespace {

using fuzz::Expect;

bool HasControlOrSpace(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The scheme `text` names by the address syntax (a letter, then letters,
// digits, "+", "-" or ".", then ":"), lower case; empty when it names none.
std::string OwnScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return "";
  size_t i = 1;
  while (i < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i < text.size() && text[i] == ':' ? Lower(text.substr(0, i)) : "";
}

bool IsWeb(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Whether libcurl sees a user name or password in `url`.
bool HasCredentials(const std::string& url) {
  CURLU* parsed = curl_url();
  bool found = false;
  if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK) {
    for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
      char* value = nullptr;
      if (curl_url_get(parsed, part, &value, 0) == CURLUE_OK) {
        found = found || (value != nullptr && *value != '\0');
        curl_free(value);
      }
    }
  }
  curl_url_cleanup(parsed);
  return found;
}

// Checks an address that ParseAddress accepted.
void CheckAccepted(const std::string& url, const http::Address& address, fuzz::TimeLimit* limit) {
  Expect(address.url == url, "an accepted address is kept verbatim", url);
  Expect(IsWeb(OwnScheme(url)) && address.scheme == OwnScheme(url), "an accepted address is http or https", url);
  Expect(!address.host.empty(), "an accepted address has a host", url);
  Expect(!HasControlOrSpace(url), "an accepted address holds no control byte or space", url);
  Expect(!HasControlOrSpace(address.host), "an accepted host holds no control byte or space", address.host);
  Expect(address.port >= 0 && address.port <= 65535, "an accepted port is 0 to 65535", url);

  const std::string referer = limit->Run([&] { return http::RefererFor(url); });
  Expect(!HasControlOrSpace(referer), "a Referer value holds no control byte or space", referer);
  Expect(referer.find('#') == std::string::npos, "a Referer value has no fragment", referer);
  Expect(!HasCredentials(referer), "a Referer value has no user name or password", referer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string url = provider.ConsumeRandomLengthString();
  const std::string location = provider.ConsumeRemainingBytesAsString();
  fuzz::TimeLimit limit(data, size);

  std::string base = "http://clips.example/dir/page?x=1";
  http::Address address;
  if (limit.Run([&] { return http::ParseAddress(url, &address); }).ok()) {
    CheckAccepted(url, address, &limit);
    base = url;
  }
  limit.Run([&] { return http::RefererFor(url); });  // any text at all

  std::string resolved;
  if (limit.Run([&] { return http::ResolveLocation(base, location, &resolved); }).ok()) {
    http::Address next;
    if (limit.Run([&] { return http::ParseAddress(resolved, &next); }).ok()) {
      CheckAccepted(resolved, next, &limit);
      const std::string scheme = OwnScheme(location);
      Expect(scheme.empty() || IsWeb(scheme), "a Location of another scheme is refused", location);
    }
  }
  limit.Check();
  return 0;
}
