#include "http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "http/curl_handles.h"
#include "http/stream_limit.h"
#include "http/transfer.h"
#include "platform/platform.h"

namespace http {
namespace {

constexpr char kShutDown[] = "HTTP client shut down";

// A download waiting for a free transfer slot.
struct Job {
  std::string url;
  std::function<void(Download)> done;
  RetryObserver on_retry;
};

Download Failed(const std::string& url, const std::string& cause) {
  return Download{nullptr, base::Status::Error("Get " + RedactedAddress(url) + ": " + cause), 0};
}

// A limit below one would leave every download waiting forever.
HttpOptions AtLeastOne(HttpOptions options) {
  options.max_active_transfers = std::max(options.max_active_transfers, 1);
  options.max_connections = std::max(options.max_connections, 1);
  return options;
}

}  // namespace

using Clock = std::chrono::steady_clock;

// The queue, the I/O thread and the libcurl multi handle it drives.
class HttpClient::Impl {
 public:
  explicit Impl(HttpOptions options) : options_(AtLeastOne(std::move(options))) {
    InitCurlOnce();
    multi_.reset(curl_multi_init());
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(options_.max_connections));
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS,
                      static_cast<long>(options_.max_connections));
    // The I/O thread does every socket write: a closed socket must give an
    // error there, never a signal that kills the process.
    thread_ = platform::StartThreadWithoutSigpipe([this] { Run(); });
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_.get());
    thread_.join();
  }

  void GetAsync(const std::string& url, std::function<void(Download)> done, Priority priority,
                RetryObserver on_retry) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!closed_) {
        queues_[static_cast<size_t>(priority)].push_back(Job{url, std::move(done), std::move(on_retry)});
        done = nullptr;
      }
    }
    if (done) {
      done(Failed(url, kShutDown));
      return;
    }
    curl_multi_wakeup(multi_.get());
  }

  Download Get(const std::string& url, Priority priority) {
    if (std::this_thread::get_id() == thread_.get_id()) {
      return Failed(url, "waiting for a download on the HTTP client's own thread would never end");
    }
    std::promise<Download> result;
    std::future<Download> outcome = result.get_future();
    GetAsync(url, [&result](Download download) { result.set_value(std::move(download)); }, priority, nullptr);
    return outcome.get();
  }

 private:
  void Run() {
    while (true) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
      }
      StartQueued();
      int running = 0;
      curl_multi_perform(multi_.get(), &running);
      // A finished transfer frees a slot for a queued one: fill it before
      // waiting for sockets.
      if (CollectFinished()) continue;
      curl_multi_poll(multi_.get(), nullptr, 0, PollTimeoutMs(), nullptr);
    }
    FailEverything();
  }

  bool HasRoom() const { return static_cast<int>(active_.size()) < options_.max_active_transfers; }

  // How long the I/O thread may wait for sockets: until the first waiting
  // retry is due when it could start, else a second (a wakeup ends it
  // sooner).
  int PollTimeoutMs() const {
    constexpr std::chrono::milliseconds kLongest(1000);
    if (retries_.empty() || !HasRoom()) return static_cast<int>(kLongest.count());
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(retries_.begin()->first - Clock::now());
    return static_cast<int>(std::clamp(wait, std::chrono::milliseconds(0), kLongest).count());
  }

  // Moves retries that are due, then queued jobs, into transfers while there
  // is room. A retry goes first: its download has waited longest.
  void StartQueued() {
    while (HasRoom() && !retries_.empty() && retries_.begin()->first <= Clock::now()) {
      std::unique_ptr<Transfer> transfer = std::move(retries_.begin()->second);
      retries_.erase(retries_.begin());
      Activate(std::move(transfer));
    }
    while (HasRoom()) {
      Job job;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto first = std::find_if(queues_.rbegin(), queues_.rend(), [](const auto& queue) { return !queue.empty(); });
        if (first == queues_.rend()) return;
        job = std::move(first->front());
        first->pop_front();
      }
      auto transfer = std::make_unique<Transfer>(options_, &answered_, std::move(job.url), std::move(job.done));
      transfer->set_on_retry(std::move(job.on_retry));
      if (transfer->Start()) {
        Activate(std::move(transfer));
      } else {
        transfer->Finish();
      }
    }
  }

  // Sends `transfer`'s request, or settles its outcome when that fails.
  void Activate(std::unique_ptr<Transfer> transfer) {
    if (!Add(*transfer)) {
      transfer->Finish();
      return;
    }
    CURL* easy = transfer->easy();
    active_.emplace(easy, std::move(transfer));
  }

  // Adds the transfer's handle to the multi handle; on failure the outcome
  // is settled.
  bool Add(Transfer& transfer) {
    CURLMcode code = curl_multi_add_handle(multi_.get(), transfer.easy());
    if (code == CURLM_OK) return true;
    transfer.Abandon(curl_multi_strerror(code));
    return false;
  }

  // Hands finished transfers over, sends their next request or sets their
  // retry aside until it is due; true when there were any.
  bool CollectFinished() {
    bool any = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      any = true;
      // The message dies with curl_multi_remove_handle: copy it first.
      CURL* easy = message->easy_handle;
      CURLcode result = message->data.result;
      curl_multi_remove_handle(multi_.get(), easy);
      auto found = active_.find(easy);
      if (found == active_.end()) continue;
      Transfer& transfer = *found->second;
      const std::string connection = ConnectionOf(easy);
      Transfer::Next next = transfer.OnRequestDone(result);
      LearnStreamLimit(connection, result == CURLE_OK, transfer.lost());
      if (!http2_seen_) NoteHttp2(easy);
      if (next == Transfer::Next::kSendNow && Add(transfer)) continue;
      if (next == Transfer::Next::kRetryLater) {
        // Out of the multi handle it holds no connection, and out of
        // active_ no transfer slot, while it waits.
        const RetryObserver& tell = transfer.on_retry() ? transfer.on_retry() : options_.on_retry;
        if (tell) tell(transfer.retry_message());
        retries_.emplace(Clock::now() + transfer.retry_delay(), std::move(found->second));
        active_.erase(found);
        continue;
      }
      std::unique_ptr<Transfer> finished = std::move(found->second);
      active_.erase(found);
      finished->Finish();
    }
    return any;
  }

  // The connection that `easy` used last, told apart from the others open:
  // "peer-address:port<local-port"; "" when none was made.
  static std::string ConnectionOf(CURL* easy) {
    char* peer = nullptr;
    long peer_port = 0;
    long local_port = 0;
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &peer);
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &peer_port);
    curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &local_port);
    if (peer == nullptr || local_port == 0) return "";
    return std::string(peer) + ":" + std::to_string(peer_port) + "<" + std::to_string(local_port);
  }

  // libcurl 7.88 takes a new HTTP/2 request to any connection with room,
  // also one whose server said GOAWAY or will say it before the request
  // gets its turn; the stream limit keeps it from crowding more requests
  // onto one connection than the server lets it carry.
  void LearnStreamLimit(const std::string& connection, bool answered, bool lost) {
    if (connection.empty()) return;
    long before = stream_limit_.limit();
    stream_limit_.Finished(connection, answered, lost);
    if (stream_limit_.limit() != before) {
      curl_multi_setopt(multi_.get(), CURLMOPT_MAX_CONCURRENT_STREAMS, stream_limit_.limit());
    }
  }

  // Once a server answers over HTTP/2, a few connections to it carry every
  // request. libcurl 7.88 sends each request that a GOAWAY refused again on
  // a connection of its own when no other is open yet (dozens at once);
  // with a bound per host they wait for a connection and share it. Until
  // then (and when no server speaks HTTP/2) each HTTP/1.1 request in flight
  // has a connection of its own, as before.
  void NoteHttp2(CURL* easy) {
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    if (version != CURL_HTTP_VERSION_2_0) return;
    http2_seen_ = true;
    constexpr long kHttp2ConnectionsPerHost = 8;
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                      std::min<long>(kHttp2ConnectionsPerHost, options_.max_connections));
  }

  void FailEverything() {
    Queues waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      waiting.swap(queues_);
    }
    for (auto& [easy, transfer] : active_) {
      curl_multi_remove_handle(multi_.get(), easy);
      transfer->Abandon(kShutDown);
      transfer->Finish();
    }
    active_.clear();
    for (auto& [due, transfer] : retries_) {
      transfer->Abandon(kShutDown);
      transfer->Finish();
    }
    retries_.clear();
    for (std::deque<Job>& queue : waiting) {
      for (Job& job : queue) job.done(Failed(job.url, kShutDown));
    }
  }

  const HttpOptions options_;
  CurlMulti multi_;
  std::thread thread_;

  // One queue per Priority, lowest first.
  using Queues = std::array<std::deque<Job>, static_cast<size_t>(Priority::kHigh) + 1>;

  std::mutex mutex_;
  Queues queues_;          // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_: the destructor asks the thread to end
  bool closed_ = false;    // guarded by mutex_: the thread takes no more jobs

  // I/O thread only.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;
  // Transfers waiting to be retried, by when they are due.
  std::multimap<Clock::time_point, std::unique_ptr<Transfer>> retries_;
  AnsweredHosts answered_;
  // libcurl's own default to begin with.
  StreamLimit stream_limit_{100};
  bool http2_seen_ = false;  // an answer came over HTTP/2
};

