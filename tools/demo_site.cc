// demo_site: serves a made-up clip-sharing site, http://clips.example, from
// memory on a loopback port, so clipcomb can be shown and measured without
// the internet. Clients reach it as an HTTP proxy (GET http://clips.example/1)
// or directly (GET /1); both get the same pages. With --dump it writes the
// pages out instead, for a real web server to serve as static files.
//
//   demo_site [--posts COUNT] [--per-page K] [--port P] [--latency-ms MS]
//             [--port-file FILE] [--post-kb MIN-MAX] [--huge-post-mb MB]
//             [--root URL] [--dump DIR] [--rate PER_SECOND [--burst N] [--refuse 429|503]]

#include <httplib.h>
#include <libdeflate.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "demo_site_pages.h"
#include "token_bucket.h"

namespace demo_site {
namespace {

constexpr std::string_view kUsage =
    "usage: demo_site [--posts COUNT] [--per-page K] [--port P] [--latency-ms MS]\n"
    "                 [--port-file FILE] [--post-kb MIN-MAX] [--huge-post-mb MB]\n"
    "                 [--root URL] [--dump DIR] [--rate PER_SECOND [--burst N] [--refuse 429|503]]\n"
    "  --posts COUNT     posts on the site (default 200)\n"
    "  --per-page K      entries per listing page (default 24)\n"
    "  --port P          loopback port to listen on; 0 picks a free one (default 0)\n"
    "  --latency-ms MS   delay before every response (default 0)\n"
    "  --port-file FILE  write the port there once listening\n"
    "  --post-kb MIN-MAX grow every post page with comments to a size from MIN to\n"
    "                    MAX KiB, drawn per post (default: no growth, 35-50 KiB)\n"
    "  --huge-post-mb MB grow the newest post's page to MB MiB\n"
    "  --root URL        the site's address in its pages' links, http[s]://host[:port]\n"
    "                    (default http://clips.example)\n"
    "  --dump DIR        write every page into DIR (index.html for the home page,\n"
    "                    the path otherwise) and exit, instead of serving\n"
    "  --rate PER_SECOND answer at most this many requests a second on average\n"
    "                    (a token bucket; default 0: no limit), refusing the rest\n"
    "  --burst N         requests let through at once after a quiet spell\n"
    "                    (default: one second's worth, PER_SECOND)\n"
    "  --refuse 429|503  how to refuse: 429 Too Many Requests with Retry-After: 1\n"
    "                    (default), or 503 Service Unavailable without Retry-After\n"
    "                    (as nginx's limit_req does)\n"
    "The count of requests and of refusals is written to standard error when the\n"
    "site stops.\n";

struct Options {
  int posts = 200;
  int per_page = 24;
  int port = 0;
  int latency_ms = 0;
  std::string port_file;
  int post_kb_min = 0;  // 0: post pages as they come
  int post_kb_max = 0;
  int huge_post_mb = 0;  // 0: none
  std::string root{kSiteRoot};
  std::string dump_dir;
  int rate = 0;   // 0: no limit
  int burst = 0;  // 0: rate
  std::string refuse = "429";
};

// The options, a request for help, or why the command line is wrong.
struct ParsedOptions {
  Options options;
  bool help = false;
  std::string error;
};

std::optional<int> ParseNumber(std::string_view text, int low, int high) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

ParsedOptions Failure(std::string why) {
  ParsedOptions parsed;
  parsed.error = std::move(why);
  return parsed;
}

// What --root accepts: a scheme, a host and maybe a port; no path.
bool IsSiteRoot(std::string_view root) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!root.starts_with(scheme)) continue;
    std::string_view authority = root.substr(scheme.size());
    return !authority.empty() && authority.find_first_of("/?# ") == std::string_view::npos;
  }
  return false;
}

