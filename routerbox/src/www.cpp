// The box's web pages: the page's files copied into /usr/www, busybox httpd in the box and a relay from
// the host's loopback into the box's.
#include "routerbox/www.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "sysutil.h"

namespace routerbox {

using detail::Fd;

namespace {

constexpr const char* kHttpdConf = "/var/lib/routerbox/httpd.conf";
constexpr const char* kHttpdLog = "/var/log/httpd.log";
constexpr const char* kHttpdStarted = "/run/routerbox/httpd.started";
// Types the browser needs; busybox's own table has no entry for the published XML documents.
constexpr const char* kHttpdConfText =
    ".html:text/html; charset=utf-8\n"
    ".js:text/javascript; charset=utf-8\n"
    ".xml:text/xml\n"
    ".css:text/css\n";
constexpr int kMaxConnections = 32;
constexpr int kIdleMs = 120 * 1000;  // a connection with nothing to carry for this long is closed

// Copies the tree `from` to `to` (host paths), keeping each file's permission bits.
bool copy_tree(const std::string& from, const std::string& to, std::string* why) {
  DIR* d = ::opendir(from.c_str());
  if (!d) {
    if (why) *why = detail::errno_text("opendir " + from);
    return false;
  }
  bool ok = detail::make_dirs(to);
  if (!ok && why) *why = detail::errno_text("mkdir " + to);
  while (ok) {
    dirent* e = ::readdir(d);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string src = from + "/" + e->d_name, dst = to + "/" + e->d_name;
    struct stat st {};
    if (::stat(src.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ok = copy_tree(src, dst, why);
    } else if (S_ISREG(st.st_mode)) {
      std::string data;
      ok = detail::read_file(src, data) && detail::write_file(dst, data, st.st_mode & 0755);
      if (!ok && why) *why = detail::errno_text("copy " + src);
    }
  }
  ::closedir(d);
  return ok;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int connect_box_httpd() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback(kBoxHttpPort);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Carries one connection both ways until both sides have finished sending or it stays idle too long.
void carry(int client) {
  int box = connect_box_httpd();
  if (box < 0) return;
  int fds[2] = {client, box};
  bool open[2] = {true, true};  // still reading from that side
  char buf[16384];
  while (open[0] || open[1]) {
    pollfd p[2] = {{open[0] ? fds[0] : -1, POLLIN, 0}, {open[1] ? fds[1] : -1, POLLIN, 0}};
    int n = ::poll(p, 2, kIdleMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || !p[i].revents) continue;
      ssize_t got = ::read(fds[i], buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || !detail::write_all(fds[1 - i], std::string_view(buf, static_cast<size_t>(got)))) {
        open[i] = false;
        ::shutdown(fds[1 - i], SHUT_WR);  // the other side sees the end of what this one sent
      }
    }
  }
  ::close(box);
}

[[noreturn]] void relay_loop(int listener) {
  ::signal(SIGCHLD, SIG_DFL);
  ::signal(SIGPIPE, SIG_IGN);
  int live = 0;
  for (;;) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) --live;
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    if (live >= kMaxConnections) {
      ::close(c);
      continue;
    }
    pid_t h = ::fork();
    if (h == 0) {
      ::close(listener);
      carry(c);
      _exit(0);
    }
    if (h > 0) ++live;
    ::close(c);
  }
}

// In the relay process (already in the box's namespaces): waits up to 5 s for httpd to answer.
bool httpd_answers() {
  for (int i = 0; i < 500; ++i) {
    int fd = connect_box_httpd();
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    ::usleep(10 * 1000);
  }
  return false;
}

}  // namespace

namespace detail {

bool install_www(const Box& box, std::string* why) {
  const std::string src = data_dir() + "/www";
  struct stat st {};
  // A box made from a tree without the page (or one this user cannot read) simply has no page.
  if (::stat(src.c_str(), &st) != 0 || ::access(src.c_str(), R_OK | X_OK) != 0) return true;
  return copy_tree(src, box.host_path(kWwwDir), why);
}

}  // namespace detail