HttpOptions HttpOptionsFromEnvironment(const EnvironmentLookup& lookup) {
  HttpOptions options;
  options.proxy = ProxyConfigFromEnvironment(lookup);
  // As OpenSSL reads them: each replaces the system store when set.
  options.ca_file = lookup("SSL_CERT_FILE").value_or("");
  options.ca_dir = lookup("SSL_CERT_DIR").value_or("");
  return options;
}

HttpOptions DefaultHttpOptions() {
  return HttpOptionsFromEnvironment([](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpClient::~HttpClient() = default;

Download HttpClient::Get(const std::string& url, Priority priority) { return impl_->Get(url, priority); }

void HttpClient::GetAsync(const std::string& url, std::function<void(Download)> done, Priority priority,
                          RetryObserver on_retry) {
  impl_->GetAsync(url, std::move(done), priority, std::move(on_retry));
}

namespace {

// The options for the process-wide client, until it is created.
struct DefaultClientSetup {
  std::mutex mutex;
  std::optional<HttpOptions> options;
  bool created = false;
};

DefaultClientSetup& DefaultSetup() {
  static DefaultClientSetup setup;
  return setup;
}

}  // namespace

HttpClient& DefaultHttpClient() {
  static HttpClient client([] {
    DefaultClientSetup& setup = DefaultSetup();
    std::lock_guard<std::mutex> lock(setup.mutex);
    setup.created = true;
    return setup.options ? *setup.options : DefaultHttpOptions();
  }());
  return client;
}

base::Status ConfigureDefaultHttpClient(HttpOptions options) {
  DefaultClientSetup& setup = DefaultSetup();
  std::lock_guard<std::mutex> lock(setup.mutex);
  if (setup.created) return base::Status::Error("the process-wide HTTP client is already running");
  setup.options = std::move(options);
  return base::Status::OK();
}

}  // namespace http
