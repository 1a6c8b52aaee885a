// Discovery against a sysfs tree: identity attributes, bus position, node detection over the interface
// rows of the four plug-ins, and what write_usblist_para publishes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kvstore.h"
#include "modemkit/driver.h"
#include "test_driver_sandbox.h"
#include "host_records.h"

namespace {

using drvtest::write_file;
using drvtest::fs::path;

const path kDevices = "/sys/bus/usb/devices";

// A modem as sysfs shows it: identity files, serial interfaces with their ttyUSB entry, and one network
// interface with net/<ifname> and usbmisc/<wdm>.
struct SysfsModem {
  std::string name = "1-1";
  std::map<std::string, std::string> attrs = {
      {"idVendor", "2c7c\n"},    {"idProduct", "0125\n"},        {"bcdDevice", "0318\n"},
      {"devnum", "3\n"},         {"bConfigurationValue", "1\n"}, {"bNumConfigurations", "1\n"},
      {"bNumInterfaces", "5\n"}, {"bDeviceClass", "ef\n"},       {"speed", "480\n"}};
  int config = 1;
  std::vector<std::pair<int, std::string>> serial;  // interface -> ttyUSB name
  int net_interface = -1;
  std::string ifname = "usbnet0";
  std::string wdm = "cdc-wdm0";
  bool with_net_dir = true;

