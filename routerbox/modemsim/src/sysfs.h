// The sysfs view of one simulated USB modem: identity files, interface directories with the nodes the
// drivers would create, and the driver directories that list bound interfaces.
#pragma once

#include <string>
#include <vector>

#include "profiles.h"

namespace modemsim {

struct SerialNode {
  unsigned interface;
  PortRole role;
  std::string tty;  // "ttyUSB2"
};

struct Layout {
  std::string device = "1-1";  // sysfs name: bus-port[.port...]
  unsigned busnum = 1;
  unsigned devnum = 2;
  std::vector<SerialNode> serial;  // in interface order
  std::string net;                 // "usbnet0", empty without a network interface
  std::string wdm;                 // "cdc-wdm0"
  unsigned net_interface = 0;
};

// Assigns node names the way the kernel would: ttyUSB numbers in interface order from `tty_base`.
Layout plan_layout(const Profile& p, const std::string& device, unsigned tty_base, unsigned net_index,
                   unsigned devnum);

// Builds the tree under `sys_root` (normally "/sys") and removes what it made when destroyed.
class SysfsTree {
 public:
  SysfsTree(const Profile& p, const Layout& layout, std::string sys_root = "/sys");
  ~SysfsTree();
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  // The real directory of the device (behind the /sys/bus/usb/devices link).
  const std::string& device_dir() const { return device_dir_; }

 private:
  std::string root_;
  std::string device_dir_;
  std::vector<std::string> links_;  // links this tree added in shared directories
};

// True when `path` sits on a tmpfs (the box's private /sys), so building there cannot touch the host.
bool on_tmpfs(const std::string& path);

}  // namespace modemsim
