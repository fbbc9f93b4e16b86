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
#include "http/host_pace.h"
#include "http/retry.h"
#include "http/stream_limit.h"
#include "http/transfer.h"
#include "http/url.h"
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

// The host a download's address names; "" when it names none (the
// download then fails as it starts).
std::string HostOf(const std::string& url) {
  Address address;
  return ParseAddress(url, &address).ok() ? address.host : std::string();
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
    bool first_queued = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!closed_) {
        first_queued = std::all_of(queues_.begin(), queues_.end(), [](const auto& queue) { return queue.empty(); });
        queues_[static_cast<size_t>(priority)].push_back(Job{url, std::move(done), std::move(on_retry)});
        done = nullptr;
      }
    }
    if (done) {
      done(Failed(url, kShutDown));
      return;
    }
    // The I/O thread leaves jobs queued only while every transfer slot is
    // taken, and looks at the queue again when one is freed; else it has yet
    // to take jobs it was already woken for. Either way a job joining others
    // needs no wakeup of its own (a system call, and a pass over every
    // transfer for nothing).
    if (first_queued) curl_multi_wakeup(multi_.get());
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
  static constexpr size_t kPriorities = static_cast<size_t>(Priority::kHigh) + 1;
  // A download waiting for its host's pace: a job not started yet, or a
  // transfer to send again (then `job` is empty).
  struct Waiting {
    Job job;
    std::unique_ptr<Transfer> transfer;
  };
  // A host's pace and the downloads waiting for it, one line per Priority.
  struct Host {
    std::string name;
    HostPace pace;
    std::array<std::deque<Waiting>, kPriorities> waiting;
    size_t waiting_count = 0;
  };
  // The request in progress on a handle: the host it went to (and counts
  // against), when it was sent, and its download's priority.
  struct Flight {
    Host* host;
    Clock::time_point sent;
    size_t priority;
  };
  // A transfer waiting to be retried.
  struct Paused {
    std::unique_ptr<Transfer> transfer;
    size_t priority;
  };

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
  // retry is due, or a waiting download's host allows a start when there
  // is room for it, else a second (a wakeup ends it sooner).
  int PollTimeoutMs() const {
    constexpr std::chrono::milliseconds kLongest(1000);
    std::optional<Clock::time_point> due;
    if (!retries_.empty()) due = retries_.begin()->first;
    for (const auto& [name, host] : hosts_) {
      if (host.waiting_count == 0 || !HasRoom() || host.pace.in_progress() >= host.pace.at_once()) continue;
      due = std::min(due.value_or(Clock::time_point::max()), host.pace.EarliestStart());
    }
    if (!due) return static_cast<int>(kLongest.count());
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    return static_cast<int>(std::clamp(wait, std::chrono::milliseconds(0), kLongest).count());
  }

  // Moves retries that are due to the head of their host's line, starts
  // what the hosts' pace allows from their lines, then queued jobs while
  // there is room. A job whose host is held or busy waits in its line.
  void StartQueued() {
    const Clock::time_point now = Clock::now();
    while (!retries_.empty() && retries_.begin()->first <= now) {
      Paused paused = std::move(retries_.begin()->second);
      retries_.erase(retries_.begin());
      Host& host = HostNamed(paused.transfer->host());
      host.waiting[paused.priority].push_front(Waiting{Job{}, std::move(paused.transfer)});
      ++host.waiting_count;
    }
    for (auto& [name, host] : hosts_) {
      while (host.waiting_count > 0 && HasRoom() && host.pace.MayStart(now)) StartWaiting(host);
    }
    while (HasRoom()) {
      Job job;
      size_t priority = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto first = std::find_if(queues_.rbegin(), queues_.rend(), [](const auto& queue) { return !queue.empty(); });
        if (first == queues_.rend()) return;
        priority = static_cast<size_t>(queues_.rend() - first) - 1;
        job = std::move(first->front());
        first->pop_front();
      }
      Host& host = HostNamed(HostOf(job.url));
      if (host.waiting_count > 0 || !host.pace.MayStart(now)) {
        host.waiting[priority].push_back(Waiting{std::move(job), nullptr});
        ++host.waiting_count;
        continue;
      }
      Start(std::move(job), priority);
    }
  }

  // Makes a transfer of `job` and sends its first request.
  void Start(Job job, size_t priority) {
    auto transfer = std::make_unique<Transfer>(options_, &answered_, std::move(job.url), std::move(job.done));
    transfer->set_on_retry(std::move(job.on_retry));
    if (transfer->Start()) {
      Activate(std::move(transfer), priority);
    } else {
      transfer->Finish();
    }
  }

  // Starts the first download in `host`'s line (which holds one), the
  // highest priority first.
  void StartWaiting(Host& host) {
    for (size_t priority = host.waiting.size(); priority-- > 0;) {
      std::deque<Waiting>& line = host.waiting[priority];
      if (line.empty()) continue;
      Waiting waiting = std::move(line.front());
      line.pop_front();
      --host.waiting_count;
      if (waiting.transfer) {
        Activate(std::move(waiting.transfer), priority);
      } else {
        Start(std::move(waiting.job), priority);
      }
      return;
    }
  }

  // Sends `transfer`'s request, or settles its outcome when that fails.
  void Activate(std::unique_ptr<Transfer> transfer, size_t priority) {
    if (!Add(*transfer)) {
      transfer->Finish();
      return;
    }
    CURL* easy = transfer->easy();
    Fly(*transfer, priority);
    active_.emplace(easy, std::move(transfer));
  }

  // Counts the request just added for `transfer` against its host.
  void Fly(Transfer& transfer, size_t priority) {
    Host& host = HostNamed(transfer.host());
    const Clock::time_point now = Clock::now();
    host.pace.Started(now);
    flights_[transfer.easy()] = Flight{&host, now, priority};
  }

  // The pace and line of host `name`, made at full speed on first use.
  Host& HostNamed(const std::string& name) {
    auto found = hosts_.find(name);
    if (found != hosts_.end()) return found->second;
    HostPace::Settings settings;
    settings.most_at_once = options_.max_active_transfers;
    settings.default_hold = options_.pace_default_hold;
    settings.most_total_hold = options_.pace_most_total_hold;
    settings.most_unreachable = options_.pace_most_unreachable;
    return hosts_.emplace(name, Host{name, HostPace(settings), {}, 0}).first->second;
  }

  // Tells the host of `flight` how its request ended (when not refused).
  void TellHost(CURL* easy, const Flight& flight) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) {
      flight.host->pace.EndedUnanswered();
    } else if (flight.host->pace.Answered(flight.sent) && options_.on_pace) {
      options_.on_pace("Back to full speed for " + flight.host->name + " (" +
                       std::to_string(flight.host->pace.at_once()) + " at a time)");
    }
  }

  // Tells the host of `flight` that `transfer`'s request was refused, or
  // could not reach it (`next`). True when the request is to be sent again
  // at the host's pace; false when it is a failed try.
  bool PaceRefusal(Transfer::Next next, Transfer& transfer, const Flight& flight) {
    HostPace& pace = flight.host->pace;
    HostPace::Verdict verdict;
    if (next == Transfer::Next::kUnreachable) {
      verdict = pace.Unreachable(Clock::now());
    } else {
      std::optional<HostPace::Clock::duration> asked;
      if (!transfer.retry_after().empty()) {
        asked = RetryAfterWait(transfer.retry_after(), std::chrono::system_clock::now(), options_.max_retry_after);
      }
      verdict = pace.Refused(Clock::now(), flight.sent, asked);
    }
    if (verdict == HostPace::Verdict::kFailedTry) return false;
    if (verdict == HostPace::Verdict::kSlowedDown && options_.on_pace) {
      options_.on_pace("Slowing down for " + flight.host->name + ": " + transfer.refusal() + " (" +
                       std::to_string(pace.at_once()) + " at a time)");
    }
    return true;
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
      auto flown = flights_.find(easy);
      Flight flight = flown->second;
      flights_.erase(flown);
      if (next != Transfer::Next::kRefused && next != Transfer::Next::kUnreachable) {
        TellHost(easy, flight);
      } else if (!PaceRefusal(next, transfer, flight)) {
        next = transfer.RetryRefusal();
      } else if (transfer.SendAgain()) {
        // Back to the head of its line: it waited longest. It holds no
        // connection and no transfer slot there either.
        flight.host->waiting[flight.priority].push_front(Waiting{Job{}, std::move(found->second)});
        ++flight.host->waiting_count;
        active_.erase(found);
        continue;
      } else {
        next = Transfer::Next::kDone;
      }
      if (next == Transfer::Next::kSendNow && Add(transfer)) {
        Fly(transfer, flight.priority);
        continue;
      }
      if (next == Transfer::Next::kRetryLater) {
        // Out of the multi handle it holds no connection, and out of
        // active_ no transfer slot, while it waits.
        const RetryObserver& tell = transfer.on_retry() ? transfer.on_retry() : options_.on_retry;
        if (tell) tell(transfer.retry_message());
        retries_.emplace(Clock::now() + transfer.retry_delay(), Paused{std::move(found->second), flight.priority});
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
    flights_.clear();
    for (auto& [due, paused] : retries_) {
      paused.transfer->Abandon(kShutDown);
      paused.transfer->Finish();
    }
    retries_.clear();
    for (auto& [name, host] : hosts_) {
      for (std::deque<Waiting>& line : host.waiting) {
        for (Waiting& waiting : line) {
          if (waiting.transfer) {
            waiting.transfer->Abandon(kShutDown);
            waiting.transfer->Finish();
          } else {
            waiting.job.done(Failed(waiting.job.url, kShutDown));
          }
        }
      }
    }
    hosts_.clear();
    for (std::deque<Job>& queue : waiting) {
      for (Job& job : queue) job.done(Failed(job.url, kShutDown));
    }
  }

  const HttpOptions options_;
  CurlMulti multi_;
  std::thread thread_;

  // One queue per Priority, lowest first.
  using Queues = std::array<std::deque<Job>, kPriorities>;

  std::mutex mutex_;
  Queues queues_;          // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_: the destructor asks the thread to end
  bool closed_ = false;    // guarded by mutex_: the thread takes no more jobs

  // I/O thread only.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;
  std::unordered_map<CURL*, Flight> flights_;
  // Transfers waiting to be retried, by when they are due.
  std::multimap<Clock::time_point, Paused> retries_;
  // Every host asked so far; a Host never moves (Flight points to it).
  std::unordered_map<std::string, Host> hosts_;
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
  if (base::Status usable = CheckProxyConfig(options.proxy); !usable.ok()) return usable;
  setup.options = std::move(options);
  return base::Status::OK();
}

}  // namespace http
