// clipcomb as built for users, but with the site's address taken from
// CLIPCOMB_TEST_SITE_ROOT instead of the build setting. The tests against
// real web servers and proxies need it: their servers listen on ports
// picked at run time. (They trust their test authority the way users do,
// through SSL_CERT_FILE.) With CLIPCOMB_TEST_HANG set it hangs instead,
// deaf to SIGTERM, for the test that a hung product fails its test in time
// and leaves nothing running. Never installed.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "run.h"
#include "site.h"

namespace clipcomb {

const char* const SiteRoot = [] {
  const char* root = std::getenv("CLIPCOMB_TEST_SITE_ROOT");
  return root != nullptr ? root : "";
}();

}  // namespace clipcomb

int main(int argc, char** argv) {
  if (std::getenv("CLIPCOMB_TEST_HANG") != nullptr) {
    std::signal(SIGTERM, SIG_IGN);
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (*clipcomb::SiteRoot == '\0') {
    std::fprintf(stderr, "%s: set CLIPCOMB_TEST_SITE_ROOT to the site's address\n", argv[0]);
    return 2;
  }
  return clipcomb::Run(argc, argv);
}
