// USB modem discovery (sysfs), kernel driver loading and unloading, node detection, and publication of
// the modem's location and nodes in the configuration store. Shell commands run through the command
// runner with the source name "driver".
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "cellrouter/keys.h"
#include "cmdrunner.h"
#include "kvstore.h"
#include "modemkit/driver.h"
#include "support/checks.h"
#include "support/files.h"
#include "support/handles.h"
#include "support/log.h"

#define RUN_DRIVER(...) _exec_cmd(support::tid(), "driver", __func__, __LINE__, __VA_ARGS__)

namespace {

constexpr const char* kUsbDevices = "/sys/bus/usb/devices";

// ---------------------------------------------------------------------------------------------------
// Reading sysfs attributes. An attribute holds one short value; only the head of the file is read, so an
// oversized file costs nothing, and a value that does not fit its field leaves the field as it was.

constexpr std::size_t kAttrRead = 64;

// The first bytes of a file, terminated. False when the file cannot be opened or read.
bool read_head(const char* path, char (&buf)[kAttrRead]) {
  std::string head;
  if (!support::read_small_file(path, head, sizeof buf - 1)) return false;
  std::memcpy(buf, head.data(), head.size());
  buf[head.size()] = '\0';
  return true;
}

std::string_view skip_space(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

// A signed decimal as "%d" / "%hd" read it (leading white space, optional sign).
template <typename T>
void scan_decimal(std::string_view s, T& field) {
  s = skip_space(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end == s.data()) return;
  if (negative) v = -v;
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return;
  field = static_cast<T>(v);
}

// At most `width` hexadecimal digits, as "%04hX" / "%02hX" read them.
template <typename T>
void scan_hex(std::string_view s, std::size_t width, T& field) {
  s = skip_space(s);
  if (s.size() > width) s = s.substr(0, width);
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc{} || end == s.data()) return;
  field = static_cast<T>(v);
}

// ---------------------------------------------------------------------------------------------------
// Driver table: what loads and unloads each driver type, and which driver directory tells whether the
// driver still serves an interface (of this modem or another one) so it must stay loaded.

struct DriverSpec {
  int type;
  const char* name;
  std::array<const char*, 3> load;    // run in order; unused slots are null
  std::array<const char*, 3> unload;  // all null: unloading this type is not supported
  const char* in_use_dir;             // null: unloaded without the in-use test
};

constexpr DriverSpec kDrivers[] = {
    {1, "usbserial", {"modprobe usbserial"}, {"rmmod usbserial"}, "/sys/bus/usb/drivers/usbserial"},
    {2,
     "option",
     {"modprobe option"},
     {"rmmod option", "rmmod usb_wwan", "rmmod usbserial"},
     "/sys/bus/usb/drivers/option"},
    {3,
     "mass storage",
     {"modprobe sd_mod;modprobe usb-storage;"},
     {"rmmod usb-storage;rmmod sd_mod"},
     nullptr},
    {4,
     "qmi_wwan",
     {"modprobe qmi_wwan"},
     {"rmmod qmi_wwan", "rmmod cdc_wdm"},
     "/sys/bus/usb/drivers/qmi_wwan"},
    {5, "cdc_ether", {"modprobe cdc_ether"}, {"rmmod cdc_ether"}, "/sys/bus/usb/drivers/cdc_ether"},
    {6, "cdc_ncm", {"modprobe cdc_ncm"}, {"rmmod cdc_ncm"}, "/sys/bus/usb/drivers/cdc_ncm"},
    {7, "cdc_acm", {"modprobe cdc_acm"}, {"rmmod cdc_acm"}, "/sys/bus/usb/drivers/cdc_acm"},
    {8, "hw_cdc_ncm", {"modprobe hw_cdc_ncm"}, {"rmmod hw_cdc_ncm"}, nullptr},
    {9, "rndis_host", {"modprobe rndis_host"}, {"rmmod rndis_host"}, "/sys/bus/usb/drivers/rndis_host"},
    {10,
     "GobiNet",
     {"modprobe usbnet", "insmod /lib/GobiNet.ko"},
     {"rmmod GobiNet", "rmmod usbnet"},
     nullptr},
    {11, "sierra_net", {"modprobe sierra_net"}, {"rmmod sierra_net"}, nullptr},
    {12,
     "cdc_mbim",
     {"modprobe cdc_mbim"},
     {"rmmod cdc_mbim;rmmod cdc-wdm"},
     "/sys/bus/usb/drivers/cdc_mbim"},
    {13,
     "GobiSerial",
     {"modprobe usbserial", "insmod /lib/GobiSerial.ko"},
     {"rmmod GobiSerial", "rmmod usbserial"},
     nullptr},
    {15, "qmi_wwan_simcom", {"modprobe qmi_wwan_simcom"}, {}, nullptr},
    {16, "qcserial", {"modprobe qcserial"}, {"rmmod qcserial"}, nullptr},
};

const DriverSpec* find_driver(int type) {
  for (const DriverSpec& d : kDrivers)
    if (d.type == type) return &d;
  return nullptr;
}

// Runs the non-null commands of a list in order; the result is that of the last one run.
int run_list(const std::array<const char*, 3>& cmds) {
  int result = 0;
  for (const char* c : cmds) {
    if (c == nullptr) break;
    result = RUN_DRIVER("%s", c);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Node detection: which kind of node a driver type creates.

enum class NodeKind { none, serial, network };

NodeKind node_kind(int driver_type) {
  switch (driver_type) {
    case 1:
    case 2:
    case 16:
      return NodeKind::serial;
    case 4:
    case 15:
      return NodeKind::network;
    default:
      return NodeKind::none;
  }
}

// Node names are looked up in buffers of this size; a name that does not fit (16 characters or more) is
// not stored.
constexpr int kNodeNameBuffer = 16;

// Copies text into a fixed field, always terminated.
template <std::size_t N>
void store_text(char (&field)[N], std::string_view text) {
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

template <std::size_t N>
void store_dev_path(char (&field)[N], const char* name) {
  char text[N];
  std::snprintf(text, sizeof text, "/dev/%s", name);
  store_text(field, text);
}

// Text of a fixed field up to its terminator or its end.
template <std::size_t N>
std::string_view field_text(const char (&field)[N]) {
  return {field, strnlen(field, N)};
}

}  // namespace

extern "C" {

MODEMKIT_API int get_file_info(const char* name, const char* attribute, usb_device* device) {
  if (name == nullptr || attribute == nullptr || device == nullptr || name[0] == '\0' ||
      attribute[0] == '\0') {
    support::print("File Path is not right");
    return -1;
  }
  char path[512];
  int n = std::snprintf(path, sizeof path, "%s/%s/%s", kUsbDevices, name, attribute);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) {
    // A cut path would name another file.
    support::print("File Path is not right");
    return -1;
  }
  char text[kAttrRead] = {};
  if (!read_head(path, text)) {
    support::print("Open [%s] Failed\n", path);
    return -1;
  }
  std::string_view a{attribute};
  if (a == "devnum") {
    scan_decimal(text, device->devnum);
  } else if (a == "idVendor") {
    scan_hex(text, 4, device->idVendor);
  } else if (a == "idProduct") {
    scan_hex(text, 4, device->idProduct);
  } else if (a == "bcdDevice") {
    scan_hex(text, 4, device->bcdDevice);
  } else if (a == "bConfigurationValue") {
    scan_decimal(text, device->bConfigurationValue);
  } else if (a == "bNumConfigurations") {
    scan_decimal(text, device->bNumConfigurations);
  } else if (a == "bNumInterfaces") {
    scan_decimal(text, device->bNumInterfaces);
  } else if (a == "speed") {
    scan_decimal(text, device->speed);
  } else if (a == "bDeviceClass") {
    scan_hex(text, 2, device->bDeviceClass);
  }
  return 1;
}

MODEMKIT_API int parse_usb_location(const char* name, usb_device* device) {
  if (name == nullptr || device == nullptr) return 1;
  int bus = 0;
  int port = 0;
  if (std::sscanf(name, "%d-", &bus) == 1) device->bus = bus;
  if (std::sscanf(name, "%*d-%d", &port) == 1) device->port = port - 1;
  int dots = 0;
  for (const char* p = name; *p != '\0'; ++p)
    if (*p == '.') ++dots;
  device->level = dots + 1;
  support::print("Get Device Bus [%d] Port [%d] Level [%d]\n", device->bus, device->port, device->level);
  return 1;
}

MODEMKIT_API int load_driver(int type) {
  support::print("Into %s\n", "load_driver");
  const DriverSpec* d = find_driver(type);
  if (d == nullptr) {
    support::print("Request driver type [%d] is not supported\n", type);
    return 0;
  }
  return run_list(d->load);
}

MODEMKIT_API int check_driver_use(const char* path, int length) {
  if (length > 100 || path == nullptr || strnlen(path, 101) > 100) {
    support::print("Driver path is too long to check");
    return -1;
  }
  if (!support::is_plain_path(path)) {
    support::print("Driver path [%s] is not a plain path, not checked\n", path);
    return -1;
  }
  return RUN_DRIVER("ls %s | grep : >/dev/null", path);
}

MODEMKIT_API int unload_driver(int type) {
  const DriverSpec* d = find_driver(type);
  if (d == nullptr || d->unload[0] == nullptr) {
    support::print("Request driver type [%d] is not supported\n", type);
    return 0;
  }
  if (d->in_use_dir != nullptr &&
      check_driver_use(d->in_use_dir, static_cast<int>(std::strlen(d->in_use_dir))) == 0) {
    // Another interface (perhaps of another modem) still needs the driver.
    return 0;
  }
  return run_list(d->unload);
}

MODEMKIT_API int search_node_name(const char* dir, const char* prefix, int n, char* dst, int size) {
  support::print("Into %s\n", "search_node_name");
  if (dir == nullptr) return -1;
  DIR* d = opendir(dir);
  if (d == nullptr) {
    support::print("Open %s Failed\n", dir);
    return -1;
  }
  if (prefix == nullptr || n < 0) n = 0;
  int result = 0;
  while (const dirent* e = readdir(d)) {
    if (n > 0 && std::strncmp(e->d_name, prefix, static_cast<std::size_t>(n)) != 0) continue;
    std::size_t len = std::strlen(e->d_name);
    if (dst == nullptr || size <= 0 || len + 1 > static_cast<std::size_t>(size)) {
      support::print("Device node name is too long over %d\n", size);
      result = 0;
    } else {
      std::memcpy(dst, e->d_name, len + 1);
      result = 1;
    }
    break;
  }
  closedir(d);
  return result;
}

MODEMKIT_API int detect_intf_dev(usb_device* device, const dev_attr_t* entry) {
  support::print("Into %s\n", "detect_intf_dev");
  if (entry == nullptr) return 1;
  support::print("Dump Dev Attribute [%d][%d][%d]\n", entry->interface, entry->driver_type, entry->role);
  if (device == nullptr || device->dev_ops == nullptr || device->dev_ops->dev_node == nullptr) return 1;
  dev_node_t& node = *device->dev_ops->dev_node;
  // The host fills the name; it is a fixed field that need not be terminated.
  std::string_view dev_name = field_text(device->name);
  const int dev_len = static_cast<int>(dev_name.size());

  char intf_dir[256];
  int n =
      std::snprintf(intf_dir, sizeof intf_dir, "%s/%.*s/%.*s:%d.%d", kUsbDevices, dev_len, dev_name.data(),
                    dev_len, dev_name.data(), device->bConfigurationValue, entry->interface);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof intf_dir) return 1;

  char tty[kNodeNameBuffer] = {};
  char ndis[kNodeNameBuffer] = {};
  char wdm[kNodeNameBuffer] = {};
  const NodeKind kind = node_kind(entry->driver_type);
  int outcome = 0;
  if (kind == NodeKind::network) {
    char path[sizeof intf_dir + 16];
    std::snprintf(path, sizeof path, "%s/net", intf_dir);
    support::print("NDIS Ddev_path [%s]\n", path);
    outcome += search_node_name(path, "usbnet", 6, ndis, sizeof ndis);
    std::snprintf(path, sizeof path, "%s/usbmisc", intf_dir);
    support::print("WDM Ddev_path [%s]\n", path);
    outcome += search_node_name(path, "cdc-wdm", 7, wdm, sizeof wdm);
  } else if (kind == NodeKind::serial) {
    outcome = search_node_name(intf_dir, "ttyUSB", 6, tty, sizeof tty);
  } else {
    support::print("Not supported Driver type");
    return 1;
  }
  if (outcome <= 0) return 1;

  // A role stores only the kind of node its field is for; a serial port is never published as the
  // network interface, nor a network interface as a serial port.
  switch (entry->role) {
    case NODE_ROLE_AUX:
      if (kind == NodeKind::serial) store_dev_path(node.aux_port, tty);
      break;
    case NODE_ROLE_AT:
      if (kind == NodeKind::serial) store_dev_path(node.at_port, tty);
      break;
    case NODE_ROLE_GNSS:
      if (kind == NodeKind::serial) store_dev_path(node.gnss_port, tty);
      break;
    case NODE_ROLE_NDIS:
      if (kind == NodeKind::network) {
        store_text(node.ndis_ifname, ndis);
        store_text(node.ctrl_node, wdm);
        support::print("Dump Dev Attribute ndis1[%s] ctrl1[%s]\n", node.ndis_ifname, node.ctrl_node);
      }
      break;
    default:
      break;
  }
  return 1;
}

MODEMKIT_API int detect_cellular_device_node(usb_device* device, int count) {
  if (device == nullptr || device->dev_ops == nullptr || device->dev_ops->dev_attr == nullptr) return 1;
  const dev_attr_t* rows = device->dev_ops->dev_attr;
  for (int i = 0; i < count; ++i) detect_intf_dev(device, &rows[i]);
  return 1;
}

MODEMKIT_API int write_usblist_para(usb_device* device) {
  int h = open_csman(nullptr, 0);
  if (h < 0) {
    support::log("Open csman fail!");
    return -1;
  }
  static const dev_node_t kNoNodes{};
  const dev_node_t& node =
      (device != nullptr && device->dev_ops != nullptr && device->dev_ops->dev_node != nullptr)
          ? *device->dev_ops->dev_node
          : kNoNodes;
  const usb_device kNoDevice{};
  const usb_device& dev = device != nullptr ? *device : kNoDevice;
  const int first_driver =
      (dev.dev_ops != nullptr && dev.dev_ops->dev_attr != nullptr) ? dev.dev_ops->dev_attr[0].driver_type : 0;

  // Fields of dev_node are fixed arrays; copy them terminated before they go to the store.
  char aux[sizeof node.aux_port + 1];
  char at[sizeof node.at_port + 1];
  char ndis[sizeof node.ndis_ifname + 1];
  char ctrl[sizeof node.ctrl_node + 1];
  store_text(aux, field_text(node.aux_port));
  store_text(at, field_text(node.at_port));
  store_text(ndis, field_text(node.ndis_ifname));
  store_text(ctrl, field_text(node.ctrl_node));

  support::log("USB_MODEM1=%s\n", aux);
  support::log("USB_MODEM2=%s\n", at);
  support::log("Vendor=%x\n", dev.idVendor);
  support::log("Product=%x\n", dev.idProduct);

  // Some modems give their data connection over PPP instead of a network interface of their own.
  const bool ppp_data = dev.idVendor == 0x2C7C && dev.idProduct == 0x0700;

  write_csman_uint(h, CSID_PORT_USE3G, 1);
  write_csman_uint(h, 0x80550040, dev.idVendor);
  write_csman_uint(h, 0x80550050, dev.idProduct);
  write_csman_uint(h, 0x80550000, static_cast<unsigned>(dev.bus));
  write_csman_uint(h, 0x80550010, static_cast<unsigned>(dev.level));
  write_csman_uint(h, 0x80550020, static_cast<unsigned>(dev.port));
  write_csman_str(h, 0x80550070, aux);
  write_csman_str(h, 0x80550080, at);
  write_csman_int(h, 0x80550030, first_driver);
  write_csman_str(h, 0x801E2201, ndis);
  write_csman_str(h, 0x805500D0, ctrl);
  write_csman_str(h, 0x805500B0, ppp_data ? "ppp0" : ndis);
  write_csman_int(h, 0x001E7D70, 255);
  close_csman(h);
  return 0;
}

MODEMKIT_API int sync_with_system(int step, int flag, usb_device* device) {
  (void)step;
  (void)flag;
  (void)device;
  return 0;
}

}  // extern "C"
