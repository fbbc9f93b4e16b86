#ifndef CLIPCOMB_DOWNLOADER_TESTING_H_
#define CLIPCOMB_DOWNLOADER_TESTING_H_

// ScriptedDownloader, a Downloader for tests of the crawl and the fetching
// phase in one process: no sockets, no site, and answers in the order the
// test chooses.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pager/downloader.h"

namespace clipcomb {

// ScriptedDownloader answers each address with what the test set for it: a
// page, or a failure with its status ("Get URL: 500 Internal Server Error");
// an address with nothing set is answered 404. Retry lines set for an
// address are told to the download's own observer, else to the downloader's
// (Retry, default: none), just before the answer. GetAsync answers at once
// on the calling thread, unless the address is held: then its answer waits
// for Answer (and Get waits with it). Every request is recorded in order.
//
// Threads: any method from any thread.
class ScriptedDownloader : public pager::Downloader {
 public:
  struct Request {
    std::string url;
    pager::Priority priority;
  };

  void Page(const std::string& url, std::string body) {
    std::lock_guard<std::mutex> hold(lock_);
    scripts_[url].answer =
        pager::Download{std::make_shared<const std::string>(std::move(body)), base::Status::OK(), 200};
  }
  // `status_line` as a client reports it, e.g. "500 Internal Server Error".
  void Fail(const std::string& url, int status, const std::string& status_line) {
    std::lock_guard<std::mutex> hold(lock_);
    scripts_[url].answer = pager::Download{nullptr, base::Status::Error("Get " + url + ": " + status_line), status};
  }
  // Told before the answer of `url`, one after the other.
  void RetryLines(const std::string& url, std::vector<std::string> lines) {
    std::lock_guard<std::mutex> hold(lock_);
    scripts_[url].retry_lines = std::move(lines);
  }
  // The observer of downloads that bring none of their own.
  void Retry(http::RetryObserver observer) {
    std::lock_guard<std::mutex> hold(lock_);
    on_retry_ = std::move(observer);
  }
  // The answer of `url` waits for Answer(url).
  void Hold(const std::string& url) {
    std::lock_guard<std::mutex> hold(lock_);
    scripts_[url].held = true;
  }
  // Waits until `url` has been asked for; false when it was not within a
  // minute (a test then fails rather than hangs).
  bool WaitFor(const std::string& url) {
    std::unique_lock<std::mutex> hold(lock_);
    return asked_.wait_for(hold, std::chrono::minutes(1), [&] { return Asked(url); });
  }
  // Answers the held download of `url`, asked for before, on this thread.
  void Answer(const std::string& url) {
    Pending pending;
    {
      std::lock_guard<std::mutex> hold(lock_);
      scripts_[url].held = false;
      auto waiting = pending_.find(url);
      if (waiting == pending_.end()) return;
      pending = std::move(waiting->second);
      pending_.erase(waiting);
    }
    Tell(url, pending);
  }

  std::vector<Request> requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }
  std::vector<std::string> urls() {
    std::vector<std::string> urls;
    for (const Request& request : requests()) urls.push_back(request.url);
    return urls;
  }

  pager::Download Get(const std::string& url, pager::Priority priority) override {
    std::promise<pager::Download> answer;
    auto done = [&](pager::Download download) { answer.set_value(std::move(download)); };
    GetAsync(url, done, priority, nullptr);
    return answer.get_future().get();
  }

  void GetAsync(const std::string& url, std::function<void(pager::Download)> done, pager::Priority priority,
                http::RetryObserver on_retry) override {
    Pending pending{std::move(done), std::move(on_retry)};
    {
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back({url, priority});
      asked_.notify_all();
      if (scripts_[url].held) {
        pending_[url] = std::move(pending);
        return;
      }
    }
    Tell(url, pending);
  }

 private:
  struct Script {
    std::optional<pager::Download> answer;
    std::vector<std::string> retry_lines;
    bool held = false;
  };
  struct Pending {
    std::function<void(pager::Download)> done;
    http::RetryObserver on_retry;
  };

  bool Asked(const std::string& url) const {
    for (const Request& request : requests_) {
      if (request.url == url) return true;
    }
    return false;
  }

  void Tell(const std::string& url, const Pending& pending) {
    Script script;
    http::RetryObserver fallback;
    {
      std::lock_guard<std::mutex> hold(lock_);
      script = scripts_[url];
      fallback = on_retry_;
    }
    if (!script.answer) {
      script.answer = pager::Download{nullptr, base::Status::Error("Get " + url + ": 404 Not Found"), 404};
    }
    const http::RetryObserver& observer = pending.on_retry ? pending.on_retry : fallback;
    for (const std::string& line : script.retry_lines) {
      if (observer) observer(line);
    }
    pending.done(std::move(*script.answer));
  }

  std::mutex lock_;
  std::condition_variable asked_;
  std::map<std::string, Script> scripts_;
  std::map<std::string, Pending> pending_;
  std::vector<Request> requests_;
  http::RetryObserver on_retry_;
};

}  // namespace clipcomb

#endif  // CLIPCOMB_DOWNLOADER_TESTING_H_
