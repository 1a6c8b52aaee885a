// The plug-in frame inside a router box: what module_init logs without a store, which USB interface
// each interface row takes its node from, and two plug-ins driving two modems in one process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "box_logs.h"
#include "kvstore.h"
#include "modemkit/cellular_info.h"
#include "plugin_loader.h"
#include "routerbox/box.h"
#include "routerbox/modemsim.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using plugin_test::Plugin;
using plugin_test::PluginHost;
using dev_fn = int(usb_device *);

const std::string kData = PLUGIN_TEST_DATA;

using plugin_test::syslog_count;

TEST(ModuleInit, WithoutAStoreLogsAndReturnsMinusOne) {
  // A store below a plain file can never be opened.
  std::ofstream("/tmp/not-a-dir") << "x";
  setenv(KVSTORE_PATH_ENV, "/tmp/not-a-dir/store", 1);
  Plugin p{"modem_em7565"};
  usb_device dev{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.fn<dev_fn>("module_init")(&dev), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(syslog_count("Open csman fail!"), 1);
  EXPECT_EQ(dev.dev_ops, p.obj<dev_ops_t>("dev_ops"));
}

// The node a row gives is the one the kernel made below that row's USB interface.
std::string node_below(const std::string &device, int interface) {
  const fs::path dir = "/sys/bus/usb/devices/" + device + "/" + device + ":1." + std::to_string(interface);
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename();
    if (n.rfind("ttyUSB", 0) == 0) return "/dev/" + n;
  }
  return "";
}

struct RowsCase {
  const char *plugin;
  const char *profile;
};
const RowsCase kRows[] = {
    {"modem_ec2x", "2C7C:0125"},
    {"modem_ep06", "2C7C:0306"},
    {"modem_mc74xx", "1199:9071"},
    {"modem_em7565", "1199:9091"},
};
void PrintTo(const RowsCase &c, std::ostream *os) { *os << c.plugin; }

class Rows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(Rows, EachRoleTakesTheNodeOfItsRowsInterface) {
  const RowsCase &c = GetParam();
  routerbox::ModemSim sim{c.profile};
  Plugin p{c.plugin};
  testing::internal::CaptureStdout();
  PluginHost host{p, sim.device(), false};
  testing::internal::GetCapturedStdout();
  const dev_node_t *n = host.node();
  ASSERT_NE(n, nullptr);
  std::string aux;
  std::string at;
  std::string gnss;
  for (const dev_attr_t *r = p.obj<const dev_attr_t>("dev_attr"); r->interface || r->driver_type || r->role;
       ++r) {
    if (r->role == 2) aux = node_below(sim.device(), r->interface);
    if (r->role == 3) at = node_below(sim.device(), r->interface);
    if (r->role == 10) gnss = node_below(sim.device(), r->interface);
  }
  EXPECT_FALSE(at.empty());
  EXPECT_FALSE(gnss.empty());
  EXPECT_EQ(n->aux_port, aux);
  EXPECT_EQ(n->at_port, at);
  EXPECT_EQ(n->gnss_port, gnss);
  // The simulator agrees on the roles of its ports.
  EXPECT_EQ(sim.at_port(), at);
  EXPECT_EQ(sim.port("gnss"), gnss);
  EXPECT_EQ(sim.port("aux"), aux);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Rows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RowsCase> &i) {
                           return std::string(i.param.plugin);
                         });

// The MC74xx rows by number: interface 1 gives the aux port, 2 the GNSS port, 3 the AT port, and
// interface 0 only has the serial driver loaded.
TEST(Rows, Mc74xxInterfacesOneTwoThree) {
  routerbox::ModemSim sim{"1199:9071"};
  Plugin p{"modem_mc74xx"};
  PluginHost host{p, sim.device(), false};
  EXPECT_EQ(host.node()->aux_port, node_below(sim.device(), 1));
  EXPECT_EQ(host.node()->gnss_port, node_below(sim.device(), 2));
  EXPECT_EQ(host.node()->at_port, node_below(sim.device(), 3));
  EXPECT_STREQ(host.node()->aux_port, "/dev/ttyUSB1");
  EXPECT_STREQ(host.node()->gnss_port, "/dev/ttyUSB2");
  EXPECT_STREQ(host.node()->at_port, "/dev/ttyUSB3");
  const std::string zero = node_below(sim.device(), 0);
  EXPECT_NE(zero, "");
  for (const char *f :
       {host.node()->aux_port, host.node()->at_port, host.node()->at_port2, host.node()->gnss_port})
    EXPECT_NE(zero, f);
}

// Two plug-ins drive two modems from one process: each works from its own record and its own ports.
TEST(TwoPlugins, EachDrivesItsOwnModemFromItsOwnRecord) {
  routerbox::ModemSim quectel{"2C7C:0125", kData + "/startup_gnss.scn"};
  routerbox::ModemSim sierra{"1199:9071", kData + "/startup_gnss.scn"};
  Plugin ec2x{"modem_ec2x", RTLD_LAZY | RTLD_GLOBAL};
  Plugin mc74xx{"modem_mc74xx", RTLD_LAZY | RTLD_GLOBAL};
  testing::internal::CaptureStdout();
  PluginHost a{ec2x, quectel.device()};
  PluginHost b{mc74xx, sierra.device()};
  testing::internal::GetCapturedStdout();
  ASSERT_NE(a.node(), b.node());
  EXPECT_EQ(std::string(a.node()->at_port), quectel.at_port());
  EXPECT_EQ(std::string(b.node()->at_port), sierra.at_port());

  ec2x.obj<cellular_info_t>("cellular_info")->gnss_enable = 1;
  mc74xx.obj<cellular_info_t>("cellular_info")->gnss_enable = 0;
  quectel.clear_commands();
  sierra.clear_commands();
  EXPECT_EQ(ec2x.fn<dev_fn>("set_gnss")(a.device()), 0);
  EXPECT_EQ(mc74xx.fn<dev_fn>("set_gnss")(b.device()), 0);
  const Lines q = quectel.commands();
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q.front(), "AT+QGPSEND");
  EXPECT_EQ(q.back(), "AT+QGPS=1");
  // The stop request goes to the Sierra module's own NMEA port.
  const std::string gnss_port = b.node()->gnss_port;
  ASSERT_EQ(gnss_port.rfind("/dev/ttyUSB", 0), 0u) << gnss_port;
  const std::string gnss = gnss_port.substr(5);
  const std::string stop = gnss + ": $GPS_STOP";
  sierra.wait_for_command(stop, std::chrono::seconds(2));
  EXPECT_EQ(sierra.commands(), (Lines{"AT+WANT=1", "AT!GPSEND", stop}));
}

}  // namespace
