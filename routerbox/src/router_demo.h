// `routerbox demo`: the whole router in one box. The services start in the router's boot order on a
// store seeded from routerbox/config/router.cfg, traffic runs over the box's links, and the end puts the
// packet filter and the interfaces back as they were before the boot.
//
// The box's network: eth0 is the switch's CPU port (veth to eth0-sw) behind the simulated MT7531, so
// vlan makes its VLAN interfaces (eth0.N) and the group bridges br0, br1 itself; ra0-ra7, rai0-rai7,
// wds0-wds3 are the radios' interfaces (veths to NAME-air) that vlan adds to their groups' bridges;
// usbnet0 (the modem's network interface) and eth1 (the second WAN) are veths to usbnet0-peer and
// eth1-peer. Traffic: frames leave and enter usbnet0 and eth1 through their peers, and leave the bridges
// (flooded onto eth0's VLAN interfaces and the APs), so the WAN and LAN counters move.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "demo.h"
#include "routerbox/box.h"

namespace routerbox::router_demo {

// The demo's configuration file (a `kvstore load` file) in the source tree.
std::string seed_path();

// What one listing of the box's packet filter and interfaces holds: every rule of iptables (filter,
// mangle, nat), ip6tables (filter) and ebtables (filter, nat, broute), then the interface names.
std::string listing(const Box& box);

struct Options {
  int www_port = 0;   // the host loopback port of the dashboard page (0: a free one; -1: none)
  bool drift = true;  // let the simulated signal drift between polls, so the lines show they are live
  std::string root;   // a staged root whose router programs the box runs (BoxOptions::root); "" = none
  std::FILE* out = stdout;
};

class Router {
 public:
  explicit Router(Options opts);  // builds the box; throws std::runtime_error when it cannot
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  const Box& box() const { return *box_; }
  // Takes the pre-boot listing, then runs vlan, wanguard, acsdoc, starts wwanhostd, usagemond, the
  // traffic and the dashboard page's relay, printing the boot summary. False (with the reason) when a
  // step failed; stop() still undoes what was done.
  bool boot(std::string* why);
  // The dashboard page's address ("" without one).
  const std::string& page() const { return page_; }
  // One poll: prints the cellular status line and the dashboard's view of the same moment, `t` seconds
  // after the boot.
  void poll(long t);
  // Asks usagemond for live documents (what the page does every 30 s).
  void ask_live_views() const;
  // Stops the traffic and the daemons, runs `vlan -c` and wanguard's undo files, and prints whether the
  // packet filter and the interfaces are back to the pre-boot listing. True when they are and every
  // daemon stopped. Runs once; the destructor calls it when nobody did.
  bool stop();
  const std::string& before() const { return before_; }
  const std::string& after() const { return after_; }

 private:
  void say(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  // Runs one boot step in the box; false (with its status and standard error) when it failed.
  bool run_step(const char* what, const std::string& cmd, std::string* why);
  std::map<std::string, std::string> read_keys() const;

  Options opts_;
  std::unique_ptr<Box> box_;
  std::string before_, after_, page_, qmi_;
  int wwanhostd_ = 0, traffic_ = 0;
  int polls_ = 0;
  demo::SignalDrift drift_;
  bool booted_ = false, stopped_ = false;
};

// `routerbox demo [--modem-only] ...`: argv[0] is "demo". The exit status.
int run(int argc, char** argv);

}  // namespace routerbox::router_demo
