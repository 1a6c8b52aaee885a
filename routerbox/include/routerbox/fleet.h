// A fleet of routers in boxes, watched the way an operator watches real ones: each box has its own
// simulated modem and scenario, its own store, the cellular host daemon and the statistics daemon with
// its metrics file switched on, and serves its /usr/www on a port of the workstation's loopback. The
// fleet writes the Prometheus scrape configuration that lists them, and can run Prometheus on it.
#pragma once

#include <string>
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

class Fleet {
 public:
  // Builds and starts every router; throws std::runtime_error (naming the router) when one cannot be.
  explicit Fleet(const FleetOptions& opts);
  ~Fleet();  // ends every box and everything in it
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  size_t size() const;
  const Box& box(size_t i) const;
  int port(size_t i) const;  // the host loopback port router i serves on
  const std::string& name(size_t i) const;

  // The Prometheus configuration scraping every router's metrics file every `interval` seconds, each
  // target labelled with its router's name.
  std::string scrape_config(int interval) const;

 private:
  struct Member;
  std::vector<Member*> members_;
};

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

// One HTTP/1.0 GET to 127.0.0.1:port (path already URL-encoded); the reply's body when the status is
// 200, and false otherwise. `timeout_ms` bounds each wait for the peer.
bool loopback_get(int port, const std::string& path, std::string& body, int timeout_ms = 10000);

// Percent-encodes a query parameter value.
std::string url_encode(const std::string& text);

// A free TCP port on 127.0.0.1 (bound and released; another program could take it in between).
int free_loopback_port();

}  // namespace routerbox