ParsedOptions ParseOptions(int argc, char** argv) {
  struct NumberOption {
    std::string_view name;
    int low, high;
    int Options::*field;
  };
  static constexpr NumberOption kNumbers[] = {{"--posts", 0, 1'000'000, &Options::posts},
                                              {"--per-page", 1, 1000, &Options::per_page},
                                              {"--port", 0, 65535, &Options::port},
                                              {"--latency-ms", 0, 60'000, &Options::latency_ms},
                                              {"--huge-post-mb", 1, 1000, &Options::huge_post_mb},
                                              {"--rate", 0, 1'000'000, &Options::rate},
                                              {"--burst", 0, 1'000'000, &Options::burst}};
  struct TextOption {
    std::string_view name;
    std::string Options::*field;
  };
  static const TextOption kTexts[] = {{"--port-file", &Options::port_file},
                                      {"--root", &Options::root},
                                      {"--dump", &Options::dump_dir},
                                      {"--refuse", &Options::refuse}};
  ParsedOptions parsed;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (name == "--help" || name == "-h") {
      parsed.help = true;
      return parsed;
    }
    auto number = std::find_if(std::begin(kNumbers), std::end(kNumbers),
                               [&](const NumberOption& option) { return option.name == name; });
    auto text = std::find_if(std::begin(kTexts), std::end(kTexts),
                             [&](const TextOption& option) { return option.name == name; });
    if (number == std::end(kNumbers) && text == std::end(kTexts) && name != "--post-kb") {
      return Failure("unknown option " + std::string(name));
    }
    if (i + 1 >= argc) return Failure("missing value after " + std::string(name));
    std::string_view value = argv[++i];
    if (text != std::end(kTexts)) {
      parsed.options.*(text->field) = value;
      continue;
    }
    if (name == "--post-kb") {
      std::size_t dash = value.find('-');
      std::optional<int> low = ParseNumber(value.substr(0, dash), 1, 100'000);
      std::optional<int> high = dash == std::string_view::npos ? low : ParseNumber(value.substr(dash + 1), 1, 100'000);
      if (!low || !high || *low > *high) {
        return Failure("--post-kb wants MIN-MAX (or one size), whole KiB from 1 to 100000, got '" + std::string(value) +
                       "'");
      }
      parsed.options.post_kb_min = *low;
      parsed.options.post_kb_max = *high;
      continue;
    }
    std::optional<int> parsed_value = ParseNumber(value, number->low, number->high);
    if (!parsed_value) {
      return Failure(std::string(name) + " wants a whole number from " + std::to_string(number->low) + " to " +
                     std::to_string(number->high) + ", got '" + std::string(value) + "'");
    }
    parsed.options.*(number->field) = *parsed_value;
  }
  if (parsed.options.refuse != "429" && parsed.options.refuse != "503") {
    return Failure("--refuse wants 429 or 503, got '" + parsed.options.refuse + "'");
  }
  if (!IsSiteRoot(parsed.options.root)) {
    return Failure("--root wants http://host[:port] or https://host[:port], got '" + parsed.options.root + "'");
  }
  return parsed;
}

// Serves every connection on a thread of its own. httplib's fixed pool would
// not do: an idle keep-alive connection holds its worker for seconds, so a
// client opening more connections than there are workers would stall.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> serve) override {
    std::lock_guard lock(mutex_);
    JoinFinished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([serve = std::move(serve), finished] {
                          serve();
                          *finished = true;
                        }),
                        finished});
  }

  void shutdown() override {
    std::vector<Worker> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (Worker& worker : workers) worker.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  void JoinFinished() {
    std::erase_if(workers_, [](Worker& worker) {
      if (!*worker.finished) return false;
      worker.thread.join();
      return true;
    });
  }

  std::mutex mutex_;
  std::vector<Worker> workers_;
};

// The catalogue and which page answers which address.
class Site {
 public:
  // An HTTP status and an HTML body.
  struct Reply {
    int status;
    std::string body;
  };

