// A fleet of routers in boxes, watched the way an operator watches real ones: each box has its own
// simulated modem and scenario, its own store, the cellular host daemon and the statistics daemon with
// its metrics file switched on, and serves its /usr/www on a port of the workstation's loopback. The
// fleet writes the Prometheus scrape configurations that list them (one server, or regional servers
// federated into a global one), and runs Debian's Prometheus and Alertmanager on them, on the loopback.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "routerbox/box.h"

namespace routerbox {

// What one router of the fleet is.
struct FleetRouter {
  std::string name;  // its "router" label in the scrape configuration ("" = router1, router2 ...)
  ModemSpec modem;   // its simulated modem and scenario
  std::string seed;  // `kvstore load` lines of its configuration, before the fleet's own keys
};

struct FleetOptions {
  std::vector<FleetRouter> routers;
  int first_port = 0;        // router i serves on 127.0.0.1:first_port+i (0: free ports the kernel picks)
  int poll_seconds = 2;      // the cellular host daemon's poll
  bool router_links = true;  // the router's interfaces (eth0, br0 ... usbnet0), counting in /proc/net/dev
};

// The store keys the fleet adds to every router's seed: the statistics daemon's master switch and its
// metrics switch.
inline constexpr const char* kFleetSeed =
    "0x00150780 int 1\n"
    "0x40150780 int 1\n";

inline constexpr const char* kMetricsPath = "/metrics.txt";

// What a Prometheus server of the fleet does besides scraping.
struct ServerSettings {
  int interval = 5;                     // scrape interval, seconds
  int evaluation_interval = 0;          // rule evaluation interval, seconds (0: the scrape interval)
  std::vector<std::string> rule_files;  // rule files it evaluates (absolute paths)
  int alertmanager_port = 0;            // the Alertmanager on 127.0.0.1 it sends alerts to (0: none)
  std::string region;                   // its external label "region" ("": none)
};

class Fleet {
 public:
  // Builds and starts every router; throws std::runtime_error (naming the router) when one cannot be.
  explicit Fleet(const FleetOptions& opts);
  ~Fleet();  // ends every box and everything in it
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  size_t size() const;
  const Box& box(size_t i) const;  // throws std::out_of_range once router i is stopped
  int port(size_t i) const;        // the host loopback port router i serves (served) on
  const std::string& name(size_t i) const;
  // Ends router i's box and all in it, its web server too: the router is gone as a powered-off one is.
  void stop(size_t i);
  bool running(size_t i) const;

  // The Prometheus configuration scraping every router's metrics file every `interval` seconds, each
  // target labelled with its router's name.
  std::string scrape_config(int interval) const;
  // The configuration of a server scraping routers [first, first + count) with `settings`.
  std::string scrape_config(const ServerSettings& settings, size_t first, size_t count) const;

