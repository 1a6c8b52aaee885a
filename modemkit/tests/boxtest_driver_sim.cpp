// Discovery and drivers against simulated modems in a router box: the host's identity reads, the
// plug-ins' load sequence (drivers, node detection, publication) over their own interface rows, and
// unloading while interfaces are still bound. Commands are seen in the box's command trace and stub log.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kvstore.h"
#include "modemkit/driver.h"
#include "routerbox/box.h"
#include "routerbox/modemsim.h"
#include "testsupport/files.h"
#include "host_records.h"
#include "testsupport/trace.h"

namespace {

using Lines = std::vector<std::string>;

using testsupport::read_lines;

// Command texts of the trace lines of one source module.
Lines traced(const std::string& source) { return testsupport::traced(routerbox::kTracePath, source); }

void clear_logs() {
  std::ofstream(routerbox::kTracePath, std::ios::trunc);
  std::ofstream(routerbox::kStubLogPath, std::ios::trunc);
}

struct Plugin {
  const char* profile;
  std::vector<dev_attr_t> rows;  // the plug-in's rows before its zero row
  // dev_node expected after loading, for the first modem of a box (ttyUSB0... in interface order,
  // usbnet0 and cdc-wdm0)
  const char* aux;
  const char* at;
  const char* gnss;
  unsigned vendor, product;
};

const Plugin kPlugins[] = {
    {"2C7C:0125",
     {{4, 4, 5}, {3, 2, 10}, {2, 2, 3}, {0, 2, 0}},
     "",
     "/dev/ttyUSB2",
     "/dev/ttyUSB3",
     0x2C7C,
     0x0125},
    {"2C7C:0306",
     {{4, 4, 5}, {1, 2, 10}, {2, 2, 3}, {3, 2, 2}, {0, 2, 0}},
     "/dev/ttyUSB3",
     "/dev/ttyUSB2",
     "/dev/ttyUSB1",
     0x2C7C,
     0x0306},
    {"1199:9071",
     {{8, 4, 5}, {1, 2, 2}, {2, 2, 10}, {3, 2, 3}, {0, 2, 0}},
     "/dev/ttyUSB1",
     "/dev/ttyUSB3",
     "/dev/ttyUSB2",
     0x1199,
     0x9071},
    {"1199:9091",
     {{8, 4, 5}, {2, 2, 10}, {3, 2, 3}, {0, 2, 0}},
     "",
     "/dev/ttyUSB2",
     "/dev/ttyUSB1",
     0x1199,
     0x9091},
};

// Test names show the profile only.
void PrintTo(const Plugin& p, std::ostream* os) { *os << p.profile; }

// One plugged modem as the host and a plug-in see it.
struct Host : modemkit_test::HostRecords {
  using HostRecords::HostRecords;
  void identify() {
    for (const char* a : {"idVendor", "idProduct", "bcdDevice", "devnum", "bConfigurationValue",
                          "bNumConfigurations", "bNumInterfaces", "bDeviceClass", "speed"})
      EXPECT_EQ(get_file_info(dev.name, a, &dev), 1) << a;
    parse_usb_location(dev.name, &dev);
  }
  // What a plug-in's load operation does with the library.
  void load() {
    for (int i = 0; i < row_count(); ++i) load_driver(rows[i].driver_type);
    detect_cellular_device_node(&dev, row_count());
    sync_with_system(1, 1, &dev);
    EXPECT_EQ(write_usblist_para(&dev), 0);
  }
};

class DriverSim : public ::testing::TestWithParam<Plugin> {};

TEST_P(DriverSim, LoadFindsThePortsAndPublishesThem) {
  const Plugin& p = GetParam();
  routerbox::ModemSim sim{p.profile};
  clear_logs();
  Host host(sim.device(), p.rows);
  host.identify();
  EXPECT_EQ(host.dev.idVendor, p.vendor);
  EXPECT_EQ(host.dev.idProduct, p.product);
  EXPECT_EQ(host.dev.bConfigurationValue, 1);
  host.load();

  EXPECT_STREQ(host.node.aux_port, p.aux);
  EXPECT_STREQ(host.node.at_port, p.at);
  EXPECT_STREQ(host.node.gnss_port, p.gnss);
  EXPECT_STREQ(host.node.ndis_ifname, "usbnet0");
  EXPECT_STREQ(host.node.ctrl_node, "cdc-wdm0");
  // The simulator agrees on where its AT responder listens.
  EXPECT_EQ(sim.at_port(), p.at);

  // One load per row, in row order; the network driver first.
  Lines loads;
  for (int i = 0; i < host.row_count(); ++i)
    loads.push_back(host.rows[i].driver_type == 4 ? "modprobe qmi_wwan" : "modprobe option");
  EXPECT_EQ(traced("driver"), loads);
  EXPECT_EQ(read_lines(routerbox::kStubLogPath), loads);

  int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  unsigned u = 0;
  read_csman_uint(h, 0x80550040, &u);
  EXPECT_EQ(u, p.vendor);
  read_csman_uint(h, 0x80550050, &u);
  EXPECT_EQ(u, p.product);
  // "1-1": bus 1, level 1, port 0
  for (auto [key, want] : {std::pair{0x80550000u, 1u}, std::pair{0x80550010u, 1u}, std::pair{0x80550020u, 0u},
                           std::pair{0x001E4200u, 1u}}) {
    u = 0xFFFF;
    read_csman_uint(h, key, &u);
    EXPECT_EQ(u, want) << std::hex << key;
  }
  char text[64];
  read_csman_str_l(h, 0x80550070, text, sizeof text);
  EXPECT_STREQ(text, p.aux);
  read_csman_str_l(h, 0x80550080, text, sizeof text);
  EXPECT_STREQ(text, p.at);
  read_csman_str_l(h, 0x801E2201, text, sizeof text);
  EXPECT_STREQ(text, "usbnet0");
  read_csman_str_l(h, 0x805500D0, text, sizeof text);
  EXPECT_STREQ(text, "cdc-wdm0");
  read_csman_str_l(h, 0x805500B0, text, sizeof text);
  EXPECT_STREQ(text, "usbnet0");
  int i = 0;
  read_csman_int(h, 0x80550030, &i);
  EXPECT_EQ(i, 4);
  read_csman_int(h, 0x001E7D70, &i);
  EXPECT_EQ(i, 255);
  close_csman(h);
}

TEST_P(DriverSim, UnloadWhileInterfacesAreBoundRunsNoUnloadCommand) {
  const Plugin& p = GetParam();
  routerbox::ModemSim sim{p.profile};
  Host host(sim.device(), p.rows);
  host.identify();
  host.load();
  clear_logs();
  // The plug-in's unload: every row's driver, then the sync step.
  for (int i = 0; i < host.row_count(); ++i) EXPECT_EQ(unload_driver(host.rows[i].driver_type), 0);
  sync_with_system(3, 1, &host.dev);
  for (const std::string& c : traced("driver"))
    EXPECT_EQ(c.rfind("ls /sys/bus/usb/drivers/", 0), 0u) << "not an in-use test: " << c;
  EXPECT_EQ(traced("driver").size(), static_cast<std::size_t>(host.row_count()));
  EXPECT_TRUE(read_lines(routerbox::kStubLogPath).empty());
}

INSTANTIATE_TEST_SUITE_P(Plugins, DriverSim, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<Plugin>& param_info) {
                           std::string n = param_info.param.profile;
                           n.erase(n.find(':'), 1);
                           return "id" + n;
                         });

