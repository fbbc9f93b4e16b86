/*
 * Runs a headless Chromium as a child process and talks to it over two pipes, one for commands and
 * one for answers and events. Start must succeed before OpenPage, and OpenPage before a Call with
 * `page` set, since it stores the session id that such calls carry. Call and WaitForEvent both
 * pull messages through Receive, which cuts the byte stream into messages. Whichever of them is
 * reading adds the events it meets to one shared list, so none is lost to the other.
 */
#include "devtools.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace real_servers {

DevTools::~DevTools() {
  browser_.Stop();
  if (to_browser_ >= 0) close(to_browser_);
  if (from_browser_ >= 0) close(from_browser_);
}

std::string DevTools::Start(const std::string& dir) {
  int commands[2];
  int answers[2];
  if (pipe2(commands, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  // On failure here the members are still -1, so the destructor has nothing to close and the first
  // pair must be closed by hand.
  if (pipe2(answers, O_CLOEXEC) != 0) {
    close(commands[0]);
    close(commands[1]);
    return std::string("pipe: ") + std::strerror(errno);
  }
  std::vector<std::string> argv = {
      "chromium", "--headless", "--remote-debugging-pipe", "--user-data-dir=" + dir + "/profile", "--disable-gpu",
      "--no-first-run", "--no-default-browser-check", "--hide-scrollbars", "--mute-audio", "--window-size=1280,900",
      // No way out: no name resolves, and whatever is not on this machine
      // goes to a proxy on a loopback port where nothing listens. Nothing
      // in the background may even try.
      "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=http://127.0.0.1:1", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--disable-extensions", "--disable-default-apps",
      "--disable-domain-reliability", "--disable-client-side-phishing-detection", "--no-pings", "--disable-breakpad",
      "about:blank"};
  // Chromium refuses to run as root inside its own sandbox.
  if (geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
  std::string error = browser_.Start(argv, dir + "/chromium.log", {{commands[0], 3}, {answers[1], 4}});
  // The child's ends must go: while this process held answers[1] open, a read would never report
  // end of file after the browser exits.
  close(commands[0]);
  close(answers[1]);
  // Stored even when the start failed, so that the destructor closes them.
  to_browser_ = commands[1];
  from_browser_ = answers[0];
  return error;
}

std::string DevTools::OpenPage() {
  std::string error;
  Json target = Call("Target.createTarget", {{"url", "about:blank"}}, false, &error);
  if (!error.empty()) return error;
  Json attached =
      Call("Target.attachToTarget", {{"targetId", target.value("targetId", "")}, {"flatten", true}}, false, &error);
  if (!error.empty()) return error;
  session_ = attached.value("sessionId", "");
  return session_.empty() ? "no session for the new page" : "";
}

DevTools::Json DevTools::Call(const std::string& method, const Json& params, bool page, std::string* error,
                              std::chrono::milliseconds timeout) {
  long id = next_id_++;
  Json command = {{"id", id}, {"method", method}, {"params", params}};
  if (page) command["sessionId"] = session_;
  if (!Send(command)) {
    *error = method + ": cannot write to the browser";
    return Json();
  }
  // Fixed once, so a steady stream of events cannot stretch the wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Json message;
  while (Receive(&message, deadline)) {
    if (!message.contains("id")) {
      events_.push_back(std::move(message));
      continue;
    }
    // An answer with another id belongs to an earlier call that timed out, and is dropped.
    if (message["id"] != id) continue;
    if (message.contains("error")) {
      *error = method + ": " + message["error"].dump();
      return Json();
    }
    error->clear();
    return message.value("result", Json::object());
  }
  *error = method + ": no answer from the browser (" + browser_.ending() + ")";
  return Json();
}

bool DevTools::WaitForEvent(const std::string& method, std::chrono::milliseconds timeout) {
  // Events stay in the list after a match, so one from before the latest command also satisfies
  // the wait.
  for (const Json& event : events_) {
    if (event.value("method", "") == method) return true;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Json message;
  while (Receive(&message, deadline)) {
    if (message.contains("id")) continue;
    bool found = message.value("method", "") == method;
    events_.push_back(std::move(message));
    if (found) return true;
  }
  return false;
}

bool DevTools::Send(const Json& message) {
  // dump() escapes control characters inside strings, so the NUL added below is the only one in
  // the message.
  std::string text = message.dump();
  text.push_back('\0');
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = write(to_browser_, text.data() + sent, text.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool DevTools::Receive(Json* message, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    // Buffered messages come first, even past the deadline. If one read brings "A", NUL, "B", NUL,
    // this call returns A and the next returns B without polling.
    if (size_t end = buffer_.find('\0'); end != std::string::npos) {
      *message = Json::parse(buffer_.substr(0, end), nullptr, /*allow_exceptions=*/false);
      buffer_.erase(0, end + 1);
      if (message->is_discarded()) continue;
      return true;
    }
    // Worked out anew on each pass, as a message may take several reads; less than a millisecond
    // left rounds down to 0 and counts as a timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd readable = {from_browser_, POLLIN, 0};
    int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[65536];
    ssize_t n = read(from_browser_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace real_servers
