// The init process of a box: builds the box's file system and network, then reaps orphans and serves
// the box's syslog socket until the box ends.
#pragma once

#include <string>
#include <vector>

#include "routerbox/box.h"

namespace routerbox::detail {

inline constexpr const char* kCtlSocket = "/run/routerbox/ctl";  // flush requests for the syslog sink
inline constexpr const char* kSeedPath = "/var/lib/routerbox/store.seed";
inline constexpr const char* kInitName = "routerbox-init";

struct InitConfig {
  std::vector<VethSpec> veths;
  std::string seed_text;               // contents of the seed file, read on the host side
  std::string seed_name;               // the seed file as the user named it, for messages
  std::vector<std::string> env;        // "K=V": the whole environment of the box's processes
  std::vector<std::string> keep_dirs;  // host directories under /tmp, /var or /run that stay visible
  bool as_root = true;                 // false: the box runs in a user namespace of its own
  bool router_links = false;           // the router's links across a wire namespace (routerlinks.h)
  std::string lxcfs;                   // the lxcfs program that shows the box's size; "" = none
  bool cpus_from_zero = false;         // lxcfs numbers the box's CPUs from 0 (they have a CPU quota)
  std::string root_usr;                // ROOT/usr of BoxOptions::root (resolved), laid over /usr; "" = none
};

// Runs in the first process of fresh mount, network, pid, uts and ipc namespaces. Reports "OK\n" or
// "ERR <reason>\n" on status_fd once the box is built, after "NOTE <remark>\n" lines on what it could
// not give the box; ends (taking the whole box with it) when
// lifeline_fd reaches end of file or on SIGTERM.
[[noreturn]] void box_init(const InitConfig& cfg, int status_fd, int lifeline_fd);

// The whole environment for processes in a box: the caller's own environment, then the box's settings
// and the options' extras on top.
std::vector<std::string> box_environment(const BoxOptions& opts);

}  // namespace routerbox::detail
