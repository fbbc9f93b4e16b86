#include "run.h"

#include <cstdint>
#include <string>
#include <utility>

#include "crawl.h"
#include "decimal.h"
#include "fetch.h"
#include "http/http_client.h"
#include "logger.h"
#include "page.h"
#include "platform/platform.h"
#include "site.h"

namespace clipcomb {
namespace {

// The process-wide HTTP client as the environment sets it, with its retries
// and the changes of a host's pace written to the log: the client itself
// never logs.
void ConfigureDownloads() {
  http::HttpOptions options = http::DefaultHttpOptions();
  options.on_retry = [](const std::string& message) { logger::Log(message); };
  options.on_pace = [](const std::string& message) { logger::Log(message); };
  base::Status configured = http::ConfigureDefaultHttpClient(std::move(options));
  if (!configured.ok()) logger::Fatal(configured);
}

}  // namespace

int Run(int argc, char** argv) {
  platform::PrepareProcess();
  const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "clipcomb";
  if (argc < 2) logger::Fatal("Usage ", name, " [number of posts to fetch]");

  int32_t total = 0;
  base::Status error = ParseInt32("number of posts", argv[1], &total);
  if (!error.ok() || total < 1) {
    logger::Log("Usage ", name, " [number of posts to fetch]");
    logger::Fatal("Error: ", error);
  }

  ConfigureDownloads();
  logger::Log("START clipcomb version:1.0");
  Page mainPage = PageCreator(SiteRoot, kListingPriority);
  // Posts are fetched while the crawl goes on; their tasks report after it.
  Fetching fetching(total, mainPage);
  Crawl(total, mainPage, [&fetching] { fetching.BeginNewLinks(); });
  fetching.ReportAll();

  std::string document = mainPage.GetHTML(0);
  document += '\n';
  base::Status written = platform::WriteStdout(document);
  if (!written.ok()) logger::Fatal("cannot write the gallery to standard output: ", written);
  logger::Log("END");
  return 0;
}

}  // namespace clipcomb