  Site(std::string root, int posts, int per_page, int post_kb_min, int post_kb_max, int huge_post_mb)
      : root_(std::move(root)),
        posts_(MakePosts(posts, root_)),
        per_page_(per_page),
        post_kb_min_(post_kb_min),
        post_kb_max_(post_kb_max),
        huge_post_mb_(huge_post_mb),
        // Page 1 repeats the home page's last entries, as a site does when
        // posts arrive between two page loads.
        overlap_(per_page >= 4 ? 2 : 0) {
    for (std::size_t i = 0; i < posts_.size(); ++i) {
      by_path_.emplace(posts_[i].Path(), i);
      by_id_.emplace(posts_[i].id, i);
    }
  }

  // `target` is what httplib leaves in Request::path: the whole address for
  // a proxy-form request ("http://clips.example/1"), the path otherwise.
  Reply Answer(std::string_view target) const {
    std::optional<std::string_view> path = SitePath(target);
    if (!path) return NotFound(target);
    if (std::optional<int> page = ListingNumber(*path)) {
      std::int64_t first = FirstEntry(*page);
      std::int64_t end = std::min<std::int64_t>(first + per_page_, Size());
      std::span<const Post> entries;
      if (first < Size()) entries = std::span(posts_).subspan(first, end - first);
      return {200, ListingPage(root_, posts_, entries, *page, FirstEntry(*page + 1) < Size())};
    }
    if (auto post = by_path_.find(std::string(*path)); post != by_path_.end()) {
      return {200, PostPage(posts_, post->second, MinPostBytes(post->second))};
    }
    constexpr std::string_view kEmbed = "/embed/";
    if (path->starts_with(kEmbed)) {
      std::optional<int> id = ParseNumber(path->substr(kEmbed.size()), 1, 1'000'000'000);
      auto post = id ? by_id_.find(*id) : by_id_.end();
      if (post != by_id_.end() && posts_[post->second].is_video) {
        return {200, EmbedPage(posts_[post->second])};
      }
    }
    return NotFound(*path);
  }

  // Compresses every page the site has, once, on `threads` threads: a
  // server that compressed each answer anew would spend its time in the
  // compressor and make the client wait for it.
  void CompressPages(unsigned threads) {
    std::vector<std::string> paths = Paths();
    std::vector<std::string> compressed(paths.size());
    std::atomic<std::size_t> next = 0;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(threads, 1u); ++t) {
      workers.emplace_back([&] {
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
            libdeflate_alloc_compressor(6), libdeflate_free_compressor);
        for (std::size_t i = next++; i < paths.size(); i = next++) {
          std::string body = Answer(paths[i]).body;
          compressed[i].resize(libdeflate_gzip_compress_bound(compressor.get(), body.size()));
          compressed[i].resize(libdeflate_gzip_compress(compressor.get(), body.data(), body.size(),
                                                        compressed[i].data(), compressed[i].size()));
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    for (std::size_t i = 0; i < paths.size(); ++i) gzipped_.emplace(paths[i], std::move(compressed[i]));
  }

  // The page at `target` (as Answer takes it) gzip-compressed, when
  // CompressPages made it; null for an unknown address.
  const std::string* Gzipped(std::string_view target) const {
    std::optional<std::string_view> path = SitePath(target);
    if (!path) return nullptr;
    auto found = gzipped_.find(std::string(*path));
    return found == gzipped_.end() ? nullptr : &found->second;
  }

  // The path of every page the site has: the home page, the listing pages
  // up to the first empty one, every post and every embed page.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths = {"/"};
    for (int page = 1;; ++page) {
      paths.push_back("/" + std::to_string(page));
      if (FirstEntry(page) >= Size()) break;
    }
    for (const Post& post : posts_) {
      paths.push_back(post.Path());
      if (post.is_video) paths.push_back(post.EmbedPath());
    }
    return paths;
  }

 private:
  static Reply NotFound(std::string_view path) { return {404, NotFoundPage(path)}; }

  // The path of an address on this site; nothing for another host.
  std::optional<std::string_view> SitePath(std::string_view target) const {
    if (target.starts_with('/')) return target;
    // Only plain http reaches us in proxy form.
    std::string_view host = root_;
    if (!host.starts_with("http://")) return std::nullopt;
    host.remove_prefix(std::string_view("http://").size());
    std::string_view rest = target;
    if (!rest.starts_with("http://")) return std::nullopt;
    rest.remove_prefix(std::string_view("http://").size());
    std::size_t slash = rest.find('/');
    std::string authority(rest.substr(0, slash));
    std::transform(authority.begin(), authority.end(), authority.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (authority != host && authority != std::string(host) + ":80") return std::nullopt;
    return slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }

  // 0 for the home page, N for "/N" (no leading zeros); nothing otherwise.
  static std::optional<int> ListingNumber(std::string_view path) {
    if (path == "/") return 0;
    path.remove_prefix(1);
    if (path.empty() || path.front() == '0') return std::nullopt;
    return ParseNumber(path, 1, std::numeric_limits<int>::max() - 1);
  }

  std::int64_t FirstEntry(int page) const { return page == 0 ? 0 : std::int64_t{page} * per_page_ - overlap_; }
  std::int64_t Size() const { return static_cast<std::int64_t>(posts_.size()); }

  // The size the page of posts_[index] is grown to; 0 leaves it as it is.
  std::size_t MinPostBytes(std::size_t index) const {
    if (index == 0 && huge_post_mb_ > 0) return static_cast<std::size_t>(huge_post_mb_) << 20;
    if (post_kb_max_ == 0) return 0;
    // Spread over the range by the post's id: the same post, the same size.
    std::uint64_t spread = static_cast<std::uint64_t>(posts_[index].id) * 2654435761u;
    int kb = post_kb_min_ + static_cast<int>(spread % static_cast<std::uint64_t>(post_kb_max_ - post_kb_min_ + 1));
    return static_cast<std::size_t>(kb) << 10;
  }

  std::string root_;
  std::vector<Post> posts_;  // newest first
  std::unordered_map<std::string, std::size_t> by_path_;
  std::unordered_map<int, std::size_t> by_id_;
  int per_page_;
  int post_kb_min_;
  int post_kb_max_;
  int huge_post_mb_;
  int overlap_;
  std::unordered_map<std::string, std::string> gzipped_;  // by path
};

// Writes the port through a temporary file so a waiting script never reads
// half a number.
bool WritePortFile(const std::string& file, int port) {
  std::string temporary = file + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) return false;
  bool written = std::fprintf(out, "%d\n", port) > 0;
  written = std::fclose(out) == 0 && written;
  return written && std::rename(temporary.c_str(), file.c_str()) == 0;
}

// Writes every page of `site` under `dir` as the file a static web server
// maps its path to: "/" to index.html, "/video/12-x" to video/12-x.
int Dump(const Site& site, const Options& options) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths = site.Paths();
  for (const std::string& path : paths) {
    fs::path file = fs::path(options.dump_dir) / (path == "/" ? "index.html" : path.substr(1));
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::string body = site.Answer(path).body;
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "demo_site: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "demo_site: wrote %zu pages of %s (%d posts, %d per page) to %s\n", paths.size(),
               options.root.c_str(), options.posts, options.per_page, options.dump_dir.c_str());
  return 0;
}

int Serve(const Site& site, const Options& options) {
  // SIGINT and SIGTERM stay blocked in every thread (the server's workers
  // inherit this mask); one thread takes them with sigwait and stops the
  // server, which is safe where a signal handler would not be.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // One descriptor per connection: allow as many as the system lets us.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  httplib::Server server;
  server.new_task_queue = [] { return new ThreadPerConnection; };
  int listening_socket = -1;
  server.set_socket_options([&listening_socket](socket_t socket) {
    // No SO_REUSEPORT (httplib's default): two sites on one port must clash.
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // An answer goes out whole at once: without this a reused connection's
    // body waits for the client's delayed acknowledgement of the headers
    // (httplib writes them apart). Accepted sockets inherit it.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (listening_socket < 0) listening_socket = socket;
  });
  // The rate limit, before the latency: a refusal is as slow as a page.
  std::mutex limit_mutex;
  TokenBucket bucket(options.rate, options.burst > 0 ? options.burst : options.rate, std::chrono::steady_clock::now());
  std::atomic<long> requests = 0;
  std::atomic<long> refused = 0;
  server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    ++requests;
    bool refuse = false;
    if (options.rate > 0) {
      std::lock_guard lock(limit_mutex);
      refuse = !bucket.Take(std::chrono::steady_clock::now());
    }
    if (options.latency_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options.latency_ms));
    }
    if (refuse) {
      ++refused;
      bool unavailable = options.refuse == "503";
      response.status = unavailable ? 503 : 429;
      if (!unavailable) response.set_header("Retry-After", "1");
      response.set_content(
          unavailable ? "<h1>503 Service Temporarily Unavailable</h1>\n" : "<h1>Too many requests</h1>\n",
          "text/html; charset=utf-8");
      return;
    }
    if (const std::string* gzipped = site.Gzipped(request.path);
        gzipped != nullptr && request.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
      response.status = 200;
      response.body = *gzipped;
      response.set_header("Content-Encoding", "gzip");
      // httplib compresses whatever the request accepts after the handler,
      // whether or not the body is compressed already; the request object is
      // the server's own and not const.
      const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
      response.set_header("Content-Type", "text/html; charset=utf-8");
      return;
    }
    Site::Reply reply = site.Answer(request.path);
    response.status = reply.status;
    response.body = std::move(reply.body);
    response.set_header("Content-Type", "text/html; charset=utf-8");
  });

  int port = options.port;
  bool bound = port == 0 ? (port = server.bind_to_any_port("127.0.0.1")) > 0 : server.bind_to_port("127.0.0.1", port);
  if (!bound) {
    std::fprintf(stderr, "demo_site: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  // httplib listens with a backlog of 5; a client opening dozens of
  // connections at once would see some dropped and retried a second later.
  // Listening again on the same socket only enlarges the queue.
  if (listening_socket >= 0) ::listen(listening_socket, SOMAXCONN);
  if (!options.port_file.empty() && !WritePortFile(options.port_file, port)) {
    std::fprintf(stderr, "demo_site: cannot write the port to %s\n", options.port_file.c_str());
    return 1;
  }
  std::fprintf(stderr, "demo_site: serving %s (%d posts, %d per page) on 127.0.0.1:%d\n", options.root.c_str(),
               options.posts, options.per_page, port);

  std::atomic<bool> finished = false;
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    // A signal that lands before the accept loop starts must still stop it.
    while (!finished && !server.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!finished) server.stop();
  });
  bool served = server.listen_after_bind();
  finished = true;
  pthread_kill(stopper.native_handle(), SIGTERM);  // wakes it if no signal came
  stopper.join();
  std::fprintf(stderr, "demo_site: %ld requests, %ld refused\n", requests.load(), refused.load());
  std::fprintf(stderr, "demo_site: stopped\n");
  return served ? 0 : 1;
}

}  // namespace
}  // namespace demo_site

int main(int argc, char** argv) {
  demo_site::ParsedOptions parsed = demo_site::ParseOptions(argc, argv);
  if (parsed.help) {
    std::fwrite(demo_site::kUsage.data(), 1, demo_site::kUsage.size(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "demo_site: %s\n%.*s", parsed.error.c_str(), static_cast<int>(demo_site::kUsage.size()),
                 demo_site::kUsage.data());
    return 2;
  }
  const demo_site::Options& options = parsed.options;
  demo_site::Site site(options.root, options.posts, options.per_page, options.post_kb_min, options.post_kb_max,
                       options.huge_post_mb);
  if (!options.dump_dir.empty()) return demo_site::Dump(site, options);
  site.CompressPages(std::thread::hardware_concurrency());
  return demo_site::Serve(site, options);
}
