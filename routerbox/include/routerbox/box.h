// routerbox: a router in a box. A box is a process tree in fresh mount, network and pid namespaces with
// the router's directories (tmpfs /tmp, /var, /sys; overlay /usr with /usr/www; private /dev), busybox
// tools, recording stubs, a fresh configuration store and a command trace file.
//
// What a box has, in short:
//   /tmp, /var, /run   fresh and empty (/var/log, /var/run, /var/lib/... made); /var/run is a directory
//   /usr               the host's under an overlay: writes stay in the box; /usr/www exists;
//                      with BoxOptions::root, the staged root's usr/ lies between the two
//   /dev               null zero full random urandom tty fuse, its own devpts (/dev/ptmx -> pts/ptmx),
//                      /dev/shm, and /dev/log served by the box's init: one line per message in
//                      kSyslogPath, "Mmm dd hh:mm:ss routerbox FACILITY.PRIORITY TEXT"
//   /sys               class/ and devices/virtual/net of the box's own network namespace, devices/system;
//                      bus/usb/devices and bus/usb/drivers empty for the modem simulator
//   /proc              of the box's pid namespace (pid 1 is "routerbox-init")
//   tools              ifconfig is busybox's, brctl bridge-utils'; vconfig is busybox's, and where the
//                      kernel has no 802.1Q its add/rem make a macvlan on DEV named DEV.VID (double
//                      tags too); ebtables is the host's, except the broute table where the kernel has
//                      none: a front keeps that table with ebtables' rule semantics in the box;
//                      iptables, ip6tables, mpstat, netstat, ip are the host's
//   switch             MT7531_SIM names the simulated switch's directory (kSwitchSimDir): vlan keeps
//                      its registers there and logs every access to kSwitchLogPath
//   stubs              modprobe rmmod insmod (/usr/sbin), gpio mac_addr freemem (/usr/bin): append
//                      "NAME ARGS..." to kStubLogPath, print nothing, exit 0 -- or, while the file
//                      kStubFailDir/NAME exists, exit with the number it holds (1 if it holds none)
//   environment        ROUTERBOX=1, KVSTORE_PATH, CMDRUNNER_TRACE, PATH with bin_dir() first (last
//                      over a staged root)
//   network            loopback up, the veth pairs asked for (both ends up), hostname "routerbox"; no
//                      automatic IPv6 link-local addresses, so links carry only the traffic put on
//                      them (Box::send_frames, or `routerbox traffic IFACE COUNT [SIZE]` in the box)
//                      with BoxOptions::router_links: the router's interfaces (routerbox/routerlinks.h)
//   size               BoxOptions::memory_mib and cpus (the router's by default), in /proc/meminfo,
//                      /proc/stat, /proc/cpuinfo and /sys/devices/system/cpu through lxcfs
//   /usr/www           the dashboard page (routerbox/www.h; serve_www makes it reachable from the host)
// Everything else of the host's file system is shared. Built by root, or by any user where user
// namespaces are allowed (the box then runs in one of its own, as its root).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace routerbox {

struct VethSpec {
  std::string name;  // end inside the box, e.g. "eth0"
  std::string peer;  // other end, also inside the box, e.g. "eth0-peer"
};

// A simulated modem started in the box before the box is handed over: `modemsim --profile PROFILE
// [--scenario SCENARIO] --ready /var/run/modemsim.N.ready` runs in the background (N = its index in
// BoxOptions::modems, its output in /var/log/modemsim.N.log) and the box waits up to 5 s for the ready file.
struct ModemSpec {
  std::string profile = {};
  std::string scenario = {};  // "" = the profile's default behaviour
};

// The router's size, a box's by default: four cores (usagemond samples core0 to core3 and counts at most
// four) and 512 MiB of memory.
inline constexpr unsigned kRouterCpus = 4;
inline constexpr unsigned kRouterMemoryMiB = 512;
// A box's memory by default: the router's, except in a sanitizer build, whose programs keep freed
// memory in quarantine and shadow memory beside every allocation and need several times as much.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr unsigned kBoxMemoryMiB = kRouterMemoryMiB * 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr unsigned kBoxMemoryMiB = kRouterMemoryMiB * 4;
#else
inline constexpr unsigned kBoxMemoryMiB = kRouterMemoryMiB;
#endif
#else
inline constexpr unsigned kBoxMemoryMiB = kRouterMemoryMiB;
#endif

struct BoxOptions {
  std::vector<VethSpec> veths = {};
  std::string store_seed = {};  // a `kvstore load` file seeded into the fresh store ("" = empty store)
  std::vector<std::pair<std::string, std::string>> env = {};  // extra environment for commands in the box
  std::vector<ModemSpec> modems = {};
  bool cpu_port = false;  // adds the switch's CPU port: veth kCpuPortName (peer kCpuPortPeer) unless present
  bool wifi_aps = false;  // adds the Wi-Fi AP interfaces ra0-ra7, rai0-rai7, wds0-wds3 (veths, peer NAME-air)
  // The router's own interfaces (kRouterLinks in routerbox/routerlinks.h): each the box end of a veth
  // pair whose other end, of the same name, lies in the box's wire network namespace; bond0 with its
  // bonding/slaves file.
  bool router_links = false;
  // When above 0: the access-point agent stand-in (`routerbox apagent --aps N`) runs in the box and has
  // written /tmp/aptraffic/APTraffic_0 .. APTraffic_{N-1} once before the box is handed over (N <= 128).
  int ap_agent = 0;
  // A staged root file system: the folder DESTDIR named to `cmake --install BUILD --prefix /usr`
  // (the router component, with or without the workstation one). Its usr/ lies over the box's /usr,
  // so the router's programs (/usr/sbin, /usr/bin, found on PATH before bin_dir()), libraries
  // (/usr/lib), plug-ins (/usr/lib/cellrouter) and pages (/usr/www) in the box are the staged ones:
  // what the box tests is what ships. "" = none.
  std::string root = {};
  // The box's size: a memory limit in MiB and a set of CPUs (cgroups), which its programs see as the
  // machine's own (lxcfs: free, /proc/meminfo, /proc/stat, /proc/cpuinfo, mpstat; the CPUs numbered
  // from 0). 0 = this machine's. Where the machine cannot (no root, no cgroup v1 memory or cpuset
  // hierarchy, no lxcfs), the box says so once on standard error and goes on with the machine's.
  unsigned memory_mib = kBoxMemoryMiB;
  unsigned cpus = kRouterCpus;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // captured standard output
  std::string err;  // captured standard error
};

