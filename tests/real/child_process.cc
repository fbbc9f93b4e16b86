/*
 * Starts helper programs for tests in process groups of their own, follows them and ends them, and
 * finds programs and loopback ports for them. Start forks and execs, and learns through a pipe
 * whether the exec worked. From then on the object keeps two ids: the process id until the process
 * is reaped, and the group id until Stop, so that leftovers can still be killed after the leader
 * has ended. WaitForPort and RunProgram poll Running, which also does the reaping. WaitForPort
 * must be given a child that was started before.
 */
#include "child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "process_watch.h"

namespace real_servers {
namespace {

// A socket that closes itself.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time, by when the number may belong to
  // something else.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Fills `address` with host:port; false when `host` is no IP address.
bool Loopback(const std::string& host, int port, sockaddr_storage* address, socklen_t* length) {
  std::memset(address, 0, sizeof *address);
  // A colon occurs only in IPv6 addresses, so it picks the family. A host name such as "localhost"
  // goes down the IPv4 branch and fails in inet_pton.
  if (host.find(':') == std::string::npos) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    *length = sizeof *v4;
    return inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(static_cast<uint16_t>(port));
  *length = sizeof *v6;
  return inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1;
}

// Binds a socket to host:port (0 = any port); returns the port, or 0.
int BindPort(const std::string& host, int port) {
  // The socket is closed on return, so the port is only known to have been free a moment ago.
  sockaddr_storage address;
  socklen_t length = 0;
  if (!Loopback(host, port, &address, &length)) return 0;
  Socket socket_fd(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket_fd.fd() < 0) return 0;
  if (address.ss_family == AF_INET6) {
    int yes = 1;
    setsockopt(socket_fd.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  }
  if (bind(socket_fd.fd(), reinterpret_cast<sockaddr*>(&address), length) != 0) return 0;
  // With port 0 the kernel chooses the number, and only getsockname tells which.
  if (getsockname(socket_fd.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return address.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                                      : ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

bool Accepts(const std::string& host, int port) {
  sockaddr_storage address;
  socklen_t length = 0;
  if (!Loopback(host, port, &address, &length)) return false;
  Socket socket_fd(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return socket_fd.fd() >= 0 && connect(socket_fd.fd(), reinterpret_cast<sockaddr*>(&address), length) == 0;
}

// The inodes of the sockets listening on TCP port `port` on any address.
std::vector<std::string> ListeningSockets(int port) {
  std::vector<std::string> inodes;
  char wanted[8];
  // The kernel's tables print ports as four upper-case hex digits: 8080 becomes ":1F90".
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      // State 0A is LISTEN. Without this test, established connections on the same local port
      // would count too.
      if (state == "0A" && local.ends_with(wanted)) inodes.push_back(inode);
    }
  }
  return inodes;
}

// Whether process `pid` holds one of the sockets listening on `port`: the
// port answering is not enough, for another program may have taken it
// while ours failed to bind it and has not exited yet.
bool HoldsListeningSocket(pid_t pid, int port) {
  std::vector<std::string> inodes = ListeningSockets(port);
  std::error_code error;
  // When the process has gone or its directory can't be opened, the error code leaves the loop
  // empty and the answer is false.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    for (const std::string& inode : inodes) {
      if (target == "socket:[" + inode + "]") return true;
    }
  }
  return false;
}

bool IsExecutable(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return IsExecutable(name) ? name : "";
  const char* path = std::getenv("PATH");
  // PATH comes first, so a program found there wins over one of the same name in the sbin
  // directories.
  std::string dirs = std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
  std::stringstream list(dirs);
  std::string dir;
  while (std::getline(list, dir, ':')) {
    if (!dir.empty() && IsExecutable(dir + "/" + name)) return dir + "/" + name;
  }
  return "";
}

std::string ChildProcess::Start(const std::vector<std::string>& argv, const std::string& log_path,
                                const std::vector<std::pair<int, int>>& pass_fds) {
  Stop();
  // Must follow Stop, which records how a previous child ended.
  ending_.clear();
  std::string program = FindProgram(argv.at(0));
  if (program.empty()) return argv[0] + " is not installed";
  int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return "cannot open " + log_path + ": " + std::strerror(errno);
  int error_pipe[2];
  // Close-on-exec makes the pipe tell the outcome: a successful exec closes the child's write end
  // and the parent reads end of file, while a failed one sends errno.
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    close(log);
    return std::string("pipe: ") + std::strerror(errno);
  }
  // Built before the fork, because the child may not allocate memory. The pointers lead into
  // `args`, which must stay unchanged until exec.
  std::vector<std::string> args = argv;
  std::vector<char*> arg_pointers;
  for (std::string& arg : args) arg_pointers.push_back(arg.data());
  arg_pointers.push_back(nullptr);
  pid_t parent = getpid();

  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would ever come; a changed
    // parent id reveals that.
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask and ignored signals survive exec, so a server would otherwise inherit the
    // test's settings.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // Park the passed descriptors out of the way first, so that moving one
    // to its number never overwrites another still to be moved.
    int parked[16];
    size_t count = pass_fds.size() < 16 ? pass_fds.size() : 16;
    for (size_t i = 0; i < count; ++i) parked[i] = fcntl(pass_fds[i].first, F_DUPFD_CLOEXEC, 100);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(log, 1);
    dup2(log, 2);
    // For the pairs {5, 6} and {6, 5}, copying directly would replace 6 before it was read. dup2
    // also clears close-on-exec, so these copies stay open in the program while the parked ones
    // vanish.
    for (size_t i = 0; i < count; ++i) dup2(parked[i], pass_fds[i].second);
    execv(program.c_str(), arg_pointers.data());
    int error = errno;
    ssize_t written = write(error_pipe[1], &error, sizeof error);
    (void)written;
    _exit(127);
  }
  close(log);
  // While the parent held this end open, the read below would never see end of file.
  close(error_pipe[1]);
  if (pid < 0) {
    close(error_pipe[0]);
    return std::string("fork: ") + std::strerror(errno);
  }
  setpgid(pid, pid);  // as the child does: whichever comes first
  testing_support::WatchGroup(pid);
  pid_ = pid;
  group_ = pid;
  int error = 0;
  // Blocks until the child has either exec'd or failed, so the caller knows the program is running
  // its own code when Start returns "".
  ssize_t got = read(error_pipe[0], &error, sizeof error);
  close(error_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    Stop();
    return "cannot run " + program + ": " + std::strerror(error);
  }
  return "";
}

bool ChildProcess::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  // On any other result there is nothing to reap: the id is dropped and `ending_` stays empty.
  if (done == pid_)
    Reaped(status);
  else
    pid_ = -1;
  return false;
}

