// The size of a box: the router's memory and CPUs. The box's processes live in cgroups of their own
// (memory limit, a CPU set, a CFS quota of as many CPUs), and lxcfs, run in the box, shows those as the
// machine's own through /proc/meminfo, /proc/stat, /proc/cpuinfo, /proc/uptime, /proc/loadavg,
// /proc/swaps, /proc/diskstats and /sys/devices/system/cpu.
#pragma once

#include <string>
#include <vector>

namespace routerbox::detail {

class BoxCgroups {
 public:
  BoxCgroups() = default;
  ~BoxCgroups() { remove(); }
  BoxCgroups(const BoxCgroups&) = delete;
  BoxCgroups& operator=(const BoxCgroups&) = delete;

  // Makes the cgroups below this process's own (cgroup v1 memory, cpuset and cpu hierarchies) with a
  // limit of `memory_mib` MiB (0: none) and `cpus` CPUs (0: all of this process's). "" when made, else
  // why not (and nothing is left made). `note` gets a remark on a smaller size than asked.
  std::string make(unsigned memory_mib, unsigned cpus, std::string* note);
  // Moves the calling process into the cgroups (made); for a freshly forked child, so only open and
  // write are used. False when a move failed.
  bool join() const;
  // Removes the cgroups once the box's last process has left them.
  void remove();
  bool made() const { return !dirs_.empty(); }
  // Whether the CPU quota is there, which lets lxcfs number the box's CPUs from 0.
  bool has_cpu_quota() const { return cpu_quota_; }
  const std::string& cpu_list() const { return cpu_list_; }  // the host CPUs of the box, "6-9"

 private:
  std::vector<std::string> dirs_;   // made, in the order made
  std::vector<std::string> procs_;  // their cgroup.procs files
  std::string cpu_list_;
  bool cpu_quota_ = false;
};

// The lxcfs program of this machine ("" when it has none).
std::string find_lxcfs();

// Parses a kernel CPU list ("0-3,8,10-11"); empty on a malformed one.
std::vector<unsigned> parse_cpu_list(const std::string& text);
// Writes CPUs as a kernel CPU list, runs joined: {6,7,8,9} -> "6-9".
std::string cpu_list_text(const std::vector<unsigned>& cpus);

// Inside the box's init, once /proc and /sys are the box's: starts lxcfs (in a mount namespace of its
// own, where /proc stays the kernel's) on /run/routerbox/lxcfs and lays its files over the box's.
// "" when it did, else why not (the box then shows the machine's figures).
std::string show_box_size(const std::string& lxcfs, bool numbered_from_zero);

}  // namespace routerbox::detail