int serve_www(const Box& box, int host_port, std::string* why) {
  auto failed = [why](const std::string& w) {
    if (why) *why = w;
    return -1;
  };
  if (host_port < 0 || host_port > 65535) return failed("port must be 0 to 65535");
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.ok()) return failed(detail::errno_text("socket"));
  int one = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The host's loopback only: the box's pages are for this workstation, not for its network.
  sockaddr_in a = loopback(host_port);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return failed(detail::errno_text("bind 127.0.0.1:" + std::to_string(host_port)));
  if (::listen(listener.get(), 16) != 0) return failed(detail::errno_text("listen"));
  socklen_t len = sizeof a;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return failed(detail::errno_text("getsockname"));
  const int port = ntohs(a.sin_port);

  struct stat st {};
  if (::stat(box.host_path(kHttpdStarted).c_str(), &st) != 0) {
    if (!detail::write_file(box.host_path(kHttpdConf), kHttpdConfText))
      return failed(detail::errno_text("write httpd.conf"));
    const std::string listen_on = "127.0.0.1:" + std::to_string(kBoxHttpPort);
    if (!box.start({"busybox", "httpd", "-f", "-p", listen_on, "-h", kWwwDir, "-c", kHttpdConf}, kHttpdLog))
      return failed("busybox httpd could not be started in the box");
    detail::write_file(box.host_path(kHttpdStarted), "");
  }

  // The relay joins the box's network namespace (to reach httpd) and its pid namespace (so that it ends
  // with the box); the listening socket it takes along stays in the host's.
  const std::string ns = "/proc/" + std::to_string(box.init_pid()) + "/ns/";
  Fd userns, net(::open((ns + "net").c_str(), O_RDONLY | O_CLOEXEC)),
      pid(::open((ns + "pid").c_str(), O_RDONLY | O_CLOEXEC));
  if (!net.ok() || !pid.ok()) return failed(detail::errno_text("the box's namespaces"));
  {
    struct stat mine {
    }, theirs{};
    if (::stat("/proc/self/ns/user", &mine) == 0 && ::stat((ns + "user").c_str(), &theirs) == 0 &&
        (mine.st_ino != theirs.st_ino || mine.st_dev != theirs.st_dev))
      userns.reset(::open((ns + "user").c_str(), O_RDONLY | O_CLOEXEC));
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return failed(detail::errno_text("pipe"));
  Fd rd(report[0]), wr(report[1]);
  pid_t child = ::fork();
  if (child < 0) return failed(detail::errno_text("fork"));
  if (child == 0) {
    if ((userns.ok() && ::setns(userns.get(), CLONE_NEWUSER) != 0) || ::setns(net.get(), CLONE_NEWNET) != 0 ||
        ::setns(pid.get(), CLONE_NEWPID) != 0) {
      detail::write_all(wr.get(), detail::errno_text("setns"));
      _exit(1);
    }
    pid_t g = ::fork();  // in the box's pid namespace
    if (g == 0) {
      // Once more, so that the box's init adopts the relay when this one ends.
      pid_t relay = ::fork();
      if (relay != 0) _exit(relay < 0 ? 1 : 0);
      ::setsid();
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      int l = ::fcntl(listener.get(), F_DUPFD_CLOEXEC, 3), w = ::fcntl(wr.get(), F_DUPFD_CLOEXEC, 3);
      ::dup2(l, 3);
      ::dup2(w, 4);
      detail::close_from(5);
      if (!httpd_answers()) {
        detail::write_all(4, "httpd in the box does not answer (see " + std::string(kHttpdLog) + " there)");
        _exit(1);
      }
      ::close(4);  // end of file without a word: the relay runs
      relay_loop(3);
    }
    // Reaped here, not left to the host's init: the box cannot end while a zombie of its pid
    // namespace waits for a reaper outside it.
    int gst = 0;
    while (g > 0 && ::waitpid(g, &gst, 0) < 0 && errno == EINTR) {}
    _exit(g < 0 || !WIFEXITED(gst) || WEXITSTATUS(gst) != 0 ? 1 : 0);
  }
  wr.reset();
  listener.reset();  // the relay has it now
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  if (std::string err = detail::read_to_end(rd.get()); !err.empty()) return failed(err);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed("the relay could not be started");
  return port;
}

}  // namespace routerbox
