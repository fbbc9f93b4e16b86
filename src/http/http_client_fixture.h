#ifndef CLIPCOMB_HTTP_HTTP_CLIENT_FIXTURE_H_
#define CLIPCOMB_HTTP_HTTP_CLIENT_FIXTURE_H_

// A fake site and a client that reaches it through its proxy port, with
// retry waits short enough for tests. The client is declared last so it
// goes first, before the site it talks to.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "fake_site.h"
#include "http/http_client.h"

namespace http {

// The connect and stall limits stay the program's own (30 s, and 1 KiB/s
// over 60 s): a sanitized build on a loaded machine can take seconds over
// what takes milliseconds alone, and must not fail for it.
inline HttpOptions TestOptions(const FakeSite& site) {
  HttpOptions options;
  options.proxy = ProxyConfigVia(site.proxy_url());
  options.retry_delays = {std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
  options.pace_default_hold = std::chrono::milliseconds(10);
  // A host gone for good is given up soon; the tests of a restart set
  // their own.
  options.pace_most_unreachable = std::chrono::milliseconds(50);
  return options;
}

// For the tests that stall on purpose: the guard strikes after one second.
inline HttpOptions WithShortStallGuard(HttpOptions options) {
  options.low_speed_time = std::chrono::seconds(1);
  return options;
}

// An answer of `status` with `body` and `headers`.
inline FakeSite::Response Answer(int status, std::string body = "", FakeSite::Headers headers = {}) {
  FakeSite::Response response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  return response;
}

class HttpClientFixture : public ::testing::Test {
 protected:
  FakeSite site_;
  HttpClient client_{TestOptions(site_)};
};

// The body of a successful download, or the error text when it failed, so
// that a failed expectation shows what happened.
inline std::string BodyOrError(const Download& download) {
  if (!download.error.ok()) return "error: " + download.error.message();
  if (!download.body) return "error: null body";
  return *download.body;
}

}  // namespace http

#endif  // CLIPCOMB_HTTP_HTTP_CLIENT_FIXTURE_H_
