#include "servers.h"

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace real_servers {
namespace {

namespace fs = std::filesystem;

std::string Listen(const std::string& address, int port, bool tls) {
  return "    listen " + address + ":" + std::to_string(port) + (tls ? " ssl http2" : "") + ";\n";
}

// Starts `process` and waits for it to listen on 127.0.0.1:port.
std::string StartAndWait(ChildProcess& process, const std::vector<std::string>& argv, const std::string& log,
                         const std::string& host, int port) {
  std::string error = process.Start(argv, log);
  if (!error.empty()) return error;
  if (WaitForPort(host, port, process)) return "";
  std::string why = process.Running() ? "did not listen on port " + std::to_string(port) + " in time"
                                      : "ended with " + process.ending();
  process.Stop();
  return argv[0] + " " + why + "; its log: " + ReadFile(log);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "clipcomb-real-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) {
    path_ = pattern;
    // squid and nginx's workers run as other users and must get in.
    chmod(path_.c_str(), 0755);
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty() && !keep_) fs::remove_all(path_, ignored);
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string MakeTestAuthority(const std::string& dir, TestAuthority* authority) {
  const std::string log = dir + "/openssl.log";
  authority->ca_file = dir + "/ca.pem";
  authority->certificate_file = dir + "/site.pem";
  authority->key_file = dir + "/site.key";
  const std::vector<std::string> new_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
  std::vector<std::vector<std::string>> steps = {
      {"req", "-x509", "-keyout", dir + "/ca.key", "-out", authority->ca_file, "-days", "2", "-subj",
       "/CN=clipcomb test authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
       "keyUsage=critical,keyCertSign,cRLSign"},
      {"req", "-keyout", authority->key_file, "-out", dir + "/site.csr", "-subj", "/CN=localhost", "-addext",
       "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"},
      {"x509", "-req", "-in", dir + "/site.csr", "-CA", authority->ca_file, "-CAkey", dir + "/ca.key", "-set_serial",
       "2", "-days", "2", "-copy_extensions", "copy", "-out", authority->certificate_file}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), steps[i].begin(), steps[i].begin() + 1);
    if (i < 2) argv.insert(argv.end(), new_key.begin(), new_key.end());
    argv.insert(argv.end(), steps[i].begin() + 1, steps[i].end());
    std::string error = RunProgram(argv, log);
    if (!error.empty()) return error;
  }
  return "";
}

std::string DumpDemoSite(const std::string& demo_site, const std::string& dir, const std::string& root, int posts) {
  return RunProgram({demo_site, "--posts", std::to_string(posts), "--root", root, "--dump", dir}, dir + ".log");
}

std::string Nginx::Start(const std::string& dir, const std::vector<NginxSite>& sites, const TestAuthority& authority,
                         const std::string& http_directives) {
  const std::string home = dir + "/nginx";
  fs::create_directories(home + "/temp");
  access_log_ = home + "/access.log";
  std::string servers;
  for (const NginxSite& site : sites) {
    servers += "  server {\n";
    for (const std::string& address : site.addresses) servers += Listen(address, site.port, site.tls);
    if (site.tls) {
      servers += "    ssl_certificate " + authority.certificate_file + ";\n" + "    ssl_certificate_key " +
                 authority.key_file + ";\n";
    }
    const std::string serve =
        site.backend.empty() ? "try_files $uri $uri/index.html =404;" : "proxy_pass http://" + site.backend + ";";
    servers += "    keepalive_requests " + std::to_string(site.keepalive_requests) + ";\n" + "    root " + site.files +
               ";\n" + site.directives + "    location / { " + serve + " }\n  }\n";
  }
  std::string config =
      "daemon off;\n"
      "master_process on;\n"
      "worker_processes 1;\n"
      "pid " +
      home +
      "/nginx.pid;\n"
      "error_log " +
      home +
      "/error.log warn;\n"
      "events { worker_connections 1024; }\n"
      "http {\n"
      "  log_format test '$server_port $server_protocol $status $request_uri $connection "
      "$connection_requests $gzip_ratio \"$http_via\"';\n"
      "  access_log " +
      access_log_ +
      " test;\n"
      "  client_body_temp_path " +
      home +
      "/temp/body;\n"
      "  proxy_temp_path " +
      home +
      "/temp/proxy;\n"
      "  fastcgi_temp_path " +
      home +
      "/temp/fastcgi;\n"
      "  uwsgi_temp_path " +
      home +
      "/temp/uwsgi;\n"
      "  scgi_temp_path " +
      home +
      "/temp/scgi;\n"
      // The pages have no file name extension: every file is a page.
      "  types { }\n"
      "  default_type text/html;\n"
      "  charset utf-8;\n"
      // Compress for proxies too (they add Via), and for tinyproxy, which
      // forwards requests as HTTP/1.0.
      "  gzip on;\n"
      "  gzip_proxied any;\n"
      "  gzip_http_version 1.0;\n"
      "  keepalive_timeout 75s;\n" +
      http_directives + servers + "}\n";
  if (!WriteFile(home + "/nginx.conf", config)) return "cannot write " + home + "/nginx.conf";
  home_ = home;
  ports_.clear();
  for (const NginxSite& site : sites) {
    ports_.emplace_back(site.addresses.front() == "[::1]" ? "::1" : site.addresses.front(), site.port);
  }
  return Run();
}

