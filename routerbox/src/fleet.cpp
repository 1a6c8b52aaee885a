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

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "routerbox/jsonread.h"
#include "routerbox/www.h"
#include "sysutil.h"

// Runs simulated routers in boxes and a monitoring chain around them. A Fleet boots one Box per
// router, serves its web root on a loopback port and lists those ports in a scrape configuration.
// Prometheus and Alertmanager run as child processes with a temporary directory each and share the
// same start, readiness and stop helpers. Alerts come back as POSTs to WebhookReceiver, which has
// a thread of its own. Fleet state is read with HTTP queries, joined per router by the "router"
// label and printed as a table, so that label must stay the same in the scrape configuration and
// in the queries.
extern char** environ;

namespace routerbox {

// The box pointer becomes null when the router is stopped, while name and port stay. Indices and
// scrape targets therefore keep their meaning for the life of the fleet.
struct Fleet::Member {
  std::string name;
  std::unique_ptr<Box> box;
  // Stays -1 until serve_www has returned the port the router is really served on.
  int port = -1;
  explicit Member(BoxOptions o) : box(std::make_unique<Box>(std::move(o))) {}
};

namespace {

// Port 0 is used with bind to let the kernel choose a free port; getsockname then tells which one
// it was.
sockaddr_in loopback_addr(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A seed file the box loads; owner only, as a router's configuration may hold secrets.
std::string write_seed(const std::string& text) {
  // mkstemp replaces the X's in place, so the template has to be a writable array and not a string
  // literal. It creates the file with mode 0600. The caller owns the file and has to unlink it.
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

// Routers start one after another, and any failure undoes the whole fleet: the constructor either
// leaves every router running and served, or throws with none left.
Fleet::Fleet(const FleetOptions& opts) {
  try {
    for (size_t i = 0; i < opts.routers.size(); ++i) {
      const FleetRouter& r = opts.routers[i];
      // Unnamed routers are numbered from 1 by their position, so an unnamed third router becomes
      // "router3" even when the first two have names.
      const std::string name = r.name.empty() ? "router" + std::to_string(i + 1) : r.name;
      BoxOptions b;
      b.modems.push_back(r.modem);
      b.router_links = opts.router_links;
      std::string seed_text = r.seed;
      // Without this newline the last line of the router's own seed would run into the first line
      // of kFleetSeed. The fleet's seed comes second, after whatever the router brought.
      if (!seed_text.empty() && seed_text.back() != '\n') seed_text += '\n';
      seed_text += kFleetSeed;
      const std::string seed = write_seed(seed_text);
      b.store_seed = seed;
      Member* m = nullptr;
      // The seed file has to exist only while the Box is being constructed. It is unlinked on both
      // ways out, so a failed construction leaves no configuration in /tmp.
      try {
        m = new Member(std::move(b));
      } catch (...) {
        ::unlink(seed.c_str());
        throw;
      }
      ::unlink(seed.c_str());
      // The member enters the list before anything is started in it, so the outer handler also
      // deletes a router whose daemons or web server fail.
      members_.push_back(m);
      m->name = name;
      if (!m->box->start({"wwanhostd", "--poll", std::to_string(opts.poll_seconds)},
                         "/var/log/wwanhostd.log"))
        throw std::runtime_error(name + ": wwanhostd could not be started");
      // usagemond puts itself in the background (its pid in /var/run/usagemond.pid).
      RunResult u = m->box->run({"usagemond", "logs"});
      if (u.status != 0) throw std::runtime_error(name + ": usagemond did not start: " + u.err);
      std::string why;
      // With a first port of 9100 the third router (i = 2) asks for 9102. A first port of 0 is
      // passed on as 0 for each router instead of being counted up.
      const int want = opts.first_port == 0 ? 0 : opts.first_port + static_cast<int>(i);
      m->port = serve_www(*m->box, want, &why);
      if (m->port < 0) throw std::runtime_error(name + ": serving /usr/www: " + why);
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the members made so
    // far are deleted here.
    for (Member* m : members_) delete m;
    members_.clear();
    throw;
  }
}

Fleet::~Fleet() {
  for (Member* m : members_) delete m;
}

size_t Fleet::size() const { return members_.size(); }
// A bad index throws from at(), and a stopped router throws here too, so the returned reference is
// never made from a null box. It is valid only until stop(i) or the end of the fleet.
const Box& Fleet::box(size_t i) const {
  const Member* m = members_.at(i);
  if (!m->box) throw std::out_of_range("fleet: router " + m->name + " is stopped");
  return *m->box;
}
// Destroys only the box. The member stays, so the other routers keep their indices and a later
// scrape_config still lists this one at its old port. A second stop does nothing.
void Fleet::stop(size_t i) { members_.at(i)->box.reset(); }
bool Fleet::running(size_t i) const { return members_.at(i)->box != nullptr; }
int Fleet::port(size_t i) const { return members_.at(i)->port; }
const std::string& Fleet::name(size_t i) const { return members_.at(i)->name; }

namespace {

// A YAML single-quoted scalar: a quote is doubled; nothing else is special in it.
std::string yaml_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The settings every server of the fleet shares. A scrape may take the whole interval: a router on a
// slow cellular link answers late rather than not at all, and a federation scrape carries thousands of
// series.
std::string global_section(const ServerSettings& s) {
  // Prometheus refuses a scrape_timeout longer than the scrape_interval, so using the same value
  // for both gives the longest wait it accepts. An evaluation interval of 0 or less falls back to
  // the scrape interval: 15 and 0 give "15s" three times.
  const std::string iv = std::to_string(s.interval) + "s";
  const std::string ev = std::to_string(s.evaluation_interval > 0 ? s.evaluation_interval : s.interval) + "s";
  std::string out = "global:\n  scrape_interval: " + iv + "\n  scrape_timeout: " + iv +
                    "\n  evaluation_interval: " + ev + "\n";
  // The optional sections are left out entirely when unset. Prometheus adds external_labels to
  // what it hands out through federation, which is how a regional server's series get their
  // region.
  if (!s.region.empty()) out += "  external_labels:\n    region: " + yaml_quoted(s.region) + "\n";
  if (!s.rule_files.empty()) {
    out += "rule_files:\n";
    for (const std::string& f : s.rule_files) out += "  - " + yaml_quoted(f) + "\n";
  }
  if (s.alertmanager_port > 0)
    out += "alerting:\n  alertmanagers:\n    - static_configs:\n        - targets: ['127.0.0.1:" +
           std::to_string(s.alertmanager_port) + "']\n";
  return out;
}

}  // namespace

std::string Fleet::scrape_config(int interval) const {
  ServerSettings s;
  s.interval = interval;
  return scrape_config(s, 0, members_.size());
}

// Writes the targets for routers first to first + count - 1, so a fleet can be divided among
// several regional servers. The range is cut at the end of the fleet: with 5 routers, first 3 and
// count 4 give routers 3 and 4.
std::string Fleet::scrape_config(const ServerSettings& settings, size_t first, size_t count) const {
  std::string out =
      "# Routers of a routerbox fleet; every target is a router's web server on the loopback.\n" +
      global_section(settings) +
      "scrape_configs:\n"
      "  - job_name: " +
      kRouterJob + "\n    metrics_path: " + kMetricsPath + "\n    static_configs:\n";
  for (size_t i = first; i < first + count && i < members_.size(); ++i) {
    const Member* m = members_[i];
    // The router label set here is the key fleet_status uses to join all its queries; series
    // without it are dropped there.
    out += "      - targets: ['127.0.0.1:" + std::to_string(m->port) +
           "']\n        labels:\n          router: " + yaml_quoted(m->name) + "\n";
  }
  return out;
}

std::string federation_config(const std::vector<int>& regional_ports, const std::vector<std::string>& regions,
                              const ServerSettings& settings) {
  // Ports and names are paired by index, so lists of different lengths would put a region on the
  // wrong server or read past the end.
  if (regional_ports.size() != regions.size())
    throw std::invalid_argument("federation_config: one region name per regional server");
  // honor_labels: the routers' own labels (job, instance, router) and the region the regional server
  // adds stay as they are; the global server's target labels would otherwise rename them.
  std::string out = "# The global server of a routerbox fleet: it federates the regional servers.\n" +
                    global_section(settings) +
                    "scrape_configs:\n"
                    "  - job_name: " +
                    kFederateJob +
                    "\n    honor_labels: true\n    metrics_path: /federate\n    params:\n      'match[]':\n"
                    "        - '{job=\"" +
                    kRouterJob + "\"}'\n        - '{__name__=\"ALERTS\"}'\n    static_configs:\n";
  for (size_t i = 0; i < regional_ports.size(); ++i)
    out += "      - targets: ['127.0.0.1:" + std::to_string(regional_ports[i]) +
           "']\n        labels:\n          region: " + yaml_quoted(regions[i]) + "\n";
  return out;
}

// An unreadable or absent file gives an empty string, not an error, so the caller has to check
// before adding it to the rule files.
std::string router_rules_file() {
  const std::string f = data_dir() + "/prometheus/cellrouter-alerts.yml";
  return ::access(f.c_str(), R_OK) == 0 ? f : std::string();
}

std::string federation_rules_file() {
  const std::string f = data_dir() + "/prometheus/cellrouter-federation-alerts.yml";
  return ::access(f.c_str(), R_OK) == 0 ? f : std::string();
}

namespace {

// Starts `binary` with `args` in a process group of its own, output to `log`, and waits up to
// `ready_seconds` for 127.0.0.1:`port`/-/ready. The pid; throws (removing `dir`) when it fails.
pid_t start_server(const char* what, const char* binary, const std::vector<std::string>& args,
                   const std::string& dir, const std::string& log, int port, int ready_seconds);
// True when the server ended by itself or was already stopped, false when it had to be killed or
// could not be waited for. Sets pid to -1, so calling it again has no effect.
bool stop_server(pid_t& pid);

}  // namespace

// If anything here throws, the destructor will not run, so each failure path removes the directory
// itself; start_server does so for its own failures.
Prometheus::Prometheus(const std::string& config, int port, int ready_seconds) : port_(port) {
  char dir[] = "/tmp/routerbox-prometheus-XXXXXX";
  if (::mkdtemp(dir) == nullptr) throw std::runtime_error(detail::errno_text("prometheus: mkdtemp"));
  dir_ = dir;
  const std::string cfg = dir_ + "/prometheus.yml";
  if (!detail::write_file(cfg, config, 0600)) {
    std::filesystem::remove_all(dir_);
    throw std::runtime_error(detail::errno_text("prometheus: config file"));
  }
  pid_ = start_server("prometheus", kBinary,
                      {"--config.file=" + cfg, "--storage.tsdb.path=" + dir_ + "/data",
                       "--web.listen-address=127.0.0.1:" + std::to_string(port), "--log.level=warn"},
                      dir_, dir_ + "/prometheus.log", port, ready_seconds);
}

bool Prometheus::stop() { return stop_server(pid_); }

// The server is stopped before its directory is removed, because it keeps writing data and its log
// there. The error_code form of remove_all reports a failure without throwing, which matters in a
// destructor.
Prometheus::~Prometheus() {
  stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// Follows the same steps and the same cleanup rules as the Prometheus constructor; only the
// configuration file and the arguments differ.
Alertmanager::Alertmanager(const std::string& config, int port, int ready_seconds) : port_(port) {
  char dir[] = "/tmp/routerbox-alertmanager-XXXXXX";
  if (::mkdtemp(dir) == nullptr) throw std::runtime_error(detail::errno_text("alertmanager: mkdtemp"));
  dir_ = dir;
  const std::string cfg = dir_ + "/alertmanager.yml";
  if (!detail::write_file(cfg, config, 0600)) {
    std::filesystem::remove_all(dir_);
    throw std::runtime_error(detail::errno_text("alertmanager: config file"));
  }
  // An empty cluster address turns the peer listener (every address, port 9094) off: one Alertmanager
  // on the loopback has no peers.
  pid_ = start_server("alertmanager", kBinary,
                      {"--config.file=" + cfg, "--storage.path=" + dir_ + "/data",
                       "--web.listen-address=127.0.0.1:" + std::to_string(port),
                       "--cluster.listen-address=", "--log.level=warn"},
                      dir_, dir_ + "/alertmanager.log", port, ready_seconds);
}

bool Alertmanager::stop() { return stop_server(pid_); }

Alertmanager::~Alertmanager() {
  stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// Grouping by alertname and router gives each router's alert a notification of its own: the same
// alert on two routers makes two POSTs. With group_wait 0s the first goes out at once, while later
// changes to that group, its resolution included, wait for group_interval.
std::string alertmanager_config(int webhook_port, int group_interval) {
  const std::string gi = std::to_string(group_interval) + "s";
  return "# Alerts of a routerbox fleet to one webhook on the loopback.\n"
         "route:\n"
         "  receiver: webhook\n"
         "  group_by: ['alertname', 'router']\n"
         "  group_wait: 0s\n"
         "  group_interval: " +
         gi +
         "\n"
         "  repeat_interval: 1h\n"
         "receivers:\n"
         "  - name: webhook\n"
         "    webhook_configs:\n"
         "      - url: 'http://127.0.0.1:" +
         std::to_string(webhook_port) +
         "/'\n"
         "        send_resolved: true\n";
}

namespace {

pid_t start_server(const char* what, const char* binary, const std::vector<std::string>& args,
                   const std::string& dir, const std::string& log, int port, int ready_seconds) {
  // The array holds pointers into args and binary, which must outlive the spawn call. The closing
  // null pointer is what marks the end of the arguments.
  std::vector<const char*> argv{binary};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child reads from /dev/null and writes to the log. Descriptor 2 is duplicated from 1, so
  // that action has to come after the one that opens the log.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  // With a process group of its own the server does not get a terminal's Ctrl-C along with this
  // program; it is ended through stop_server.
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&at, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, binary, &fa, &at, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  // posix_spawn returns the error number itself and does not report through errno, so the message
  // is made from rc.
  if (rc != 0) {
    std::filesystem::remove_all(dir);
    throw std::runtime_error(std::string(what) + ": cannot start " + binary + ": " + std::strerror(rc));
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(ready_seconds);
  std::string body;
  // Both servers answer 200 on /-/ready once they can work. Until then each round also checks
  // whether the child has died, for example over a bad configuration, so that case is reported at
  // once and not after the full ready_seconds.
  while (!loopback_get(port, "/-/ready", body, 1000)) {
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      std::string text;
      // The log has to be read before the directory goes, since it lies inside it and is the only
      // account of why the server ended.
      detail::read_file(log, text);
      std::filesystem::remove_all(dir);
      throw std::runtime_error(std::string(what) + " ended at start: " + text);
    }
    if (std::chrono::steady_clock::now() > until) {
      stop_server(pid);
      std::filesystem::remove_all(dir);
      throw std::runtime_error(std::string(what) + " not ready within " + std::to_string(ready_seconds) +
                               " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return pid;
}

// Asks with SIGTERM, polls every 50 ms for up to 10 seconds, then uses SIGKILL. The child is
// reaped on each of these ways, so no zombie remains.
bool stop_server(pid_t& pid) {
  if (pid < 0) return true;
  ::kill(pid, SIGTERM);
  bool clean = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    // An error other than EINTR means there is no such child to wait for; the loop ends and the
    // result is false. The exit status itself is not looked at.
    if (r == pid || (r < 0 && errno != EINTR)) {
      clean = r == pid;
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Once reaped, the number may be given to another process. Clearing it keeps a destructor that
  // runs after an explicit stop() from signalling a stranger.
  pid = -1;
  return clean;
}

}  // namespace

// Sends one GET and collects the reply until the server closes the connection, which is how an
// HTTP/1.0 reply ends. The timeout applies to each wait for data, not to the whole exchange. On
// failure body is left empty.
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
  // The status code follows the first blank: in "HTTP/1.0 200 OK" that is position 8, and the
  // three characters after it are compared. Any other status, or a reply without the blank line
  // after its headers, counts as a failure.
  const size_t sp = reply.find(' ');
  const size_t at = reply.find("\r\n\r\n");
  if (sp == std::string::npos || at == std::string::npos || reply.compare(sp + 1, 3, "200") != 0)
    return false;
  body = reply.substr(at + 4);
  return true;
}

std::string url_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte above 127 would be negative as a plain char, which isalnum
  // does not allow and which would spoil the index into hex. For example, up{job="x"} becomes
  // up%7Bjob%3D%22x%22%7D.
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

// Binds to port 0 and reads back the port the kernel chose, or gives -1 on failure. The socket
// closes on return so that a server can bind the port; nothing reserves it in between.
int free_loopback_port() {
  detail::Fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (fd.get() < 0) return -1;
  sockaddr_in a = loopback_addr(0);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  socklen_t len = sizeof a;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}

// The socket is already listening when the constructor returns, so port_ can go straight into an
// Alertmanager configuration. Until release() the local Fd owns the socket and closes it if a
// later step throws.
WebhookReceiver::WebhookReceiver(std::function<void(const std::string&)> on_post)
    : on_post_(std::move(on_post)) {
  detail::Fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in a = loopback_addr(0);
  socklen_t len = sizeof a;
  if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd.get(), 16) != 0 || ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error(detail::errno_text("webhook receiver: listen on 127.0.0.1"));
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0)
    throw std::runtime_error(detail::errno_text("webhook receiver: pipe"));
  port_ = ntohs(a.sin_port);
  listen_fd_ = fd.release();
  // Started last, because serve() reads the listening socket and the pipe from its first step on.
  thread_ = std::thread([this] { serve(); });
}

// One byte in the pipe wakes serve() from its endless poll. The thread is joined before the
// descriptors are closed, so it never polls a closed or reused number. The join waits for a
// request or callback in progress to finish, so the callback must not destroy the receiver.
WebhookReceiver::~WebhookReceiver() {
  const char b = 'x';
  if (::write(stop_pipe_[1], &b, 1) < 0) {}
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

// Returns a copy made under the lock, as the receiver's thread may append at any moment.
std::vector<WebhookReceiver::Post> WebhookReceiver::posts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return posts_;
}

namespace {

// 4 MiB. It limits the announced body length and also the bytes collected, headers included.
constexpr size_t kMaxPost = 4 << 20;

// Reads one HTTP request from `fd` (5 s for the whole of it): true with the body of a POST whose length
// its Content-Length gives.
bool read_post(int fd, std::string& body) {
  std::string req;
  char buf[8192];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t head_end = std::string::npos, want = 0;
  for (;;) {
    // Both the headers and the announced body must be in. With the headers ending at 120 and a
    // length of 300, 424 bytes are needed: 120, the 4 of the blank line and 300.
    if (head_end != std::string::npos && req.size() >= head_end + 4 + want) break;
    // The time left is worked out anew for each wait, so a sender that trickles single bytes
    // cannot stretch the 5 seconds.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    req.append(buf, static_cast<size_t>(n));
    if (req.size() > kMaxPost) return false;
    if (head_end == std::string::npos && (head_end = req.find("\r\n\r\n")) != std::string::npos) {
      if (req.compare(0, 5, "POST ") != 0) return false;
      std::string head = req.substr(0, head_end);
      // Header names are case-insensitive, so the search runs on a lower-case copy; the body in
      // req is untouched.
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The leading line break ties the match to the start of a header line, so a name that merely
      // ends in content-length does not match. The 17 skipped below is the length of this search
      // text, and strtoul passes over the blank after it.
      const size_t at = head.find("\r\ncontent-length:");
      if (at == std::string::npos) return false;
      want = std::strtoul(head.c_str() + at + 17, nullptr, 10);
      // Refusing a huge length here also keeps the sum in the loop's end test from overflowing.
      if (want > kMaxPost) return false;
    }
  }
  body = req.substr(head_end + 4, want);
  return true;
}

}  // namespace

// Handles one connection at a time on the receiver's thread; further ones wait in the listen
// queue.
void WebhookReceiver::serve() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listening socket, so a stop takes effect even while more connections are
    // waiting.
    if (p[1].revents != 0) return;
    if ((p[0].revents & POLLIN) == 0) continue;
    detail::Fd c{::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC)};
    if (c.get() < 0) continue;
    std::string body;
    const bool ok = read_post(c.get(), body);
    // The answer goes out before the post is stored and the callback runs, so a slow callback does
    // not make the sender wait for its reply. It does delay the next connection.
    detail::write_all(c.get(),
                      ok ? "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                         : "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    if (!ok) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posts_.push_back({std::chrono::steady_clock::now(), body});
    }
    // Called after the lock is released, so the callback may call posts() and will find this post
    // in it. It runs on the receiver's thread: it has to guard data it shares with others, and an
    // exception leaving it would end the program.
    if (on_post_) on_post_(body);
  }
}

// Reads the answer of the /api/v1/query endpoint, where each series has a metric object and a
// value pair of time and text: [12.5, "-71"] gives the sample -71. An empty result array is a
// success with no samples. Use out only when this returns true.
bool parse_query_vector(const std::string& body, std::vector<PromSample>& out, std::string* why) {
  out.clear();
  auto failed = [why](const std::string& w) {
    if (why != nullptr) *why = w;
    return false;
  };
  JsonValue doc;
  std::string err;
  if (!parse_json(body, doc, &err)) return failed("not JSON: " + err);
  if (doc.str("status") != "success") return failed("query failed: " + doc.str("error"));
  const JsonValue* data = doc.get("data");
  const JsonValue* result = data != nullptr ? data->get("result") : nullptr;
  if (data == nullptr || data->str("resultType") != "vector" || result == nullptr ||
      result->type != JsonValue::Type::Array)
    return failed("not a vector answer");
  for (const JsonValue& r : result->items) {
    const JsonValue* metric = r.get("metric");
    const JsonValue* value = r.get("value");
    if (metric == nullptr || metric->type != JsonValue::Type::Object || value == nullptr ||
        value->type != JsonValue::Type::Array || value->items.size() != 2 ||
        value->items[1].type != JsonValue::Type::String)
      return failed("a series without its labels or value");
    PromSample s;
    for (const JsonMember& l : metric->fields) s.labels[l.name] = l.value.text;
    // Prometheus writes the sample as text: a decimal, or NaN, +Inf, -Inf.
    const std::string& t = value->items[1].text;
    char* end = nullptr;
    s.value = std::strtod(t.c_str(), &end);
    // strtod reads NaN and the infinities as well. The whole text has to be consumed, and the
    // separate empty test is needed because an empty text would also leave end at the closing
    // zero.
    if (t.empty() || *end != '\0') return failed("a sample that is not a number: " + t);
    out.push_back(std::move(s));
  }
  return true;
}

// On a failed request out is emptied here, since parse_query_vector, which otherwise does so, is
// not reached.
bool query_vector(int port, const std::string& expr, std::vector<PromSample>& out, std::string* why) {
  std::string body;
  if (!loopback_get(port, "/api/v1/query?query=" + url_encode(expr), body)) {
    out.clear();
    if (why != nullptr) *why = "no answer from 127.0.0.1:" + std::to_string(port) + " to " + expr;
    return false;
  }
  return parse_query_vector(body, out, why);
}

// The numbers follow the 3GPP registration states of AT+CREG. -1 stands for no value and prints as
// a dash; 4 and any other number print as "unknown".
std::string registration_text(int state) {
  switch (state) {
    case -1:
      return "-";
    case 0:
      return "not searching";
    case 1:
      return "home";
    case 2:
      return "searching";
    case 3:
      return "denied";
    case 5:
      return "roaming";
    default:
      return "unknown";
  }
}

namespace {

// A missing label reads as an empty string, the same as an empty one, which is also how Prometheus
// treats them.
std::string label(const PromSample& s, const char* name) {
  auto it = s.labels.find(name);
  return it == s.labels.end() ? std::string() : it->second;
}

// "r2" before "r10": names compared by their runs of digits as numbers.
bool natural_less(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      // Leading zeros are dropped and the longer run is then the larger number; runs of equal
      // length compare as text. No conversion to an integer takes place, so long runs cannot
      // overflow. For "r2" and "r10" the runs are "2" and "10", and length 1 is less than 2.
      const std::string x = a.substr(i, ie - i), y = b.substr(j, je - j);
      const size_t xs = x.find_first_not_of('0'), ys = y.find_first_not_of('0');
      const std::string xn = xs == std::string::npos ? "" : x.substr(xs);
      const std::string yn = ys == std::string::npos ? "" : y.substr(ys);
      if (xn.size() != yn.size()) return xn.size() < yn.size();
      if (xn != yn) return xn < yn;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One name is used up, so the one with less left over comes first: "r2" before "r2b".
  return a.size() - i < b.size() - j;
}

}  // namespace

// Asks the server for seven vectors and joins them by router. The first query that fails ends the
// call with its reason in why and leaves out empty.
bool fleet_status(int port, std::vector<RouterStatus>& out, std::string* why) {
  out.clear();
  std::vector<PromSample> up, models, reg, info, rssi, rsrp, alerts;
  const std::string rj = std::string("{job=\"") + kRouterJob + "\"}";
  if (!query_vector(port, std::string("up") + rj, up, why) ||
      !query_vector(port, std::string("router_modem_info") + rj, models, why) ||
      !query_vector(port, std::string("router_cellular_registration_state") + rj, reg, why) ||
      !query_vector(port, std::string("router_cellular_info") + rj, info, why) ||
      !query_vector(port, std::string("router_cellular_rssi_dbm") + rj, rssi, why) ||
      !query_vector(port, std::string("router_cellular_rsrp_dbm") + rj, rsrp, why) ||
      !query_vector(port, "ALERTS{alertstate=\"firing\"}", alerts, why))
    return false;
  std::map<std::string, RouterStatus> by;
  // The up series decide which routers exist. Prometheus writes up for each target even when a
  // scrape fails, so an unreachable router still gets its row, with up = false.
  for (const PromSample& s : up) {
    const std::string name = label(s, "router");
    if (name.empty()) continue;
    RouterStatus& r = by[name];
    r.name = name;
    r.region = label(s, "region");
    r.up = s.value == 1;
  }
  // Null for a router that up did not name; such series are skipped. An alert without a router
  // label ends here too, since empty names never enter the map.
  auto find = [&](const PromSample& s) -> RouterStatus* {
    auto it = by.find(label(s, "router"));
    return it == by.end() ? nullptr : &it->second;
  };
  for (const PromSample& s : models)
    if (RouterStatus* r = find(s)) r->model = label(s, "model");
  // Has to run before the signal loops, as serving() depends on the sim set here. If the
  // registration carries sim="2", only rssi and rsrp series with sim="2" are taken.
  for (const PromSample& s : reg)
    if (RouterStatus* r = find(s)) {
      r->registration = static_cast<int>(s.value);
      r->sim = std::atoi(label(s, "sim").c_str());
    }
  for (const PromSample& s : info)
    if (RouterStatus* r = find(s)) r->technology = label(s, "technology");
  // The signal of the SIM in service (SIM 1 when the router publishes no registration).
  auto serving = [&](const RouterStatus& r, const PromSample& s) {
    return label(s, "sim") == std::to_string(r.sim > 0 ? r.sim : 1);
  };
  for (const PromSample& s : rssi)
    if (RouterStatus* r = find(s); r != nullptr && serving(*r, s)) {
      r->rssi = s.value;
      r->has_rssi = true;
    }
  for (const PromSample& s : rsrp)
    if (RouterStatus* r = find(s); r != nullptr && serving(*r, s)) {
      r->rsrp = s.value;
      r->has_rsrp = true;
    }
  for (const PromSample& s : alerts)
    if (RouterStatus* r = find(s)) {
      const std::string a = label(s, "alertname");
      // One alert name can fire in several series that differ in other labels; the table lists it
      // once.
      if (std::find(r->alerts.begin(), r->alerts.end(), a) == r->alerts.end()) r->alerts.push_back(a);
    }
  for (auto& [name, r] : by) {
    std::sort(r.alerts.begin(), r.alerts.end());
    out.push_back(std::move(r));
  }
  // The map hands the routers out in plain text order, "r10" before "r2", so they are sorted again
  // by number.
  std::sort(out.begin(), out.end(),
            [](const RouterStatus& a, const RouterStatus& b) { return natural_less(a.name, b.name); });
  return true;
}

std::string format_status(const std::vector<RouterStatus>& routers) {
  // Rounds to whole dBm, so -70.6 prints as "-71". The has flag keeps a missing value apart from a
  // real 0.
  auto dbm = [](bool has, double v) {
    if (!has) return std::string("-");
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", v);
    return std::string(b);
  };
  // The starting widths are the lengths of the headings ROUTER, REGION and MODEL, so a column is
  // never narrower than its heading.
  size_t wn = 6, wr = 6, wm = 5;
  for (const RouterStatus& r : routers) {
    wn = std::max(wn, r.name.size());
    wr = std::max(wr, r.region.size());
    wm = std::max(wm, r.model.size());
  }
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%-*s  %-*s  %-4s  %-*s  %-13s  %-5s  %5s  %5s  %s\n",
                static_cast<int>(wn), "ROUTER", static_cast<int>(wr), "REGION", "UP", static_cast<int>(wm),
                "MODEL", "REGISTRATION", "TECH", "RSSI", "RSRP", "ALERTS");
  out += line;
  for (const RouterStatus& r : routers) {
    std::string alerts;
    for (const std::string& a : r.alerts) alerts += (alerts.empty() ? "" : ",") + a;
    // Uses the same format as the heading line; change the two together or the columns no longer
    // line up. Empty texts print as a dash, so each row keeps the same number of fields.
    std::snprintf(line, sizeof line, "%-*s  %-*s  %-4s  %-*s  %-13s  %-5s  %5s  %5s  %s\n",
                  static_cast<int>(wn), r.name.c_str(), static_cast<int>(wr),
                  r.region.empty() ? "-" : r.region.c_str(), r.up ? "yes" : "no", static_cast<int>(wm),
                  r.model.empty() ? "-" : r.model.c_str(), registration_text(r.registration).c_str(),
                  r.technology.empty() ? "-" : r.technology.c_str(), dbm(r.has_rssi, r.rssi).c_str(),
                  dbm(r.has_rsrp, r.rsrp).c_str(), alerts.empty() ? "-" : alerts.c_str());
    out += line;
  }
  return out;
}

}  // namespace routerbox
