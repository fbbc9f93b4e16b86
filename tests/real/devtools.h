#ifndef CLIPCOMB_TESTS_REAL_DEVTOOLS_H_
#define CLIPCOMB_TESTS_REAL_DEVTOOLS_H_

// DevTools drives a headless Chromium through the DevTools protocol over a
// pair of pipes (--remote-debugging-pipe: commands go to the browser's
// descriptor 3, answers and events come from its descriptor 4, each message
// a JSON text ended by a NUL byte), so no port is opened. The browser is
// started with every way out to the network closed. Used from one thread;
// the browser is stopped when the object goes.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"

namespace real_servers {

class DevTools {
 public:
  using Json = nlohmann::json;

  DevTools() = default;
  ~DevTools();
  DevTools(const DevTools&) = delete;
  DevTools& operator=(const DevTools&) = delete;

  // Starts Chromium with its profile and log in `dir`; "" or why not.
  std::string Start(const std::string& dir);
  // Opens a new page and attaches to it; later calls with `page` = true go
  // to it. "" or why not.
  std::string OpenPage();

  // Sends `method` with `params` (to the page when `page`) and waits for
  // its answer; events that arrive meanwhile are kept. `error` gets "" or
  // why there is no result (the browser's error message included).
  Json Call(const std::string& method, const Json& params, bool page, std::string* error,
            std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits for the page event `method`, which may have come already.
  bool WaitForEvent(const std::string& method, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Every event received so far, in order.
  const std::vector<Json>& events() const { return events_; }

 private:
  bool Send(const Json& message);
  // Reads one message, waiting at most until `deadline`; false on timeout
  // or a closed pipe.
  bool Receive(Json* message, std::chrono::steady_clock::time_point deadline);

  ChildProcess browser_;
  int to_browser_ = -1;
  int from_browser_ = -1;
  std::string buffer_;
  long next_id_ = 1;
  std::string session_;
  std::vector<Json> events_;
};

}  // namespace real_servers

#endif  // CLIPCOMB_TESTS_REAL_DEVTOOLS_H_