void ChildProcess::Signal(int signal) {
  // The guard matters: kill with -1 would signal every process the test is allowed to signal.
  if (pid_ > 0) kill(pid_, signal);
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (group_ < 0) return;
  const pid_t group = group_;
  // Cleared first, which makes a second Stop, such as the destructor's, do nothing.
  group_ = -1;
  if (pid_ < 0) {
    // It ended on its own: only what it left in its group is to go.
    kill(-group, SIGKILL);
    testing_support::UnwatchGroup(group);
    return;
  }
  kill(-group, SIGTERM);
  // Reaches the process even if it has moved to another group.
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + grace;
  // Running reaps the process as soon as it exits and sets `pid_` to -1, so a positive `pid_`
  // after the loop means the grace time ran out.
  while (Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pid_ > 0) {
    kill(-group, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) Reaped(status);
    pid_ = -1;
  }
  // Helpers the server started and left in its group (they are ours alone:
  // the group's id cannot be reused while any of them lives).
  kill(-group, SIGKILL);
  testing_support::UnwatchGroup(group);
}

void ChildProcess::Reaped(int status) {
  if (WIFEXITED(status)) ending_ = "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) ending_ = "signal " + std::to_string(WTERMSIG(status));
  // Once reaped, the id may be given to an unrelated process, so it must not be signalled again.
  // `group_` is kept for Stop.
  pid_ = -1;
}

std::string RunProgram(const std::vector<std::string>& argv, const std::string& log_path,
                       std::chrono::milliseconds timeout) {
  ChildProcess child;
  std::string error = child.Start(argv, log_path);
  if (!error.empty()) return error;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (child.Running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      child.Stop();
      return argv[0] + " did not finish in time";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Whatever the program left in its group is killed when `child` goes out of scope.
  if (child.ending() == "exit status 0") return "";
  return argv[0] + " ended with " + child.ending() + " (see " + log_path + ")";
}

bool WaitForPort(const std::string& host, int port, ChildProcess& child, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!child.Running()) return false;
    // Only the child's own descriptors are looked at, so a program that leaves listening entirely
    // to a process it forked is never found ready.
    if (Accepts(host, port) && HoldsListeningSocket(child.pid(), port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int FreeLoopbackPort() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int port = BindPort("127.0.0.1", 0);
    // Say the kernel offers 40001 on IPv4: it is returned only if ::1 can bind 40001 too, else
    // another is tried. After 100 failures, as on a machine without ::1, the result is 0.
    if (port > 0 && BindPort("::1", port) == port) return port;
  }
  return 0;
}

}  // namespace real_servers