// Well-known places inside every box.
inline constexpr const char* kStorePath = "/var/lib/kvstore";                // KVSTORE_PATH
inline constexpr const char* kTracePath = "/var/log/cmdtrace.log";           // CMDRUNNER_TRACE
inline constexpr const char* kSyslogPath = "/var/log/messages";              // what syslog() wrote
inline constexpr const char* kStubLogPath = "/var/log/routerbox-stubs.log";  // one line per stub call
inline constexpr const char* kStubFailDir = "/var/lib/routerbox/fail";  // file NAME here makes stub NAME fail
inline constexpr const char* kWwwDir = "/usr/www";                      // the web interface's files

// The router's switch in a box: its CPU port and the simulated MT7531 behind it.
inline constexpr const char* kCpuPortName = "eth0";
inline constexpr const char* kCpuPortPeer = "eth0-sw";
inline constexpr const char* kSwitchSimEnv = "MT7531_SIM";
inline constexpr const char* kSwitchSimDir = "/var/lib/routerbox/mt7531";
inline constexpr const char* kSwitchLogPath = "/var/lib/routerbox/mt7531/access.log";
inline constexpr const char* kSwitchStatePath = "/var/lib/routerbox/mt7531/state";

// Environment variable set to "1" for everything that runs in a box.
inline constexpr const char* kInsideEnv = "ROUTERBOX";

class Box {
 public:
  explicit Box(BoxOptions opts = {});
  ~Box();  // ends every process in the box; nothing of it is left on the host
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  // Runs argv inside the box and waits for it. Commands start in the caller's working directory when it
  // is not one the box has of its own (/tmp, /var, /run, /dev, /sys, /proc), else in /.
  RunResult run(const std::vector<std::string>& argv) const;
  // Runs a /bin/sh script inside the box and waits for it.
  RunResult sh(const std::string& script) const;
  // Runs argv inside the box with this process's standard input, output and error (nothing captured)
  // and returns its status as run() does. With `foreground`, the command becomes the terminal's
  // foreground process group while it runs (for an interactive shell).
  int exec(const std::vector<std::string>& argv, bool foreground = false) const;
  // Starts argv inside the box in the background (stdin /dev/null, stdout and stderr appended to
  // `log_path` in the box, or /dev/null when empty) and returns at once; the box reaps it.
  // False when it could not be started. `box_pid`, when given, gets its process id as seen in the box.
  bool start(const std::vector<std::string>& argv, const std::string& log_path = "",
             int* box_pid = nullptr) const;
  // Sends `count` Ethernet frames of `size` bytes (60..1514, header included) out of interface `ifname`
  // of the box: its transmit counters and its veth peer's receive counters in /proc/net/dev grow by
  // exactly that many packets and bytes. False (with the reason in `why`) when it cannot.
  bool send_frames(const std::string& ifname, unsigned count, unsigned size = 100,
                   std::string* why = nullptr) const;
  // Host process id of the box's init; every process of the box ends when it ends.
  int init_pid() const;
  // The host's view of a path inside the box (for reading results from the test process):
  // /proc/<init>/root/<path>. An absolute symbolic link met on the way resolves on the host, not in
  // the box, and /proc/self (so /proc/net) means nothing to the host: read /proc/1/net/dev instead.
  std::string host_path(const std::string& box_path) const;

  struct Impl;

 private:
  Impl* impl_;
};

// True when this process already runs inside a box.
bool inside_box();

// Inside a box: returns once the box's syslog sink has written every message sent before the call to
// kSyslogPath (the sink runs in another process, so a fresh message may not be in the file yet).
// False outside a box or when the sink does not answer. Box::run/sh do this on their own.
bool flush_syslog();

// The directory of the project's programs, on PATH in every box: the running program's own when it
// is installed (data_dir() beside it), else the build tree's.
std::string bin_dir();

// The box's data: the scenario files (scenarios/), the demo's configuration (config/router.cfg) and
// the pages copied into every box's /usr/www (www/). An installed routerbox reads those installed
// beside it (../share/cellrouter from its directory); one in the build tree reads the source tree's
// routerbox/ folder.
std::string data_dir();

// For test programs whose tests must run inside a box: when not already inside one, runs this same
// program with the same arguments in a fresh box and returns its exit status; inside a box returns -1
// so the caller goes on (typically to RUN_ALL_TESTS). `--gtest_list_tests` is never boxed.
int rerun_in_box(int argc, char** argv, const BoxOptions& opts = {});

// The options of the box each test of a routerbox_testmain program runs in. That library gives an empty
// box; a test program that needs more (veths, a seeded store, modems) defines this function itself:
//   routerbox::BoxOptions routerbox::test_box_options() { return {.veths = {{"eth0", "eth0-peer"}}}; }
BoxOptions test_box_options();

}  // namespace routerbox
