#include "http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "http/curl_handles.h"
#include "http/delivery_pool.h"
#include "http/pace_lines.h"
#include "http/scheduler.h"
#include "http/stream_limit.h"
#include "http/transfer.h"
#include "http/url.h"
#include "platform/platform.h"

namespace http {
namespace {

constexpr char kShutDown[] = "HTTP client shut down";

// Threads that decode bodies and run callbacks: decoding a page takes a
// fraction of what receiving it takes on the I/O thread, so two keep up
// with it with room (one where the process may use one processor only).
size_t DeliveryThreads() { return std::min(2u, platform::UsableProcessorCount()); }

// A download not started yet.
struct Job {
  std::string url;
  std::string host;
  std::function<void(Download)> done;
  Priority priority;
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

Scheduler::Settings SchedulerSettings(const HttpOptions& options) {
  Scheduler::Settings settings;
  settings.max_active = options.max_active_transfers;
  settings.pace.default_hold = options.pace_default_hold;
  settings.pace.most_total_hold = options.pace_most_total_hold;
  settings.pace.most_unreachable = options.pace_most_unreachable;
  return settings;
}

}  // namespace

using Clock = Scheduler::Clock;

// The I/O thread and the libcurl multi handle it drives: it takes new
// downloads, starts what the scheduler says, and tells the scheduler what
// ended. Everything else a finished download needs runs on the delivery
// pool.
class HttpClient::Impl {
 public:
  explicit Impl(HttpOptions options)
      : options_(AtLeastOne(std::move(options))),
        scheduler_(SchedulerSettings(options_)),
        deliveries_(DeliveryThreads()) {
    InitCurlOnce();
    multi_.reset(curl_multi_init());
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(options_.max_connections));
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(options_.max_connections));
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &Impl::OnSocket);
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, this);
    // A libcurl handle keeps the TLS sessions it made, and each download has
    // a handle of its own: kept here for all of them, a new connection to a
    // host resumes a session instead of a full handshake. Used on the I/O
    // thread only, so the share needs no lock functions.
    tls_sessions_.reset(curl_share_init());
    if (tls_sessions_) curl_share_setopt(tls_sessions_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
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

  void GetAsync(const std::string& url, std::function<void(Download)> done, Priority priority, RetryObserver on_retry) {
    std::string host = HostOf(url);
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!closed_) {
        arrived_.push_back(Job{url, std::move(host), std::move(done), priority, std::move(on_retry)});
        done = nullptr;
        wake = wake_on_arrival_;
        wake_on_arrival_ = false;
      }
    }
    if (done) {
      done(Failed(url, kShutDown));
      return;
    }
    // Only a thread about to wait with a slot free needs waking: one whose
    // slots are all taken takes new downloads when a transfer ends, and one
    // that is not waiting takes them before it does (a wakeup is a system
    // call, and a pass over every transfer for nothing).
    if (wake) curl_multi_wakeup(multi_.get());
  }

  Download Get(const std::string& url, Priority priority) {
    if (std::this_thread::get_id() == thread_.get_id() || deliveries_.OnPoolThread()) {
      return Failed(url, "waiting for a download on the HTTP client's own thread would never end");
    }
    std::promise<Download> result;
    std::future<Download> outcome = result.get_future();
    GetAsync(
        url, [&result](Download download) { result.set_value(std::move(download)); }, priority, nullptr);
    return outcome.get();
  }

 private:
  // A download from its arrival to its outcome.
  struct Entry {
    Job job;                             // until it starts
    std::unique_ptr<Transfer> transfer;  // from then on
  };

  void Run() {
    while (TakeArrived()) {
      StartDue();
      Drive();
      // What ended in the last pass: the requests that replace it went out
      // just now, before it is handed over.
      HandOver();
      if (CollectFinished() || !MayWait()) continue;
      curl_multi_poll(multi_.get(), nullptr, 0, WaitMs(), nullptr);
    }
    FailEverything();
  }

  // Has libcurl act on the sockets that are ready and on the timers that
  // ran out. curl_multi_perform would look at every transfer, each with a
  // system call of its own, however few had anything to do. Once a second
  // libcurl looks at every socket's transfers all the same: what it checks
  // only when it acts on a transfer (its progress callback) is then as late
  // as that at most, as under a loop that ran every transfer each pass and
  // waited a second at most.
  void Drive() {
    int running = 0;
    const Clock::time_point now = Clock::now();
    const bool sweep = now - last_sweep_ >= std::chrono::seconds(1);
    if (sweep) last_sweep_ = now;
    checks_.clear();
    for (const auto& [socket, what] : sockets_) {
      platform::SocketCheck check;
      check.socket = static_cast<std::uintptr_t>(socket);
      check.want_read = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
      check.want_write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
      checks_.push_back(check);
    }
    if (!checks_.empty() && platform::CheckSocketsNow(&checks_)) {
      for (const platform::SocketCheck& check : checks_) {
        int events = (check.readable ? CURL_CSELECT_IN : 0) | (check.writable ? CURL_CSELECT_OUT : 0) |
                     (check.failed ? CURL_CSELECT_ERR : 0);
        // (No events on a sweep: libcurl looks for itself.)
        if (events != 0 || sweep) {
          curl_multi_socket_action(multi_.get(), static_cast<curl_socket_t>(check.socket), events, &running);
        }
      }
    }
    long timeout = -1;
    curl_multi_timeout(multi_.get(), &timeout);
    if (timeout == 0) curl_multi_socket_action(multi_.get(), CURL_SOCKET_TIMEOUT, 0, &running);
  }

  // libcurl tells which sockets it waits on, and for what.
  static int OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto& sockets = static_cast<Impl*>(self)->sockets_;
    if (what == CURL_POLL_REMOVE) {
      sockets.erase(socket);
    } else {
      sockets[socket] = what;
    }
    return 0;
  }

  // Queues the downloads that arrived; false once the client is stopping.
  bool TakeArrived() {
    std::deque<Job> arrived;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return false;
      arrived.swap(arrived_);
    }
    for (Job& job : arrived) {
      const Scheduler::Id id = next_id_++;
      scheduler_.Queue(id, job.host, job.priority);
      downloads_.emplace(id, Entry{std::move(job), nullptr});
    }
    return true;
  }

  // Whether the thread may wait for sockets: no download arrived since it
  // looked. It asks to be woken by the next one if it has a slot for it.
  bool MayWait() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!arrived_.empty() || stopping_) return false;
    wake_on_arrival_ = scheduler_.in_progress() < options_.max_active_transfers;
    return true;
  }

  // How long the thread may wait for sockets: until libcurl's own timer
  // runs out (a connect or a stall guard, a transfer waiting inside libcurl
  // for a connection), or the scheduler may start a waiting download; at
  // most a second (a wakeup or a socket ends it sooner).
  int WaitMs() const {
    constexpr long kLongest = 1000;
    long wait = kLongest;
    long curl_wait = -1;
    curl_multi_timeout(multi_.get(), &curl_wait);
    if (curl_wait >= 0) wait = std::min(wait, curl_wait);
    if (std::optional<Clock::time_point> due = scheduler_.NextDue()) {
      auto until = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
      wait = std::min<long>(wait, std::max<long>(until, 0));
    }
    return static_cast<int>(wait);
  }

  // Starts every download that the scheduler lets go now.
  void StartDue() {
    const Clock::time_point now = Clock::now();
    while (std::optional<Scheduler::Id> id = scheduler_.Next(now)) Start(*id);
  }

  // Sends the first request of download `id`, or the next one of its
  // transfer; on failure its outcome is settled and handed over.
  void Start(Scheduler::Id id) {
    Entry& entry = downloads_.at(id);
    if (!entry.transfer) {
      Job& job = entry.job;
      entry.transfer = std::make_unique<Transfer>(options_, &answered_, std::move(job.url), std::move(job.done),
                                                  std::move(job.on_retry), tls_sessions_.get());
      if (!entry.transfer->Start()) {
        EndUnsent(id);
        return;
      }
    }
    Send(id, entry);
  }

  // Adds the transfer's current request to the multi handle.
  void Send(Scheduler::Id id, Entry& entry) {
    CURL* easy = entry.transfer->easy();
    CURLMcode code = curl_multi_add_handle(multi_.get(), easy);
    if (code != CURLM_OK) {
      entry.transfer->Abandon(curl_multi_strerror(code));
      EndUnsent(id);
      return;
    }
    sent_.emplace(easy, id);
  }

  // A request that could not be sent ends the download.
  void EndUnsent(Scheduler::Id id) {
    scheduler_.Ended(id, Scheduler::RequestResult{}, Clock::now());
    Finish(id);
  }

  // Takes the outcome of download `id`, which has a transfer, for HandOver.
  void Finish(Scheduler::Id id) {
    auto found = downloads_.find(id);
    finished_.push_back(found->second.transfer->TakeDelivery());
    // Its handle is cleaned up after the next requests went out.
    retired_.push_back(std::move(found->second.transfer));
    downloads_.erase(found);
  }

  // Hands the finished downloads to the delivery pool.
  void HandOver() {
    deliveries_.Submit(&finished_);
    retired_.clear();
  }

  // Tells the scheduler of every request libcurl finished, and acts on its
  // Step; true when there were any.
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
      auto found = sent_.find(easy);
      if (found == sent_.end()) continue;
      const Scheduler::Id id = found->second;
      sent_.erase(found);
      Entry& entry = downloads_.at(id);
      Transfer& transfer = *entry.transfer;
      const std::string connection = ConnectionOf(easy);
      Scheduler::RequestResult ended = transfer.OnRequestDone(result);
      LearnStreamLimit(connection, result == CURLE_OK, transfer.lost());
      if (!http2_seen_) NoteHttp2(easy);
      Scheduler::Step step = scheduler_.Ended(id, ended, Clock::now());
      TellPace(step, transfer);
      // A request lost to its connection went out again at once, and its
      // retry line waited for how that ended: when its host turned out to
      // be down, the outage explains the loss, and the try is given back.
      if (std::optional<std::string> line = transfer.TakeHeldRetryLine()) {
        const HostPace* pace = scheduler_.pace(transfer.host());
        const bool outage = ended.kind == Scheduler::RequestResult::Kind::kUnreachable ||
                            (pace != nullptr && pace->last_outage_began() >= transfer.lost_at());
        if (outage) {
          transfer.GiveBackTry();
        } else {
          TellRetry(transfer, *line);
        }
      }
      if (step.gave_up) {
        transfer.Abandon(GaveUpCause(transfer.refusal(), options_.pace_most_unreachable));
      } else if (step.failed_try) {
        transfer.RetryRefusal();
      }
      switch (step.action) {
        case Scheduler::Step::Action::kFinish:
          Finish(id);
          break;
        case Scheduler::Step::Action::kSendNow:
          Send(id, entry);
          break;
        case Scheduler::Step::Action::kRetryLater:
          // Out of the multi handle it holds no connection, and out of the
          // scheduler's flights no transfer slot, while it waits. A request
          // lost to its connection goes again at once; its line waits.
          if (transfer.lost() && !step.failed_try) {
            // Lost while its host is down: the outage's, no try of its own.
            const HostPace* pace = scheduler_.pace(transfer.host());
            if (pace != nullptr && pace->unreachable()) {
              transfer.GiveBackTry();
            } else {
              transfer.HoldRetryLine(Clock::now());
            }
          } else {
            TellRetry(transfer, transfer.retry_message());
          }
          break;
        case Scheduler::Step::Action::kSendAgain:
          transfer.SendAgain();
          break;
      }
    }
    return any;
  }

  // Every retry is counted; its line goes to the download's own observer
  // when it has one, else to the client's.
  void TellRetry(const Transfer& transfer, const std::string& line) {
    if (options_.on_each_retry) options_.on_each_retry();
    const RetryObserver& tell = transfer.on_retry() ? transfer.on_retry() : options_.on_retry;
    if (tell) tell(line);
  }

  void TellPace(const Scheduler::Step& step, const Transfer& transfer) {
    if (!options_.on_pace) return;
    const std::string at_once = " (" + std::to_string(step.at_once) + " at a time)";
    switch (step.pace_change) {
      case Scheduler::Step::PaceChange::kNone:
        return;
      case Scheduler::Step::PaceChange::kSlowedDown:
        options_.on_pace("Slowing down for " + step.host + ": " + transfer.refusal() + at_once);
        return;
      case Scheduler::Step::PaceChange::kFullSpeed:
        options_.on_pace("Back to full speed for " + step.host + at_once);
        return;
      case Scheduler::Step::PaceChange::kWaiting:
        options_.on_pace(WaitingLine(step.host, transfer.refusal(), options_.pace_most_unreachable));
        return;
      case Scheduler::Step::PaceChange::kBack:
        options_.on_pace(BackLine(step.host, std::chrono::duration_cast<std::chrono::milliseconds>(step.waited)));
        return;
    }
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
      if (http2_seen_) LimitHostConnections();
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
    LimitHostConnections();
  }

  // Connections to a host over HTTP/2: enough for every transfer at once
  // given the requests each may carry at once (the stream limit learnt
  // from connections the server ended: one, under keepalive_requests 1),
  // and at least 8.
  void LimitHostConnections() {
    constexpr long kLeastHttp2ConnectionsPerHost = 8;
    const long per_connection = std::max(stream_limit_.limit(), 1L);
    const long needed = (options_.max_active_transfers + per_connection - 1) / per_connection;
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                      std::min<long>(std::max(needed, kLeastHttp2ConnectionsPerHost), options_.max_connections));
  }

  // Fails every download still here, queued, waiting or in progress.
  void FailEverything() {
    std::deque<Job> arrived;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      arrived.swap(arrived_);
    }
    for (auto& [easy, id] : sent_) curl_multi_remove_handle(multi_.get(), easy);
    sent_.clear();
    for (auto& [id, entry] : downloads_) {
      if (entry.transfer) {
        entry.transfer->Abandon(kShutDown);
        finished_.push_back(entry.transfer->TakeDelivery());
      } else {
        finished_.push_back(Delivery::Of(std::move(entry.job.done), Failed(entry.job.url, kShutDown)));
      }
    }
    for (Job& job : arrived) finished_.push_back(Delivery::Of(std::move(job.done), Failed(job.url, kShutDown)));
    // Here, not on the pool: the client's destructor returns only once
    // every callback has run.
    for (Delivery& delivery : finished_) delivery.Run();
    finished_.clear();
    downloads_.clear();
    retired_.clear();
  }

  const HttpOptions options_;
  CurlMulti multi_;
  CurlShare tls_sessions_;  // outlives every transfer: declared before them
  Scheduler scheduler_;     // I/O thread only, like everything below but the guarded
  std::thread thread_;

  std::mutex mutex_;
  std::deque<Job> arrived_;       // guarded by mutex_: not yet taken by the I/O thread
  bool wake_on_arrival_ = false;  // guarded by mutex_: the I/O thread waits with a slot free
  bool stopping_ = false;         // guarded by mutex_: the destructor asks the thread to end
  bool closed_ = false;           // guarded by mutex_: the thread takes no more downloads

  // I/O thread only.
  Scheduler::Id next_id_ = 0;
  std::unordered_map<Scheduler::Id, Entry> downloads_;
  // The download whose request is in the multi handle, by handle.
  std::unordered_map<CURL*, Scheduler::Id> sent_;
  // The sockets libcurl waits on and what for (CURL_POLL_IN, _OUT, _INOUT),
  // and the checks made of them each pass.
  std::unordered_map<curl_socket_t, int> sockets_;
  std::vector<platform::SocketCheck> checks_;
  Clock::time_point last_sweep_;
  // Finished this pass: their outcomes, and their transfers to clean up.
  std::vector<Delivery> finished_;
  std::vector<std::unique_ptr<Transfer>> retired_;
  AnsweredHosts answered_;
  // libcurl's own default to begin with.
  StreamLimit stream_limit_{100};
  bool http2_seen_ = false;  // an answer came over HTTP/2

  // Last, so that it goes first once the I/O thread is joined: the
  // deliveries it still runs may call GetAsync.
  DeliveryPool deliveries_;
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