  path intf_dir(int intf) const {
    return kDevices / name / (name + ":" + std::to_string(config) + "." + std::to_string(intf));
  }
  void build() const {
    for (const auto& [k, v] : attrs) write_file(kDevices / name / k, v);
    for (const auto& [intf, tty] : serial) {
      path d = intf_dir(intf);
      // What else an interface directory holds; the search must pass over it.
      write_file(d / "bInterfaceNumber", std::to_string(intf) + "\n");
      write_file(d / "power" / "async", "enabled\n");
      write_file(d / "ep_81" / "type", "Bulk\n");
      write_file(d / tty / "port_number", "0\n");
    }
    if (net_interface >= 0) {
      path d = intf_dir(net_interface);
      write_file(d / "bInterfaceNumber", std::to_string(net_interface) + "\n");
      if (with_net_dir) write_file(d / "net" / ifname / "mtu", "1500\n");
      write_file(d / "usbmisc" / wdm / "dev", "180:176\n");
    }
  }
};

// What the host does for a candidate: identity, position; then the plug-in's node detection.
struct Modem : modemkit_test::HostRecords {
  using HostRecords::HostRecords;
  void read_identity() {
    for (const char* a : {"idVendor", "idProduct", "bcdDevice", "devnum", "bConfigurationValue",
                          "bNumConfigurations", "bNumInterfaces", "bDeviceClass", "speed"})
      EXPECT_EQ(get_file_info(dev.name, a, &dev), 1) << a;
    EXPECT_EQ(parse_usb_location(dev.name, &dev), 1);
  }
};

class DriverDiscovery : public ::testing::Test {
 protected:
  drvtest::Sandbox box;
};

// --- identity and position -------------------------------------------------------------------------

TEST_F(DriverDiscovery, IdentityAttributesAreReadInTheirSysfsFormats) {
  SysfsModem m;
  m.name = "1-1";
  m.attrs = {{"idVendor", "1199\n"},    {"idProduct", "9071\n"},        {"bcdDevice", "0006\n"},
             {"devnum", "12\n"},        {"bConfigurationValue", "1\n"}, {"bNumConfigurations", "2\n"},
             {"bNumInterfaces", "4\n"}, {"bDeviceClass", "00\n"},       {"speed", "5000\n"}};
  m.build();
  Modem modem("1-1", {});
  modem.read_identity();
  EXPECT_EQ(modem.dev.idVendor, 0x1199);
  EXPECT_EQ(modem.dev.idProduct, 0x9071);
  EXPECT_EQ(modem.dev.bcdDevice, 0x0006);
  EXPECT_EQ(modem.dev.devnum, 12);
  EXPECT_EQ(modem.dev.bConfigurationValue, 1);
  EXPECT_EQ(modem.dev.bNumConfigurations, 2);
  EXPECT_EQ(modem.dev.bNumInterfaces, 4);
  EXPECT_EQ(modem.dev.bDeviceClass, 0x00);
  EXPECT_EQ(modem.dev.speed, 5000);
}

TEST_F(DriverDiscovery, HexAttributesTakeOnlyTheirWidthAndClassIsHex) {
  // "%04hX" reads four digits, "%02hX" two: a longer text does not spill into the value.
  write_file(kDevices / "1-1" / "idVendor", "2c7c0125\n");
  write_file(kDevices / "1-1" / "bDeviceClass", "ef1\n");
  Modem modem("1-1", {});
  EXPECT_EQ(get_file_info("1-1", "idVendor", &modem.dev), 1);
  EXPECT_EQ(get_file_info("1-1", "bDeviceClass", &modem.dev), 1);
  EXPECT_EQ(modem.dev.idVendor, 0x2C7C);
  EXPECT_EQ(modem.dev.bDeviceClass, 0xEF);
}

TEST_F(DriverDiscovery, UnreadableOrBadArgumentsGiveMinusOneAndKeepTheField) {
  write_file(kDevices / "1-1" / "idVendor", "2c7c\n");
  Modem modem("1-1", {});
  modem.dev.idProduct = 0x4242;
  struct Case {
    const char* name;
    const char* attr;
  };
  const std::string long_name(600, 'a');
  for (const Case& c : {Case{"1-1", "idProduct"}, Case{"9-9", "idVendor"}, Case{"", "idVendor"},
                        Case{"1-1", ""}, Case{nullptr, "idVendor"}, Case{long_name.c_str(), "idProduct"}}) {
    EXPECT_EQ(get_file_info(c.name, c.attr, &modem.dev), -1) << (c.name ? c.name : "(null)") << " " << c.attr;
  }
  EXPECT_EQ(modem.dev.idProduct, 0x4242);
  EXPECT_EQ(modem.dev.idVendor, 0);
}

TEST_F(DriverDiscovery, OversizedOrOutOfRangeAttributeLeavesTheFieldAlone) {
  // A megabyte of digits is not a device number: the field keeps its value, the call still ends at once.
  write_file(kDevices / "1-1" / "devnum", std::string(1 << 20, '7'));
  write_file(kDevices / "1-1" / "bNumInterfaces", "70000\n");  // beyond a 16-bit field
  write_file(kDevices / "1-1" / "speed", "garbage\n");
  write_file(kDevices / "1-1" / "serial", "XYZ\n");  // not an identity attribute: reads nothing
  Modem modem("1-1", {});
  modem.dev.devnum = 5;
  modem.dev.bNumInterfaces = 4;
  modem.dev.speed = 480;
  usb_device before = modem.dev;
  for (const char* a : {"devnum", "bNumInterfaces", "speed", "serial"})
    EXPECT_EQ(get_file_info("1-1", a, &modem.dev), 1) << a;
  EXPECT_EQ(std::memcmp(&before, &modem.dev, sizeof before), 0);
}

TEST(DriverUsbLocation, BusPortAndLevelFromTheName) {
  struct Case {
    const char* name;
    int bus, port, level;
  };
  // port counts root-hub ports from 0; level is the depth (one more than the dots).
  for (const Case& c : {Case{"1-1.2", 1, 0, 2}, Case{"2-1", 2, 0, 1}, Case{"1-1.4.3", 1, 0, 3},
                        Case{"3-2", 3, 1, 1}, Case{"1-4.1.2.3", 1, 3, 4}}) {
    usb_device d{};
    EXPECT_EQ(parse_usb_location(c.name, &d), 1);
    EXPECT_EQ(d.bus, c.bus) << c.name;
    EXPECT_EQ(d.port, c.port) << c.name;
    EXPECT_EQ(d.level, c.level) << c.name;
  }
}

// --- node detection over the plug-ins' rows ---------------------------------------------------------

struct PluginCase {
  const char* plugin;
  const char* device;
  int config;
  std::vector<dev_attr_t> rows;
  std::vector<std::pair<int, std::string>> serial;
  int net_interface;
  // expected dev_node
  const char* aux;
  const char* at;
  const char* gnss;
  const char* ndis;
  const char* ctrl;
};

// Rows as the plug-ins declare them; ttyUSB numbers as the serial driver hands them out, one per serial
// interface in interface order.
const std::vector<PluginCase> kPluginCases = {
    {"modem_ec2x",
     "1-1",
     1,
     {{4, 4, 5}, {3, 2, 10}, {2, 2, 3}, {0, 2, 0}},
     {{0, "ttyUSB0"}, {1, "ttyUSB1"}, {2, "ttyUSB2"}, {3, "ttyUSB3"}},
     4,
     "",
     "/dev/ttyUSB2",
     "/dev/ttyUSB3",
     "usbnet0",
     "cdc-wdm0"},
    {"modem_ep06",
     "1-1.2",
     1,
     {{4, 4, 5}, {1, 2, 10}, {2, 2, 3}, {3, 2, 2}, {0, 2, 0}},
     {{0, "ttyUSB0"}, {1, "ttyUSB1"}, {2, "ttyUSB2"}, {3, "ttyUSB3"}},
     4,
     "/dev/ttyUSB3",
     "/dev/ttyUSB2",
     "/dev/ttyUSB1",
     "usbnet0",
     "cdc-wdm0"},
    {"modem_mc74xx",
     "2-1",
     1,
     {{8, 4, 5}, {1, 2, 2}, {2, 2, 10}, {3, 2, 3}, {0, 2, 0}},
     {{0, "ttyUSB4"}, {1, "ttyUSB5"}, {2, "ttyUSB6"}, {3, "ttyUSB7"}},
     8,
     "/dev/ttyUSB5",
     "/dev/ttyUSB7",
     "/dev/ttyUSB6",
     "usbnet1",
     "cdc-wdm1"},
    {"modem_em7565",
     "1-1.4.3",
     2,
     {{8, 4, 5}, {2, 2, 10}, {3, 2, 3}, {0, 2, 0}},
     {{0, "ttyUSB0"}, {2, "ttyUSB1"}, {3, "ttyUSB2"}},
     8,
     "",
     "/dev/ttyUSB2",
     "/dev/ttyUSB1",
     "usbnet0",
     "cdc-wdm0"},
};

TEST_F(DriverDiscovery, PluginRowsFillTheRightNodeFields) {
  for (const PluginCase& c : kPluginCases) {
    SCOPED_TRACE(c.plugin);
    drvtest::fs::remove_all("/sys/bus");
    SysfsModem m;
    m.name = c.device;
    m.config = c.config;
    m.attrs["bConfigurationValue"] = std::to_string(c.config) + "\n";
    m.serial = c.serial;
    m.net_interface = c.net_interface;
    if (std::string(c.ndis) == "usbnet1") {
      m.ifname = "usbnet1";
      m.wdm = "cdc-wdm1";
    }
    m.build();
    Modem modem(c.device, c.rows);
    modem.read_identity();
    ASSERT_EQ(modem.dev.bConfigurationValue, c.config);
    EXPECT_EQ(detect_cellular_device_node(&modem.dev, modem.row_count()), 1);
    EXPECT_STREQ(modem.node.aux_port, c.aux);
    EXPECT_STREQ(modem.node.at_port, c.at);
    EXPECT_STREQ(modem.node.gnss_port, c.gnss);
    EXPECT_STREQ(modem.node.ndis_ifname, c.ndis);
    EXPECT_STREQ(modem.node.ctrl_node, c.ctrl);
    // Fields no role names stay untouched.
    EXPECT_STREQ(modem.node.at_port2, "");
    EXPECT_STREQ(modem.node.ctrl_node2, "");
  }
}

TEST_F(DriverDiscovery, NetworkRowWithoutNetDirectoryStoresNothing) {
  SysfsModem m;
  m.serial = {{2, "ttyUSB2"}};
  m.net_interface = 4;
  m.with_net_dir = false;  // usbmisc/cdc-wdm0 is there, net/ is not: -1 + 1 = 0
  m.build();
  Modem modem("1-1", {{4, 4, 5}, {2, 2, 3}});
  std::snprintf(modem.node.ndis_ifname, sizeof modem.node.ndis_ifname, "old-if");
  std::snprintf(modem.node.ctrl_node, sizeof modem.node.ctrl_node, "old-wdm");
  modem.read_identity();
  detect_cellular_device_node(&modem.dev, modem.row_count());
  EXPECT_STREQ(modem.node.ndis_ifname, "old-if");
  EXPECT_STREQ(modem.node.ctrl_node, "old-wdm");
  EXPECT_STREQ(modem.node.at_port, "/dev/ttyUSB2");
}

TEST_F(DriverDiscovery, NetworkRowWithoutControlNodeStoresInterfaceAndEmptyControl) {
  // net found (1) and usbmisc present without a cdc-wdm entry (0): the sum is 1, both fields are written.
  SysfsModem m;
  m.net_interface = 4;
  m.wdm = "hiddev0";
  m.build();
  Modem modem("1-1", {{4, 4, 5}});
  std::snprintf(modem.node.ctrl_node, sizeof modem.node.ctrl_node, "old-wdm");
  modem.read_identity();
  detect_cellular_device_node(&modem.dev, modem.row_count());
  EXPECT_STREQ(modem.node.ndis_ifname, "usbnet0");
  EXPECT_STREQ(modem.node.ctrl_node, "");
}

TEST_F(DriverDiscovery, SerialNameOfSixteenOrMoreCharactersIsNotStored) {
  struct Case {
    std::string tty;
    const char* expected;  // at_port after detection
  };
  for (const Case& c : {Case{"ttyUSB123456789", "/dev/ttyUSB123456789"},  // 15 characters: fits
                        Case{"ttyUSB1234567890", "keep"},                 // 16: too long
                        Case{"ttyUSB" + std::string(60, '9'), "keep"}}) {
    SCOPED_TRACE(c.tty);
    drvtest::fs::remove_all("/sys/bus");
    SysfsModem m;
    m.serial = {{2, c.tty}};
    m.build();
    Modem modem("1-1", {{2, 2, 3}});
    std::snprintf(modem.node.at_port, sizeof modem.node.at_port, "keep");
    modem.read_identity();
    detect_cellular_device_node(&modem.dev, modem.row_count());
    EXPECT_STREQ(modem.node.at_port, c.expected);
  }
}

TEST_F(DriverDiscovery, RowsThatStoreNothing) {
  SysfsModem m;
  m.serial = {{0, "ttyUSB0"}, {1, "ttyUSB1"}};
  m.net_interface = 4;
  m.build();
  // Role 0, an unknown role, a driver type detection does not know (cdc_acm, 7), a type above 16, a
  // missing interface directory, and a serial driver on a network role.
  Modem modem("1-1", {{0, 2, 0}, {1, 2, 7}, {1, 7, 3}, {1, 17, 3}, {6, 2, 3}, {1, 2, 5}});
  modem.read_identity();
  EXPECT_EQ(detect_cellular_device_node(&modem.dev, modem.row_count()), 1);
  const dev_node_t empty{};
  EXPECT_EQ(std::memcmp(&modem.node, &empty, sizeof empty), 0);
}

TEST_F(DriverDiscovery, LaterRowOfTheSameRoleWinsAndCountLimitsTheRows) {
  SysfsModem m;
  m.serial = {{1, "ttyUSB1"}, {2, "ttyUSB2"}, {3, "ttyUSB3"}};
  m.build();
  {
    Modem modem("1-1", {{1, 2, 3}, {2, 2, 3}, {3, 2, 3}});
    modem.read_identity();
    detect_cellular_device_node(&modem.dev, 3);
    EXPECT_STREQ(modem.node.at_port, "/dev/ttyUSB3");
  }
  {
    Modem modem("1-1", {{1, 2, 3}, {2, 2, 3}, {3, 2, 3}});
    modem.read_identity();
    detect_cellular_device_node(&modem.dev, 2);
    EXPECT_STREQ(modem.node.at_port, "/dev/ttyUSB2");
  }
}

TEST_F(DriverDiscovery, WithoutNodeRecordDetectionDoesNothing) {
  SysfsModem m;
  m.serial = {{2, "ttyUSB2"}};
  m.build();
  usb_device dev{};
  std::snprintf(dev.name, sizeof dev.name, "1-1");
  dev.bConfigurationValue = 1;
  const dev_attr_t row{2, 2, 3};
  EXPECT_EQ(detect_intf_dev(&dev, &row), 1);
  dev_ops_t ops{};
  dev.dev_ops = &ops;
  EXPECT_EQ(detect_intf_dev(&dev, &row), 1);
  EXPECT_EQ(detect_cellular_device_node(&dev, 1), 1);
}

// --- search_node_name ---------------------------------------------------------------------------------

TEST_F(DriverDiscovery, SearchNodeNameResults) {
  const path dir = box.work() / "nodes";
  write_file(dir / "power" / "x", "");
  write_file(dir / "ttyUSB3" / "x", "");
  struct Case {
    std::string dir;
    const char* prefix;
    int n;
    int size;
    int result;
    const char* copied;
  };
  for (const Case& c : {Case{dir, "ttyUSB", 6, 16, 1, "ttyUSB3"},
                        Case{dir, "ttyUSBX", 6, 16, 1, "ttyUSB3"},  // only the first n characters count
                        Case{dir, "cdc-wdm", 7, 16, 0, ""},
                        Case{dir, "ttyUSB", 6, 8, 1, "ttyUSB3"},  // 7 characters + NUL fit in 8
                        Case{dir, "ttyUSB", 6, 7, 0, ""},         // but not in 7
                        Case{(box.work() / "missing").string(), "ttyUSB", 6, 16, -1, ""}}) {
    char dst[16] = {};
    EXPECT_EQ(search_node_name(c.dir.c_str(), c.prefix, c.n, dst, c.size), c.result)
        << c.prefix << " size " << c.size;
    EXPECT_STREQ(dst, c.copied);
  }
}

// --- publication in the store ------------------------------------------------------------------------

struct Published {
  int handle = -1;
  Published() { handle = open_csman(nullptr, 0); }
  ~Published() {
    if (handle >= 0) close_csman(handle);
  }
  unsigned u(unsigned key) const {
    unsigned v = 0xDEADBEEF;
    EXPECT_EQ(kvstore_kind_of(handle, key), KVSTORE_KIND_UINT) << std::hex << key;
    read_csman_uint(handle, key, &v);
    return v;
  }
  int i(unsigned key) const {
    int v = -12345;
    EXPECT_EQ(kvstore_kind_of(handle, key), KVSTORE_KIND_INT) << std::hex << key;
    read_csman_int(handle, key, &v);
    return v;
  }
  std::string s(unsigned key) const {
    char buf[256] = "<unset>";
    EXPECT_EQ(kvstore_kind_of(handle, key), KVSTORE_KIND_STR) << std::hex << key;
    read_csman_str_l(handle, key, buf, sizeof buf);
    return buf;
  }
};

TEST_F(DriverDiscovery, PublishesLocationAndNodesOfASierraModem) {
  SysfsModem m;
  m.name = "1-1.2";
  m.attrs["idVendor"] = "1199\n";
  m.attrs["idProduct"] = "9071\n";
  m.serial = {{0, "ttyUSB0"}, {1, "ttyUSB1"}, {2, "ttyUSB2"}, {3, "ttyUSB3"}};
  m.net_interface = 8;
  m.build();
  Modem modem("1-1.2", {{8, 4, 5}, {1, 2, 2}, {2, 2, 10}, {3, 2, 3}, {0, 2, 0}});
  modem.read_identity();
  detect_cellular_device_node(&modem.dev, modem.row_count());
  ASSERT_EQ(write_usblist_para(&modem.dev), 0);

  Published p;
  ASSERT_GE(p.handle, 0);
  EXPECT_EQ(p.u(0x001E4200), 1u);
  EXPECT_EQ(p.u(0x80550040), 0x1199u);
  EXPECT_EQ(p.u(0x80550050), 0x9071u);
  EXPECT_EQ(p.u(0x80550000), 1u);  // bus of 1-1.2
  EXPECT_EQ(p.u(0x80550010), 2u);  // level
  EXPECT_EQ(p.u(0x80550020), 0u);  // port
  EXPECT_EQ(p.s(0x80550070), "/dev/ttyUSB1");
  EXPECT_EQ(p.s(0x80550080), "/dev/ttyUSB3");
  EXPECT_EQ(p.i(0x80550030), 4);  // driver type of the first row
  EXPECT_EQ(p.s(0x801E2201), "usbnet0");
  EXPECT_EQ(p.s(0x805500D0), "cdc-wdm0");
  EXPECT_EQ(p.s(0x805500B0), "usbnet0");
  EXPECT_EQ(p.i(0x001E7D70), 255);
}

TEST_F(DriverDiscovery, PppModemPublishesPppAsDataInterface) {
  SysfsModem m;
  m.name = "2-1";
  m.attrs["idVendor"] = "2c7c\n";
  m.attrs["idProduct"] = "0700\n";
  m.serial = {{1, "ttyUSB1"}, {2, "ttyUSB2"}};
  m.build();
  Modem modem("2-1", {{2, 2, 3}, {1, 2, 2}});
  modem.read_identity();
  detect_cellular_device_node(&modem.dev, modem.row_count());
  ASSERT_EQ(write_usblist_para(&modem.dev), 0);
  Published p;
  EXPECT_EQ(p.u(0x80550040), 0x2C7Cu);
  EXPECT_EQ(p.u(0x80550050), 0x0700u);
  EXPECT_EQ(p.u(0x80550000), 2u);
  EXPECT_EQ(p.u(0x80550010), 1u);
  EXPECT_EQ(p.u(0x80550020), 0u);
  EXPECT_EQ(p.s(0x80550070), "/dev/ttyUSB1");
  EXPECT_EQ(p.s(0x80550080), "/dev/ttyUSB2");
  EXPECT_EQ(p.i(0x80550030), 2);
  EXPECT_EQ(p.s(0x801E2201), "");
  EXPECT_EQ(p.s(0x805500D0), "");
  EXPECT_EQ(p.s(0x805500B0), "ppp0");
}

TEST_F(DriverDiscovery, StoreThatCannotOpenGivesMinusOne) {
  write_file(box.work() / "not-a-dir", "x");
  setenv("KVSTORE_PATH", (box.work() / "not-a-dir" / "store").c_str(), 1);
  Modem modem("1-1", {{2, 2, 3}});
  EXPECT_EQ(write_usblist_para(&modem.dev), -1);
}

// --- what the low-level functions print ---------------------------------------------------------------

TEST_F(DriverDiscovery, PrintedMessages) {
  SysfsModem m;
  m.serial = {{2, "ttyUSB2"}};
  m.net_interface = 4;
  m.build();
  Modem modem("1-1", {});
  modem.dev.bConfigurationValue = 1;
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string printed;
  };
  const dev_attr_t cdc_acm{1, 7, 3}, ndis{4, 4, 5};
  char small[7];
  const std::vector<Case> cases = {
      {"missing attribute", [&] { get_file_info("9-9", "idVendor", &modem.dev); },
       "Open [/sys/bus/usb/devices/9-9/idVendor] Failed\n"},
      {"empty name", [&] { get_file_info("", "idVendor", &modem.dev); }, "File Path is not right"},
      {"location", [&] { parse_usb_location("1-1.2", &modem.dev); },
       "Get Device Bus [1] Port [0] Level [2]\n"},
      {"unsupported load", [] { load_driver(14); },
       "Into load_driver\nRequest driver type [14] is not supported\n"},
      {"unsupported unload", [] { unload_driver(15); }, "Request driver type [15] is not supported\n"},
      {"long driver path", [] { check_driver_use("/sys/bus/usb/drivers/option", 101); },
       "Driver path is too long to check"},
      {"name too long", [&] { search_node_name("/sys/bus/usb/devices/1-1/1-1:1.2", "ttyUSB", 6, small, 7); },
       "Into search_node_name\nDevice node name is too long over 7\n"},
      {"missing directory", [&] { search_node_name("/sys/none", "ttyUSB", 6, small, 7); },
       "Into search_node_name\nOpen /sys/none Failed\n"},
      {"unknown driver type", [&] { detect_intf_dev(&modem.dev, &cdc_acm); },
       "Into detect_intf_dev\nDump Dev Attribute [1][7][3]\nNot supported Driver type"},
      {"network row", [&] { detect_intf_dev(&modem.dev, &ndis); },
       "Into detect_intf_dev\nDump Dev Attribute [4][4][5]\n"
       "NDIS Ddev_path [/sys/bus/usb/devices/1-1/1-1:1.4/net]\nInto search_node_name\n"
       "WDM Ddev_path [/sys/bus/usb/devices/1-1/1-1:1.4/usbmisc]\nInto search_node_name\n"
       "Dump Dev Attribute ndis1[usbnet0] ctrl1[cdc-wdm0]\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    c.call();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed) << c.what;
  }
}

}  // namespace
