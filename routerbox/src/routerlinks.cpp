#include "routerlinks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string_view>

#include "netlink.h"
#include "routerbox/routerlinks.h"
#include "sysutil.h"

namespace routerbox::detail {
namespace {

constexpr const char* kBondDevice = "/sys/devices/virtual/net/bond0";
// The kernel's own sysfs directory of bond0, still reachable once the fixture covers the original.
constexpr const char* kBondKernelDir = "/run/routerbox/sysfs/bond0";

// Joins the network namespace of `fd`; false (errno set) when it cannot.
bool enter(int fd) { return ::setns(fd, CLONE_NEWNET) == 0; }

// Waits up to 3 s for every router link of the current namespace to run.
std::string wait_running(std::string_view side) {
  for (const char* name : kRouterLinks) {
    bool up = false;
    for (int i = 0; i < 300 && !up; ++i) {
      up = link_running(name);
      if (!up) ::usleep(10 * 1000);
    }
    if (!up) return "router link " + std::string(name) + " (" + std::string(side) + " end) did not come up";
  }
  return {};
}

// bond0's directory in /sys: a small tmpfs over the kernel's own, holding a link to each of the
// kernel's entries and the bonding directory the kernel here cannot make.
std::string bonding_fixture() {
  if (!make_dirs(kBondKernelDir)) return errno_text(std::string("mkdir ") + kBondKernelDir);
  if (::mount(kBondDevice, kBondKernelDir, nullptr, MS_BIND, nullptr) != 0)
    return errno_text(std::string("bind ") + kBondDevice);
  if (::mount("tmpfs", kBondDevice, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=64k") != 0)
    return errno_text(std::string("mount tmpfs on ") + kBondDevice);
  DIR* d = ::opendir(kBondKernelDir);
  if (!d) return errno_text(std::string("opendir ") + kBondKernelDir);
  std::string err;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string from = std::string(kBondDevice) + "/" + e->d_name;
    const std::string to = std::string(kBondKernelDir) + "/" + e->d_name;
    if (::symlink(to.c_str(), from.c_str()) != 0) {
      err = errno_text("symlink " + from);
      break;
    }
  }
  ::closedir(d);
  if (!err.empty()) return err;
  const std::string bonding = std::string(kBondDevice) + "/bonding";
  if (::mkdir(bonding.c_str(), 0755) != 0) return errno_text("mkdir " + bonding);
  if (!write_file(bonding + "/slaves", kBond0Slaves, 0644)) return errno_text("write " + bonding + "/slaves");
  return {};
}

}  // namespace

std::string build_router_links() {
  Fd box(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC));
  if (!box.ok()) return errno_text("open the box's network namespace");
  // The wire: a namespace of its own for the far ends, kept alive by its bind mount.
  if (::unshare(CLONE_NEWNET) != 0) return errno_text("unshare the wire network namespace");
  Fd wire(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC));
  std::string err;
  if (!wire.ok()) err = errno_text("open the wire network namespace");
  // As in the box: no address probes of the kernel's own on the wire ends either.
  if (err.empty()) write_file_in_place("/proc/sys/net/ipv6/conf/default/addr_gen_mode", "1\n");
  if (err.empty() && !make_dirs("/run/netns")) err = errno_text("mkdir /run/netns");
  if (err.empty() && !write_file(kWireNetns, "", 0444)) err = errno_text(std::string("create ") + kWireNetns);
  if (err.empty() && ::mount("/proc/self/ns/net", kWireNetns, nullptr, MS_BIND, nullptr) != 0)
    err = errno_text(std::string("bind ") + kWireNetns);
  if (!enter(box.get())) return errno_text("back to the box's network namespace");
  if (!err.empty()) return err;

  for (const char* name : kRouterLinks) {
    if (std::string e = add_veth_ns(name, name, wire.get()); !e.empty()) return e;
    if (std::string e = link_up(name); !e.empty()) return e;
  }
  if (!enter(wire.get())) return errno_text("enter the wire network namespace");
  for (const char* name : kRouterLinks) {
    err = link_up(name);
    if (!err.empty()) break;
  }
  if (err.empty()) err = wait_running("wire");
  if (!enter(box.get())) return errno_text("back to the box's network namespace");
  if (!err.empty()) return err;
  if (std::string e = wait_running("box"); !e.empty()) return e;
  return bonding_fixture();
}

}  // namespace routerbox::detail
