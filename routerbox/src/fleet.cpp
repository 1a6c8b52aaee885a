// A fleet of routers in boxes and the Prometheus that watches them (routerbox/fleet.h).
#include "routerbox/fleet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "routerbox/www.h"
#include "sysutil.h"

// Builds a set of router boxes in one process, and runs a Prometheus server that can scrape them
// over the loopback. Each box is created from a temporary seed file, then gets its daemons and a
// web server whose port is kept beside it. Those ports and the router names go into the text of a
// scrape configuration, which the caller hands to the Prometheus object. That object keeps its
// files in a temporary directory and polls the server over plain HTTP until it answers as ready.
// Both constructors undo their own partial work before they throw, because a destructor does not
// run for an object whose constructor failed.
extern char** environ;

namespace routerbox {

struct Fleet::Member {
  std::string name;
  Box box;
  // Stays -1 until serve_www has returned a port.
  int port = -1;
  explicit Member(BoxOptions o) : box(std::move(o)) {}
};

namespace {

// Port 0 is valid here too: bind then lets the kernel choose, which free_loopback_port relies on.
sockaddr_in loopback_addr(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A seed file the box loads; owner only, as a router's configuration may hold secrets.
std::string write_seed(const std::string& text) {
  // mkstemp replaces the X's in place, so this must be a writable array. The file it creates is
  // open to its owner only.
  char path[] = "/tmp/routerbox-fleet-seed-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) throw std::runtime_error(detail::errno_text("fleet: seed file"));
  bool ok = detail::write_all(fd, text);
  ::close(fd);
  if (!ok) {
    ::unlink(path);
    throw std::runtime_error("fleet: cannot write the seed file");
  }
  return path;
}

}  // namespace

Fleet::Fleet(const FleetOptions& opts) {
  try {
    for (size_t i = 0; i < opts.routers.size(); ++i) {
      const FleetRouter& r = opts.routers[i];
      const std::string name = r.name.empty() ? "router" + std::to_string(i + 1) : r.name;
      BoxOptions b;
      b.modems.push_back(r.modem);
      b.router_links = opts.router_links;
      std::string seed_text = r.seed;
      // Without this newline, a seed whose last line is unterminated would run into the first line
      // of kFleetSeed.
      if (!seed_text.empty() && seed_text.back() != '\n') seed_text += '\n';
      seed_text += kFleetSeed;
      const std::string seed = write_seed(seed_text);
      b.store_seed = seed;
      Member* m = nullptr;
      try {
        // The seed file has to exist while the Box is constructed and is removed right after,
        // whether that succeeds or throws.
        m = new Member(std::move(b));
      } catch (...) {
        ::unlink(seed.c_str());
        throw;
      }
      ::unlink(seed.c_str());
      // From here the outer catch owns the cleanup: a later failure for this router deletes it
      // along with the boxes built before it.
      members_.push_back(m);
      m->name = name;
      if (!m->box.start({"wwanhostd", "--poll", std::to_string(opts.poll_seconds)}, "/var/log/wwanhostd.log"))
        throw std::runtime_error(name + ": wwanhostd could not be started");
      // usagemond puts itself in the background (its pid in /var/run/usagemond.pid).
      RunResult u = m->box.run({"usagemond", "logs"});
      if (u.status != 0) throw std::runtime_error(name + ": usagemond did not start: " + u.err);
      std::string why;
      // A first port of 9000 gives the third router 9002. With 0, each router asks for port 0, and
      // the port recorded is the one serve_www returns.
      const int want = opts.first_port == 0 ? 0 : opts.first_port + static_cast<int>(i);
      m->port = serve_www(m->box, want, &why);
      if (m->port < 0) throw std::runtime_error(name + ": serving /usr/www: " + why);
    }
  } catch (...) {
    for (Member* m : members_) delete m;
    members_.clear();
    throw;
  }
}

Fleet::~Fleet() {
  for (Member* m : members_) delete m;
}

size_t Fleet::size() const { return members_.size(); }
// The index counts from 0 in the order of the options; at() throws std::out_of_range beyond the
// end.
const Box& Fleet::box(size_t i) const { return members_.at(i)->box; }
int Fleet::port(size_t i) const { return members_.at(i)->port; }
const std::string& Fleet::name(size_t i) const { return members_.at(i)->name; }

std::string Fleet::scrape_config(int interval) const {
  // Used for the timeout as well as the interval, since Prometheus rejects a scrape timeout longer
  // than its interval.
  const std::string iv = std::to_string(interval) + "s";
  std::string out =
      "# The routers of a routerbox fleet; every target is a router's web server on the loopback.\n"
      "global:\n"
      "  scrape_interval: " +
      iv + "\n  scrape_timeout: " + iv + "\n  evaluation_interval: " + iv +
      "\n"
      "scrape_configs:\n"
      "  - job_name: routerbox\n"
      "    metrics_path: " +
      kMetricsPath + "\n    static_configs:\n";
  for (const Member* m : members_) {
    // For example, lab's router is written as 'lab''s router'.
    std::string quoted;  // a YAML single-quoted scalar: a quote is doubled
    for (char c : m->name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    out += "      - targets: ['127.0.0.1:" + std::to_string(m->port) +
           "']\n        labels:\n          router: '" + quoted + "'\n";
  }
  return out;
}

Prometheus::Prometheus(const std::string& config, int port, int ready_seconds) : port_(port) {
  char dir[] = "/tmp/routerbox-prometheus-XXXXXX";
  if (::mkdtemp(dir) == nullptr) throw std::runtime_error(detail::errno_text("prometheus: mkdtemp"));
  dir_ = dir;
  const std::string cfg = dir_ + "/prometheus.yml";
  if (!detail::write_file(cfg, config, 0600)) {
    std::filesystem::remove_all(dir_);
    throw std::runtime_error(detail::errno_text("prometheus: config file"));
  }
  const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
  const std::string cfg_arg = "--config.file=" + cfg;
  const std::string data_arg = "--storage.tsdb.path=" + dir_ + "/data";
  const std::string log = dir_ + "/prometheus.log";
  const char* argv[] = {kBinary,        cfg_arg.c_str(),    data_arg.c_str(),
                        listen.c_str(), "--log.level=warn", nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must follow the open of descriptor 1, so that errors land in the same log, which is quoted if
  // the server dies at start.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  // A process group of its own keeps a Ctrl-C at the terminal from reaching the server directly;
  // stop() ends it.
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&at, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, kBinary, &fa, &at, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
  if (rc != 0) {
    std::filesystem::remove_all(dir_);
    throw std::runtime_error(std::string("prometheus: cannot start ") + kBinary + ": " + std::strerror(rc));
  }
  pid_ = pid;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(ready_seconds);
  std::string body;
  while (!loopback_get(port, "/-/ready", body, 1000)) {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      // The process has been reaped, so its pid may be reused and must not be signalled again.
      pid_ = -1;
      std::string text;
      detail::read_file(log, text);
      std::filesystem::remove_all(dir_);
      throw std::runtime_error("prometheus ended at start: " + text);
    }
    if (std::chrono::steady_clock::now() > until) {
      stop();
      std::filesystem::remove_all(dir_);
      throw std::runtime_error("prometheus not ready within " + std::to_string(ready_seconds) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Asks with SIGTERM, waits up to 10 s, then kills. True means the process ended by itself in that
// time, whatever its exit status, or that none was running; a second call therefore returns true.
bool Prometheus::stop() {
  if (pid_ < 0) return true;
  ::kill(pid_, SIGTERM);
  bool clean = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    // A result of 0 means still running; an error other than EINTR means there is nothing left to
    // wait for.
    if (r == pid_ || (r < 0 && errno != EINTR)) {
      clean = r == pid_;
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  pid_ = -1;
  return clean;
}

Prometheus::~Prometheus() {
  stop();
  if (!dir_.empty()) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
  }
}

// Sends one HTTP/1.0 request, so the end of the reply is the server closing the connection. The
// timeout bounds each wait for data, not the whole exchange. The body is cleared first and stays
// empty when the result is false.
bool loopback_get(int port, const std::string& path, std::string& body, int timeout_ms) {
  body.clear();
  detail::Fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (fd.get() < 0) return false;
  sockaddr_in a = loopback_addr(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  const std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (!detail::write_all(fd.get(), req)) return false;
  std::string reply;
  char buf[8192];
  for (;;) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  const size_t sp = reply.find(' ');
  const size_t at = reply.find("\r\n\r\n");
  // In "HTTP/1.0 200 OK" the first space is at 8, so the status code is compared from 9.
  if (sp == std::string::npos || at == std::string::npos || reply.compare(sp + 1, 3, "200") != 0)
    return false;
  body = reply.substr(at + 4);
  return true;
}

std::string url_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned matters: a negative char would break isalnum and index before the hex table. A blank
  // (0x20) becomes %20, and each byte of a UTF-8 character is encoded separately.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Binds to port 0 and reads back the kernel's choice. The socket closes on return, so the number
// is not reserved for the caller. Gives -1 on failure.
int free_loopback_port() {
  detail::Fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (fd.get() < 0) return -1;
  sockaddr_in a = loopback_addr(0);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  socklen_t len = sizeof a;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}

}  // namespace routerbox
