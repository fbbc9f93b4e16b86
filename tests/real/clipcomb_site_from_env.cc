// clipcomb as built for users, but with the site's address taken from
// CLIPCOMB_TEST_SITE_ROOT instead of the build setting, and, when
// CLIPCOMB_TEST_CA_FILE names a PEM file, with only those certificates
// trusted. The tests against real web servers and proxies need it: their
// servers listen on ports picked at run time and use a test authority.
// Never installed.

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "http/http_client.h"
#include "run.h"
#include "site.h"

namespace clipcomb {

const char* const SiteRoot = [] {
  const char* root = std::getenv("CLIPCOMB_TEST_SITE_ROOT");
  return root != nullptr ? root : "";
}();

}  // namespace clipcomb

int main(int argc, char** argv) {
  if (*clipcomb::SiteRoot == '\0') {
    std::fprintf(stderr, "%s: set CLIPCOMB_TEST_SITE_ROOT to the site's address\n", argv[0]);
    return 2;
  }
  if (const char* ca_file = std::getenv("CLIPCOMB_TEST_CA_FILE"); ca_file != nullptr && *ca_file) {
    http::HttpOptions options = http::DefaultHttpOptions();
    options.ca_file = ca_file;
    if (!http::ConfigureDefaultHttpClient(std::move(options)).ok()) return 2;
  }
  return clipcomb::Run(argc, argv);
}
