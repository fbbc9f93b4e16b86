#include "run.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/version.h"
#include "crawl.h"
#include "decimal.h"
#include "fetch.h"
#include "gallery.h"
#include "http/http_client.h"
#include "logger.h"
#include "page.h"
#include "pager/downloader.h"
#include "platform/platform.h"
#include "progress.h"
#include "site.h"

namespace clipcomb {
namespace {

// The process-wide HTTP client as the environment sets it, with its retries
// and the changes of a host's pace written to the log: the client itself
// never logs. Gives a note for the log, or "".
std::string ConfigureDownloads() {
  http::HttpOptions options = http::DefaultHttpOptions();
  std::string note;
  // Where the TLS library reads no directory, SSL_CERT_FILE alone says what
  // to trust. SSL_CERT_DIR without it fails only the requests that need
  // TLS (the client refuses them): trusting the system's certificates
  // instead would not be what the user asked for.
  if (!options.ca_dir.empty() && !options.ca_file.empty() && !platform::TlsReadsCertificateDirectories()) {
    options.ca_dir.clear();
    note =
        "SSL_CERT_DIR is not supported on this system and is ignored: SSL_CERT_FILE names the certificates "
        "to trust";
  }
  // Every retry counts on the progress line, a listing page's too (whose
  // line waits for its page's turn in the log).
  options.on_each_retry = [] { progress::Retried(); };
  options.on_retry = [](const std::string& message) { logger::Log(message); };
  options.on_pace = [](const std::string& message) { logger::Log(message); };
  base::Status configured = http::ConfigureDefaultHttpClient(std::move(options));
  if (!configured.ok()) logger::Fatal(configured);
  return note;
}

// How far the gallery has gone to standard output, for the line an
// interrupt leaves.
enum class GalleryOutput { kNothingWritten, kWriting, kWritten };

std::string InterruptedLine(GalleryOutput output) {
  switch (output) {
    case GalleryOutput::kNothingWritten:
      return "Interrupted: nothing was written";
    case GalleryOutput::kWriting:
      return "Interrupted: the gallery on standard output is incomplete";
    case GalleryOutput::kWritten:
      break;
  }
  return "Interrupted after the gallery was written";
}

std::string HelpText(const std::string& name) {
  return "Usage " + name +
         " [number of posts to fetch]\n"
         "\n"
         "Prints one self-contained HTML gallery of the newest posts of " +
         std::string(SiteRoot) +
         "\n"
         "on standard output. Progress and errors go to standard error as time-stamped\n"
         "lines. Exit status 0 when the gallery was written, 1 otherwise.\n"
         "\n"
         "  -h, --help   show this help and exit\n"
         "  --version    show the version and exit\n"
         "\n"
         "Environment: HTTP_PROXY, HTTPS_PROXY and NO_PROXY choose a proxy; SSL_CERT_FILE\n"
         "and SSL_CERT_DIR name the certificates to trust. See " +
         std::string(platform::ReadMoreAt()) + ".\n";
}

// Answers --help, -h and --version on standard output; false for any other
// argument.
bool AnsweredInformationRequest(const std::string& argument, const std::string& name, bool output_closed) {
  std::string text;
  if (argument == "--help" || argument == "-h") {
    text = HelpText(name);
  } else if (argument == "--version") {
    text = "clipcomb " + std::string(base::kVersion) + "\n";
  } else {
    return false;
  }
  base::Status written = output_closed ? base::Status::Error("standard output is closed") : platform::WriteStdout(text);
  if (!written.ok()) logger::Fatal("cannot write to standard output: ", written);
  return true;
}

}  // namespace

int Run(int argc, char** argv) {
  platform::StandardStreams streams = platform::ReserveStandardStreams();
  // Nowhere to say what went wrong: a run whose log is lost is no run.
  if (streams.error_closed) platform::ExitNow(1);
  platform::PrepareProcess();
  const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "clipcomb";
  if (argc < 2) logger::Fatal("Usage ", name, " [number of posts to fetch]");
  if (AnsweredInformationRequest(argv[1], name, streams.output_closed)) return 0;

  int32_t total = 0;
  base::Status error = ParseInt32("number of posts", argv[1], &total);
  if (!error.ok() || total < 1) {
    logger::Log("Usage ", name, " [number of posts to fetch]");
    logger::Fatal("Error: ", error);
  }

  // Checked before any request: the gallery would have nowhere to go.
  if (streams.output_closed) logger::Fatal("standard output is closed: there is nowhere to write the gallery");
  // Before the first thread starts (the HTTP client's): an interrupt leaves
  // one last line instead of a log that just stops.
  auto output = std::make_shared<std::atomic<GalleryOutput>>(GalleryOutput::kNothingWritten);
  platform::OnInterrupt([output] { logger::LastLine(InterruptedLine(output->load())); });
  std::string note = ConfigureDownloads();
  logger::Log("START clipcomb version:" + std::string(base::kVersion));
  if (!note.empty()) logger::Log(note);
  progress::Start(total);
  pager::Downloader& downloader = pager::DefaultDownloader();
  Page mainPage = PageCreator(SiteRoot, downloader.Get(AddressOfLink(SiteRoot), kListingPriority));
  progress::ListingPageRead();
  // Posts are fetched while the crawl goes on; their tasks report after it.
  Fetching fetching(total, mainPage, downloader);
  Crawl(total, mainPage, downloader, [&fetching] { fetching.BeginNewLinks(); });
  fetching.ReportAll();

  progress::Stop();
  std::string document = GetHTML(mainPage, 0);
  document += '\n';
  output->store(GalleryOutput::kWriting);
  base::Status written = platform::WriteStdout(document);
  if (!written.ok()) logger::Fatal("cannot write the gallery to standard output: ", written);
  output->store(GalleryOutput::kWritten);
  logger::Log("END");
  return 0;
}

}  // namespace clipcomb