 private:
  struct Member;
  std::vector<Member*> members_;
};

// The job names of the scrape configurations: the routers' own, and the global server's scrape of the
// regional servers' /federate.
inline constexpr const char* kRouterJob = "routerbox";
inline constexpr const char* kFederateJob = "federate";

// The global server's configuration: it federates every router series and every alert of the regional
// servers on 127.0.0.1:`regional_ports` (their region names in `regions`, one per port).
std::string federation_config(const std::vector<int>& regional_ports, const std::vector<std::string>& regions,
                              const ServerSettings& settings);

// The alert rules the project ships: the routers' (for the servers that scrape routers) and the
// federation's (for the global server); "" when the data directory does not hold them.
std::string router_rules_file();
std::string federation_rules_file();

// Prometheus (Debian's /usr/bin/prometheus) run on `config` text, listening on 127.0.0.1:`port` only,
// its data in a fresh temporary directory removed at the end. Stopped (and reaped) by the destructor.
class Prometheus {
 public:
  static constexpr const char* kBinary = "/usr/bin/prometheus";
  // Starts it and waits up to `ready_seconds` for its /-/ready; throws std::runtime_error when it fails.
  Prometheus(const std::string& config, int port, int ready_seconds = 30);
  ~Prometheus();
  Prometheus(const Prometheus&) = delete;
  Prometheus& operator=(const Prometheus&) = delete;
  int pid() const { return pid_; }
  int port() const { return port_; }
  // Ends it: SIGTERM, then SIGKILL after 10 s; true when it ended on the SIGTERM.
  bool stop();

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string dir_;
};

// Debian's Alertmanager run on `config` text, on 127.0.0.1:`port` only (its cluster listener, which
// would take every address, is off), its data in a fresh temporary directory removed at the end.
class Alertmanager {
 public:
  static constexpr const char* kBinary = "/usr/bin/prometheus-alertmanager";
  // Starts it and waits up to `ready_seconds` for its /-/ready; throws std::runtime_error when it fails.
  Alertmanager(const std::string& config, int port, int ready_seconds = 30);
  ~Alertmanager();
  Alertmanager(const Alertmanager&) = delete;
  Alertmanager& operator=(const Alertmanager&) = delete;
  int pid() const { return pid_; }
  int port() const { return port_; }
  bool stop();  // as Prometheus::stop

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string dir_;
};

// An Alertmanager configuration sending every alert, and its resolution, to the webhook at
// http://127.0.0.1:`webhook_port`/ at once (no group wait), grouped by alert name and router, with
// changes of a group sent after `group_interval` seconds.
std::string alertmanager_config(int webhook_port, int group_interval);

// A webhook receiver on the host's loopback (a free port): records the body of every POST it is sent
// and answers 200. Ends (and closes its port) with the destructor.
class WebhookReceiver {
 public:
  struct Post {
    std::chrono::steady_clock::time_point at;
    std::string body;
  };
  // `on_post`, when given, is called (on the receiver's thread) with every body as it arrives.
  explicit WebhookReceiver(std::function<void(const std::string&)> on_post = {});
  ~WebhookReceiver();
  WebhookReceiver(const WebhookReceiver&) = delete;
  WebhookReceiver& operator=(const WebhookReceiver&) = delete;
  int port() const { return port_; }
  std::vector<Post> posts() const;  // all so far, in the order they arrived

 private:
  void serve();
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::function<void(const std::string&)> on_post_;
  mutable std::mutex mutex_;
  std::vector<Post> posts_;
  std::thread thread_;
};

// One series of an instant query's answer.
struct PromSample {
  std::map<std::string, std::string> labels;
  double value = 0;
};
// The series of Prometheus' answer to an instant query (/api/v1/query) whose result is a vector. False,
// with the reason, when it is not a successful answer of that kind.
bool parse_query_vector(const std::string& body, std::vector<PromSample>& out, std::string* why = nullptr);
// Asks the Prometheus on 127.0.0.1:`port` for `expr` now.
bool query_vector(int port, const std::string& expr, std::vector<PromSample>& out,
                  std::string* why = nullptr);

// A router as a (global) Prometheus server sees it: the fleet summary's line.
struct RouterStatus {
  std::string name, region, model, technology;
  bool up = false;
  int registration = -1;  // +CGREG/+CEREG stat of the SIM in service; -1 unknown
  int sim = 0;            // the SIM in service; 0 unknown
  double rssi = 0, rsrp = 0;
  bool has_rssi = false, has_rsrp = false;
  std::vector<std::string> alerts;  // names of its firing alerts, sorted
};
// Every router the Prometheus on 127.0.0.1:`port` scrapes or federates (its `up` series with a router
// label), with what that server knows of it now, by name.
bool fleet_status(int port, std::vector<RouterStatus>& out, std::string* why = nullptr);
// The summary as a table, one router a line, under a heading line.
std::string format_status(const std::vector<RouterStatus>& routers);
// The words for a registration state: "home", "roaming", "searching", "denied", "not searching",
// "unknown" (4 and any other value), "-" for -1.
std::string registration_text(int state);

// One HTTP/1.0 GET to 127.0.0.1:port (path already URL-encoded); the reply's body when the status is
// 200, and false otherwise. `timeout_ms` bounds each wait for the peer.
bool loopback_get(int port, const std::string& path, std::string& body, int timeout_ms = 10000);

// Percent-encodes a query parameter value.
std::string url_encode(const std::string& text);

// A free TCP port on 127.0.0.1 (bound and released; another program could take it in between).
int free_loopback_port();

}  // namespace routerbox
