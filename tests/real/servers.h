#ifndef CLIPCOMB_TESTS_REAL_SERVERS_H_
#define CLIPCOMB_TESTS_REAL_SERVERS_H_

// The real servers the integration tests run clipcomb against, each started
// on free loopback ports with a configuration written at test time into the
// test's own directory, and stopped by its process id when its object goes.
// Nothing here listens on anything but loopback addresses, and nothing is
// ever sent anywhere else. Used from the test's main thread only.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace real_servers {

// A temporary directory, readable by the unprivileged users that squid and
// nginx's workers switch to, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Leaves the directory behind (the servers' logs of a failed test).
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

bool WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);
// The lines of a text file, without their line feeds.
std::vector<std::string> ReadLines(const std::string& path);

// A certificate authority made for one test, and a server certificate it
// signed for localhost, 127.0.0.1 and ::1. Nothing is trusted system-wide:
// clients are told about ca_file.
struct TestAuthority {
  std::string ca_file;
  std::string certificate_file;
  std::string key_file;
};

// Makes a TestAuthority in `dir` with the openssl program; "" or why not.
std::string MakeTestAuthority(const std::string& dir, TestAuthority* authority);

// Writes the demo site's pages for `posts` posts, their links at `root`,
// into `dir` with the demo_site program; "" or why not.
std::string DumpDemoSite(const std::string& demo_site, const std::string& dir, const std::string& root, int posts);

// One site that nginx serves from static files, or passes on to a backend.
struct NginxSite {
  std::string files;                   // the document root
  std::vector<std::string> addresses;  // "127.0.0.1", "[::1]"
  int port = 0;
  bool tls = false;               // HTTPS, HTTP/2 offered
  int keepalive_requests = 1000;  // requests per connection
  // Directives for the site's server block (limit_req, limit_conn, ...).
  std::string directives;
  // When set ("127.0.0.1:PORT"), every request goes to this HTTP server
  // instead of the files.
  std::string backend;
};

// nginx serving static sites: gzip on (also for answers through proxies),
// keep-alive, HTTP/2 over TLS where asked. The access log has one line per
// answer: PORT PROTOCOL STATUS URI CONNECTION REQUEST-ON-IT GZIP-RATIO "VIA".
class Nginx {
 public:
  // Starts nginx under dir/nginx; "" or why not (a port taken included).
  // `http_directives` go in the http block (limit_req_zone, say).
  std::string Start(const std::string& dir, const std::vector<NginxSite>& sites, const TestAuthority& authority,
                    const std::string& http_directives = "");
  // A graceful reload (SIGHUP): new workers take over, old ones finish
  // their requests and close their idle connections.
  void Reload();
  // A restart: stops nginx (SIGTERM, a fast shutdown that drops every
  // connection), leaves its ports closed for `down`, and starts it again
  // with the same configuration; "" or why it did not come back.
  std::string Restart(std::chrono::milliseconds down);
  std::vector<std::string> AccessLog() const { return ReadLines(access_log_); }
  ChildProcess& process() { return process_; }

 private:
  // Starts nginx on home_/nginx.conf and waits for ports_.
  std::string Run();

  ChildProcess process_;
  std::string access_log_;
  std::string home_;
  std::vector<std::pair<std::string, int>> ports_;  // host, port
};

// squid as a forward proxy for plain HTTP and for CONNECT tunnels, caching
// nothing, on 127.0.0.1.
class Squid {
 public:
  // With `tls`, squid is reached over TLS with tls's server certificate (a
  // proxy that HTTPS_PROXY names as https://). A CONNECT to
  // `refused_connect_port` (when not 0) is answered 403 Forbidden.
  std::string Start(const std::string& dir, const TestAuthority* tls = nullptr, int refused_connect_port = 0);
  int port() const { return port_; }

 private:
  std::string StartSquidOn(const std::string& home, const std::string& user);

  ChildProcess process_;
  int port_ = 0;
  std::string listen_;  // the squid.conf lines that open port_
  std::string refuse_;  // the squid.conf lines that refuse some CONNECTs
  std::string access_log_;
};

// tinyproxy as a forward proxy for plain HTTP and for CONNECT tunnels, on
// 127.0.0.1.
class Tinyproxy {
 public:
  std::string Start(const std::string& dir);
  int port() const { return port_; }

 private:
  std::string StartTinyproxyOn(const std::string& home);

  ChildProcess process_;
  int port_ = 0;
  std::string log_;
};

// The demo site serving from memory on a free 127.0.0.1 port, reached as an
// HTTP proxy for http://clips.example, or as the backend of a site at
// `root` (its pages' links name that address), each answer `latency` late.
class DemoSite {
 public:
  std::string Start(const std::string& demo_site, const std::string& dir, int posts, const std::string& root = "",
                    std::chrono::milliseconds latency = {});
  std::string proxy_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "127.0.0.1:PORT", for NginxSite::backend.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  ChildProcess process_;
  int port_ = 0;
};

}  // namespace real_servers

#endif  // CLIPCOMB_TESTS_REAL_SERVERS_H_