TEST(DriverSimUnload, OptionStaysWhileAnotherModemUsesIt) {
  auto first = std::make_unique<routerbox::ModemSim>("1199:9071");
  routerbox::ModemSim second{"2C7C:0125"};
  ASSERT_NE(first->device(), second.device());
  first->stop();  // the first modem is unplugged; the second still has its serial interfaces bound
  clear_logs();
  EXPECT_EQ(unload_driver(2), 0);
  EXPECT_EQ(traced("driver"), Lines{"ls /sys/bus/usb/drivers/option | grep : >/dev/null"});
  EXPECT_TRUE(read_lines(routerbox::kStubLogPath).empty());

  // Once the last modem is gone, the driver and its companions are removed, in order.
  second.stop();
  clear_logs();
  EXPECT_EQ(unload_driver(2), 0);
  EXPECT_EQ(traced("driver"), (Lines{"ls /sys/bus/usb/drivers/option | grep : >/dev/null", "rmmod option",
                                     "rmmod usb_wwan", "rmmod usbserial"}));
  EXPECT_EQ(read_lines(routerbox::kStubLogPath),
            (Lines{"rmmod option", "rmmod usb_wwan", "rmmod usbserial"}));
}

TEST(DriverSimUnload, SecondModemGetsItsOwnPosition) {
  routerbox::ModemSim first{"2C7C:0125"};
  routerbox::ModemSim second{"1199:9091"};
  Host host(second.device(), {{8, 4, 5}, {2, 2, 10}, {3, 2, 3}, {0, 2, 0}});
  host.identify();
  detect_cellular_device_node(&host.dev, host.row_count());
  // Its nodes follow the first modem's ttyUSB0-3 and usbnet0.
  EXPECT_EQ(std::string(host.node.at_port), second.at_port());
  EXPECT_EQ(std::string(host.node.gnss_port), second.port("gnss"));
  EXPECT_EQ(std::string(host.node.ndis_ifname), second.net());
  EXPECT_STRNE(host.node.at_port, "/dev/ttyUSB2");
  EXPECT_STRNE(host.node.ndis_ifname, "usbnet0");
}

}  // namespace
