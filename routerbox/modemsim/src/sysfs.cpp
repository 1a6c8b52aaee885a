/*
 * Builds a sysfs tree for one simulated USB modem and takes it down again. plan_layout turns a
 * profile into a Layout of node names; the SysfsTree constructor then writes the root hub, the
 * device directory and its interface directories from both, and links them into the bus and driver
 * directories. Directories that modems share are created on demand and left behind, so the object
 * remembers the links it put there and its own device directory, which is what the destructor
 * removes.
 */
#include "sysfs.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace modemsim {
namespace fs = std::filesystem;
namespace {

// Where the modem's host controller sits in the device tree, as on the router's board.
constexpr const char* kControllerDir = "/devices/platform/11200000.xhci";

// The width is a minimum: 0x123 gives "0123" at width 4 and "123" at width 0. The attribute files
// need the padded form, the PRODUCT line the short one.
std::string hex(unsigned v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", width, v);
  return buf;
}

void write_file(const fs::path& p, const std::string& content) {
  std::ofstream f(p, std::ios::trunc);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

void make_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) throw std::runtime_error("cannot create " + p.string() + ": " + ec.message());
}

// A symbolic link at `at` to `target`; an old link of the same name (a modem unplugged without
// cleaning up) is replaced, anything else is an error.
void make_link(const std::string& target, const fs::path& at) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling one is found as well. create_symlink
  // sets ec anew, so the test below concerns that call alone.
  if (fs::is_symlink(fs::symlink_status(at, ec))) fs::remove(at, ec);
  fs::create_symlink(target, at, ec);
  if (ec) throw std::runtime_error("cannot link " + at.string() + ": " + ec.message());
}

// A relative link target from directory `from_dir` to `to` (both absolute, under the same root).
std::string link_target(const fs::path& to, const fs::path& from_dir) {
  // Purely textual, so neither path has to exist yet. From /sys/bus/usb/devices, device 1-1
  // becomes ../../../devices/platform/11200000.xhci/usb1/1-1.
  return fs::path(to).lexically_relative(from_dir).string();
}

}  // namespace

Layout plan_layout(const Profile& p, const std::string& device, unsigned tty_base, unsigned net_index,
                   unsigned devnum) {
  Layout l;
  l.device = device;
  unsigned bus = 0;
  // sscanf returns 1 for a bare "7" too, because an unmatched literal after the number is not
  // reported, hence the separate search for the dash. The constructor relies on both checks: it
  // computes busnum - 1 and cuts the name at the dash.
  if (std::sscanf(device.c_str(), "%u-", &bus) != 1 || bus == 0 || device.find('-') == std::string::npos)
    throw std::runtime_error("device name must look like BUS-PORT, e.g. 1-1");
  l.busnum = bus;
  l.devnum = devnum;
  unsigned tty = tty_base;
  for (const InterfaceRow& row : p.interfaces) {
    // Serial interfaces take consecutive tty numbers. The first interface with another driver gets
    // the net and wdm names, which share net_index; later ones get none, as net is no longer
    // empty.
    if (row.driver == Driver::option) {
      l.serial.push_back({row.number, row.role, "ttyUSB" + std::to_string(tty++)});
    } else if (l.net.empty()) {
      l.net = std::string(p.net_prefix) + std::to_string(net_index);
      l.wdm = "cdc-wdm" + std::to_string(net_index);
      l.net_interface = row.number;
    }
  }
  return l;
}

bool on_tmpfs(const std::string& path) {
  // A failing statfs, for instance on a missing path, counts as no tmpfs.
  struct statfs s {};
  return statfs(path.c_str(), &s) == 0 && s.f_type == TMPFS_MAGIC;
}