std::string Nginx::Run() {
  std::string error = process_.Start({"nginx", "-p", home_, "-e", home_ + "/error.log", "-c", home_ + "/nginx.conf"},
                                     home_ + "/output.log");
  if (!error.empty()) return error;
  for (const auto& [host, port] : ports_) {
    if (!WaitForPort(host, port, process_)) {
      process_.Stop();
      return "nginx did not start: " + ReadFile(home_ + "/error.log");
    }
  }
  return "";
}

void Nginx::Reload() { process_.Signal(SIGHUP); }

std::string Nginx::Restart(std::chrono::milliseconds down) {
  process_.Stop();
  std::this_thread::sleep_for(down);
  return Run();
}

std::string Squid::Start(const std::string& dir, const TestAuthority* tls, int refused_connect_port) {
  const std::string home = dir + "/squid";
  fs::create_directories(home);
  if (refused_connect_port != 0) {
    refuse_ = "acl refused port " + std::to_string(refused_connect_port) + "\n" + "http_access deny CONNECT refused\n";
  }
  access_log_ = home + "/access.log";
  // Run by root, squid works as the user "proxy", which must write here.
  std::string user;
  if (geteuid() == 0) {
    if (passwd* proxy = getpwnam("proxy"); proxy != nullptr) {
      user = "cache_effective_user proxy\n";
      if (chown(home.c_str(), proxy->pw_uid, proxy->pw_gid) != 0) return "cannot chown " + home;
    }
  }
  std::string error;
  for (int attempt = 0; attempt < 3; ++attempt) {  // another program may take the port first
    port_ = FreeLoopbackPort();
    listen_ = "http_port 127.0.0.1:" + std::to_string(port_) + "\n";
    if (tls != nullptr) {
      // squid reads them as the user it works as: a test key, shown to all.
      chmod(tls->key_file.c_str(), 0644);
      listen_ = "https_port 127.0.0.1:" + std::to_string(port_) + " tls-cert=" + tls->certificate_file +
                " tls-key=" + tls->key_file + "\n";
    }
    error = StartSquidOn(home, user);
    if (error.empty()) return "";
  }
  return error;
}

std::string Squid::StartSquidOn(const std::string& home, const std::string& user) {
  std::string config = listen_ +
                       "visible_hostname clipcomb-test\n"
                       "pid_filename " +
                       home +
                       "/squid.pid\n"
                       "cache_log " +
                       home +
                       "/cache.log\n"
                       "access_log stdio:" +
                       access_log_ +
                       "\n"
                       "cache_store_log none\n"
                       "netdb_filename none\n"
                       "coredump_dir " +
                       home + "\n" + user +
                       "cache deny all\n"
                       "cache_mem 8 MB\n"
                       // Nothing may leave the machine: no ICMP pinger, no ICP or HTCP,
                       // name lookups only to loopback (names come from /etc/hosts).
                       "pinger_enable off\n"
                       "icp_port 0\n"
                       "htcp_port 0\n"
                       "dns_nameservers 127.0.0.1\n"
                       "shutdown_lifetime 0 seconds\n"
                       "acl loopback src 127.0.0.1/32 ::1\n" +
                       refuse_ +
                       "http_access allow loopback\n"
                       "http_access deny all\n";
  if (!WriteFile(home + "/squid.conf", config)) return "cannot write " + home + "/squid.conf";
  return StartAndWait(process_, {"squid", "-N", "-f", home + "/squid.conf"}, home + "/output.log", "127.0.0.1", port_);
}

std::string Tinyproxy::Start(const std::string& dir) {
  const std::string home = dir + "/tinyproxy";
  fs::create_directories(home);
  log_ = home + "/tinyproxy.log";
  std::string error;
  for (int attempt = 0; attempt < 3; ++attempt) {  // another program may take the port first
    port_ = FreeLoopbackPort();
    error = StartTinyproxyOn(home);
    if (error.empty()) return "";
  }
  return error;
}

std::string Tinyproxy::StartTinyproxyOn(const std::string& home) {
  std::string config = "Port " + std::to_string(port_) + "\n" +
                       "Listen 127.0.0.1\n"
                       "Timeout 600\n"
                       "LogFile \"" +
                       log_ + "\"\n" +
                       // More than warnings slows tinyproxy down tenfold.
                       "LogLevel Warning\n"
                       "PidFile \"" +
                       home + "/tinyproxy.pid\"\n" +
                       "MaxClients 256\n"
                       "Allow 127.0.0.1\n";
  if (!WriteFile(home + "/tinyproxy.conf", config)) return "cannot write " + home + "/tinyproxy.conf";
  return StartAndWait(process_, {"tinyproxy", "-d", "-c", home + "/tinyproxy.conf"}, home + "/output.log", "127.0.0.1",
                      port_);
}

std::string DemoSite::Start(const std::string& demo_site, const std::string& dir, int posts, const std::string& root,
                            std::chrono::milliseconds latency) {
  const std::string port_file = dir + "/demo_site.port";
  std::error_code ignored;
  fs::remove(port_file, ignored);  // a site started here before
  std::vector<std::string> argv = {demo_site, "--posts",      std::to_string(posts),          "--port-file",
                                   port_file, "--latency-ms", std::to_string(latency.count())};
  if (!root.empty()) argv.insert(argv.end(), {"--root", root});
  std::string error = process_.Start(argv, dir + "/demo_site.log");
  if (!error.empty()) return error;
  for (int i = 0; i < 2000 && process_.Running(); ++i) {
    if (std::string port = ReadFile(port_file); !port.empty()) {
      port_ = std::stoi(port);
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  process_.Stop();
  return "the demo site did not start: " + ReadFile(dir + "/demo_site.log");
}

}  // namespace real_servers