SysfsTree::SysfsTree(const Profile& p, const Layout& l, std::string sys_root) : root_(std::move(sys_root)) {
  const fs::path root(root_);
  const fs::path devices_dir = root / "bus/usb/devices";
  const fs::path drivers_dir = root / "bus/usb/drivers";
  const std::string bus = std::to_string(l.busnum);
  // The leading slash must go, because joining an absolute path with / would discard root.
  const fs::path hub = root / (std::string(kControllerDir).substr(1)) / ("usb" + bus);
  const fs::path dev = hub / l.device;
  device_dir_ = dev.string();
  make_dirs(devices_dir);

  // The root hub, shared by every modem on this bus.
  if (!fs::exists(hub / "idVendor")) {
    // A present idVendor means that the hub was already built for this bus, and it is then left as
    // it is.
    make_dirs(hub);
    write_file(hub / "idVendor", "1d6b\n");
    write_file(hub / "idProduct", "0002\n");
    write_file(hub / "bDeviceClass", "09\n");
    write_file(hub / "busnum", bus + "\n");
    write_file(hub / "devnum", "1\n");
    write_file(hub / "speed", "480\n");
    write_file(hub / "product", "xHCI Host Controller\n");
    make_link(link_target(hub, devices_dir), devices_dir / ("usb" + bus));
  }

  std::error_code ec;
  // Starting empty keeps interfaces of a previous modem at this port from lingering. A missing
  // directory is no error for remove_all.
  fs::remove_all(dev, ec);
  make_dirs(dev);
  const bool misc = p.device_class == 0xef;
  const std::string product_line = hex(p.vendor, 0) + "/" + hex(p.product, 0) + "/" + hex(p.bcd_device, 0);
  char devpath_busnum[8], devpath_devnum[8];
  // Three digits, as in the names below /dev/bus/usb; the modulo keeps the text within its buffer.
  std::snprintf(devpath_busnum, sizeof devpath_busnum, "%03u", l.busnum % 1000);
  std::snprintf(devpath_devnum, sizeof devpath_devnum, "%03u", l.devnum % 1000);
  const size_t dash = l.device.find('-');
  char num_if[8];
  std::snprintf(num_if, sizeof num_if, "%2zu", p.interfaces.size());

  // Identity files in the formats the kernel uses.
  const std::pair<const char*, std::string> attrs[] = {
      {"idVendor", hex(p.vendor, 4)},
      {"idProduct", hex(p.product, 4)},
      {"bcdDevice", hex(p.bcd_device, 4)},
      {"bConfigurationValue", "1"},
      {"bNumConfigurations", "1"},
      {"bNumInterfaces", num_if},
      {"bDeviceClass", hex(p.device_class, 2)},
      {"bDeviceSubClass", misc ? "02" : "00"},
      {"bDeviceProtocol", misc ? "01" : "00"},
      {"bMaxPacketSize0", "64"},
      {"bMaxPower", "500mA"},
      {"bmAttributes", "a0"},
      {"busnum", std::to_string(l.busnum)},
      {"devnum", std::to_string(l.devnum)},
      {"devpath", l.device.substr(dash + 1)},
      {"speed", std::to_string(p.speed)},
      {"version", p.speed >= 5000 ? " 3.00" : " 2.00"},
      {"maxchild", "0"},
      {"manufacturer", std::string(p.manufacturer)},
      {"product", std::string(p.product_string)},
      {"serial", "0123456789ABCDEF"},
      {"configuration", ""},
      {"removable", "unknown"},
      {"authorized", "1"},
      {"uevent", "MAJOR=189\nMINOR=" + std::to_string((l.busnum - 1) * 128 + l.devnum - 1) +
                     "\nDEVNAME=bus/usb/" + devpath_busnum + "/" + devpath_devnum +
                     "\nDEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=" + product_line +
                     "\nTYPE=" + std::to_string(p.device_class) + (misc ? "/2/1" : "/0/0") +
                     "\nBUSNUM=" + devpath_busnum + "\nDEVNUM=" + devpath_devnum},
  };
  // The newline is added here, so the values above, the multi-line uevent included, end without
  // one. The uevent's MINOR gives each bus 128 numbers: bus 2, device 5 yields 1 * 128 + 5 - 1 =
  // 132.
  for (const auto& [name, value] : attrs) write_file(dev / name, value + "\n");
  const fs::path dev_link = devices_dir / l.device;
  make_link(link_target(dev, devices_dir), dev_link);
  // Links outside the device directory are recorded for the destructor; those inside it go with
  // the directory.
  links_.push_back(dev_link.string());

  make_dirs(drivers_dir / "usb");
  const fs::path usb_bind = drivers_dir / "usb" / l.device;
  make_link(link_target(dev, drivers_dir / "usb"), usb_bind);
  links_.push_back(usb_bind.string());

  for (const InterfaceRow& row : p.interfaces) {
    const std::string ifname = l.device + ":1." + std::to_string(row.number);
    const fs::path ifdir = dev / ifname;
    make_dirs(ifdir);
    const bool qmi = row.driver == Driver::qmi_wwan;
    write_file(ifdir / "bInterfaceNumber", hex(row.number, 2) + "\n");
    write_file(ifdir / "bAlternateSetting", " 0\n");
    write_file(ifdir / "bInterfaceClass", "ff\n");
    write_file(ifdir / "bInterfaceSubClass", "ff\n");
    write_file(ifdir / "bInterfaceProtocol", "ff\n");
    write_file(ifdir / "bNumEndpoints", qmi ? "03\n" : "02\n");
    write_file(ifdir / "supports_autosuspend", "1\n");
    const std::string_view drv = driver_name(row.driver);
    write_file(ifdir / "uevent", "DEVTYPE=usb_interface\nDRIVER=" + std::string(drv) +
                                     "\nPRODUCT=" + product_line + "\nINTERFACE=255/255/255\n");
    if (qmi) {
      // Only the interface that plan_layout picked gets the network and wdm nodes; another one
      // with this driver would stay without them.
      if (!l.net.empty() && row.number == l.net_interface) {
        make_dirs(ifdir / "net" / l.net);
        write_file(ifdir / "net" / l.net / "uevent", "INTERFACE=" + l.net + "\nDEVTYPE=wwan\n");
        make_dirs(ifdir / "usbmisc" / l.wdm);
        write_file(ifdir / "usbmisc" / l.wdm / "uevent", "MAJOR=180\nMINOR=176\nDEVNAME=" + l.wdm + "\n");
      }
    } else {
      for (const SerialNode& s : l.serial) {
        if (s.interface != row.number) continue;
        make_dirs(ifdir / s.tty / "tty" / s.tty);
        write_file(ifdir / s.tty / "uevent", "DEVTYPE=usb-serial\nDRIVER=option1\n");
        write_file(ifdir / s.tty / "tty" / s.tty / "uevent", "MAJOR=188\nDEVNAME=" + s.tty + "\n");
      }
    }
    // Bound interface: a link in the driver's directory, named like the interface, and the
    // interface's "driver" link back to it.
    const fs::path ddir = drivers_dir / drv;
    // uevent is the last of the five files written, so its presence means the set is complete and
    // can be shared.
    if (!fs::exists(ddir / "uevent")) {
      make_dirs(ddir);
      for (const char* f : {"bind", "unbind", "new_id", "remove_id", "uevent"}) write_file(ddir / f, "");
    }
    make_link(link_target(ifdir, ddir), ddir / ifname);
    links_.push_back((ddir / ifname).string());
    make_link(link_target(ddir, ifdir), ifdir / "driver");
    const fs::path if_link = devices_dir / ifname;
    make_link(link_target(ifdir, devices_dir), if_link);
    links_.push_back(if_link.string());
  }
}

SysfsTree::~SysfsTree() {
  std::error_code ec;
  // Newest first, and only the links themselves, not their targets. Errors are ignored, since a
  // destructor must not throw.
  for (auto it = links_.rbegin(); it != links_.rend(); ++it) fs::remove(*it, ec);
  fs::remove_all(device_dir_, ec);
}

}  // namespace modemsim
