// Start-up, driver, APN/PDN and GNSS operations of the plug-ins against simulated modems in a router
// box: the simulator's command log shows the AT commands and their order, the box's command trace and
// stub log the shell commands, its store what was published.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "box_logs.h"
#include "kvstore.h"
#include "modemkit/cellular_info.h"
#include "plugin_loader.h"
#include "routerbox/box.h"
#include "routerbox/modemsim.h"
#include "testsupport/files.h"
#include "testsupport/trace.h"
#include "wwanhost.h"

namespace {

using Lines = std::vector<std::string>;
using plugin_test::Plugin;
using plugin_test::PluginHost;
using dev_fn = int(usb_device *);

const std::string kData = PLUGIN_TEST_DATA;

using plugin_test::syslog_count;
using testsupport::read_lines;

// Command texts of the box's trace lines of one source module.
Lines traced(const std::string &source) { return testsupport::traced(routerbox::kTracePath, source); }

void clear_logs() {
  std::ofstream(routerbox::kTracePath, std::ios::trunc);
  std::ofstream(routerbox::kStubLogPath, std::ios::trunc);
}

void store_int(unsigned key, int value) {
  const int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_csman_int(h, key, value), 0);
  close_csman(h);
}

int stored_int(unsigned key, int missing = -12345) {
  const int h = open_csman(nullptr, 0);
  if (h < 0) return missing;
  int v = missing;
  if (read_csman_int(h, key, &v) != 0) v = missing;
  close_csman(h);
  return v;
}

// The host library's functions reach a plug-in through its dependencies (or from the host process);
// without the library in this build the operations that hand over to it cannot run.
#define NEED_HOST_FUNCTION(plugin, fn)                                     \
  do {                                                                     \
    if ((plugin).sym(fn) == nullptr && dlsym(RTLD_DEFAULT, fn) == nullptr) \
      GTEST_SKIP() << "host library without " << fn;                       \
  } while (0)

// Calls of the host library so far that name `fn` (its call log, one line per call).
int host_calls(const std::string &fn) {
  const char *path = std::getenv(WWANHOST_CALLS_ENV);
  int n = 0;
  for (const std::string &l : read_lines(path && *path ? path : WWANHOST_CALLS_DEFAULT))
    n += l.find(fn) != std::string::npos;
  return n;
}

// ---- drivers and ports ------------------------------------------------------------------------------

struct DriverCase {
  const char *plugin;
  const char *profile;
  std::vector<int> types;  // driver type of each row before the zero row
  bool announces;
  // ports found on the first modem of a box (ttyUSB0... in interface order, usbnet0, cdc-wdm0)
  const char *aux;
  const char *at;
  const char *gnss;
};

const DriverCase kDrivers[] = {
    {"modem_ec2x", "2C7C:0125", {4, 2, 2, 2}, true, "", "/dev/ttyUSB2", "/dev/ttyUSB3"},
    {"modem_ep06", "2C7C:0306", {4, 2, 2, 2, 2}, true, "/dev/ttyUSB3", "/dev/ttyUSB2", "/dev/ttyUSB1"},
    // interfaces 1, 2 and 3 give the aux, GNSS and AT ports; interface 0 only gets the serial driver
    {"modem_mc74xx", "1199:9071", {4, 2, 2, 2, 2}, false, "/dev/ttyUSB1", "/dev/ttyUSB3", "/dev/ttyUSB2"},
    {"modem_em7565", "1199:9091", {4, 2, 2, 2}, false, "", "/dev/ttyUSB2", "/dev/ttyUSB1"},
};

void PrintTo(const DriverCase &c, std::ostream *os) { *os << c.plugin; }

class Drivers : public ::testing::TestWithParam<DriverCase> {};

TEST_P(Drivers, LoadRunsEveryRowsDriverAndFindsThePorts) {
  const DriverCase &c = GetParam();
  routerbox::ModemSim sim{c.profile};
  Plugin p{c.plugin};
  clear_logs();
  testing::internal::CaptureStdout();
  PluginHost host{p, sim.device(), false};
  const std::string out = testing::internal::GetCapturedStdout();

  Lines loads;
  for (int t : c.types) loads.push_back(t == 4 ? "modprobe qmi_wwan" : "modprobe option");
  EXPECT_EQ(traced("driver"), loads);
  EXPECT_EQ(read_lines(routerbox::kStubLogPath), loads);
  const std::string rows = std::to_string(c.types.size() + 1);
  // The library prints its own progress lines too; the plug-in's are these two, in this order.
  const std::string load_line = "Into load_device_driver total num is [" + rows + "]\n";
  const auto init_at = out.find("Into init_cellular_ops\n");
  const auto load_at = out.find(load_line);
  if (c.announces) {
    EXPECT_NE(init_at, std::string::npos) << out;
    EXPECT_NE(load_at, std::string::npos) << out;
    EXPECT_GT(load_at, init_at);
  } else {
    EXPECT_EQ(init_at, std::string::npos) << out;
    EXPECT_EQ(out.find("Into load_device_driver"), std::string::npos) << out;
  }

  const dev_node_t *n = host.node();
  ASSERT_EQ(n, p.obj<dev_node_t>("dev_node"));
  EXPECT_STREQ(n->aux_port, c.aux);
  EXPECT_STREQ(n->at_port, c.at);
  EXPECT_STREQ(n->gnss_port, c.gnss);
  EXPECT_STREQ(n->ndis_ifname, "usbnet0");
  EXPECT_STREQ(n->ctrl_node, "cdc-wdm0");
  EXPECT_EQ(sim.at_port(), c.at);
  // The ports are published (AT port key).
  const int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  char text[64] = {};
  read_csman_str_l(h, 0x80550080, text, sizeof text);
  EXPECT_STREQ(text, c.at);
  close_csman(h);
}

TEST_P(Drivers, RemoveUnloadsEveryRowsDriverOnceTheModemIsGone) {
  const DriverCase &c = GetParam();
  routerbox::ModemSim sim{c.profile};
  Plugin p{c.plugin};
  PluginHost host{p, sim.device(), false};

  // While the modem's interfaces are bound, nothing is unloaded.
  clear_logs();
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.fn<dev_fn>("remove_device_driver")(host.device()), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Into remove_device_driver\n") != std::string::npos, c.announces) << out;
  EXPECT_EQ(read_lines(routerbox::kStubLogPath), Lines{});

  sim.stop();
  clear_logs();
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.fn<dev_fn>("remove_device_driver")(host.device()), 1);
  testing::internal::GetCapturedStdout();
  Lines unloads;
  for (int t : c.types) {
    const Lines more = t == 4 ? Lines{"rmmod qmi_wwan", "rmmod cdc_wdm"}
                              : Lines{"rmmod option", "rmmod usb_wwan", "rmmod usbserial"};
    unloads.insert(unloads.end(), more.begin(), more.end());
  }
  EXPECT_EQ(read_lines(routerbox::kStubLogPath), unloads);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Drivers, ::testing::ValuesIn(kDrivers),
                         [](const ::testing::TestParamInfo<DriverCase> &i) {
                           return std::string(i.param.plugin);
                         });

// ---- GNSS -------------------------------------------------------------------------------------------

struct GnssCase {
  const char *what;
  const char *plugin;
  const char *profile;
  int enable, mode, nmea_set;
  Lines commands;  // as the modem got them, in order (the NMEA port's with its node name)
  Lines shell;     // commands run by the plug-in itself
};

const std::string kTrack = ",255,4294967280,1000,1";

const GnssCase kGnss[] = {
    {"quectel_off", "modem_ec2x", "2C7C:0125", 0, 1, 2, {"AT+QGPSEND"}, {}},
    {"quectel_gps0_glonass7_mode1",
     "modem_ec2x",
     "2C7C:0125",
     1,
     0,
     1,
     {"AT+QGPSEND", "AT+QGPSCFG=\"outport\",\"usbnmea\"", "AT+QGPSCFG=\"nmeasrc\",1",
      "AT+QGPSCFG=\"gpsnmeatype\",0", "AT+QGPSCFG=\"glonassnmeatype\",7", "AT+QGPS=1"},
     {}},
    {"quectel_gps31_glonass7_mode2",
     "modem_ep06",
     "2C7C:0306",
     1,
     1,
     2,
     {"AT+QGPSEND", "AT+QGPSCFG=\"outport\",\"usbnmea\"", "AT+QGPSCFG=\"nmeasrc\",1",
      "AT+QGPSCFG=\"gpsnmeatype\",31", "AT+QGPSCFG=\"glonassnmeatype\",7", "AT+QGPS=2"},
     {}},
    {"quectel_gps31_glonass0",
     "modem_ep06",
     "2C7C:0306",
     1,
     5,
     0,
     {"AT+QGPSEND", "AT+QGPSCFG=\"outport\",\"usbnmea\"", "AT+QGPSCFG=\"nmeasrc\",1",
      "AT+QGPSCFG=\"gpsnmeatype\",31", "AT+QGPSCFG=\"glonassnmeatype\",0", "AT+QGPS=1"},
     {}},
    {"sierra_off",
     "modem_mc74xx",
     "1199:9071",
     0,
     1,
     2,
     {"AT+WANT=1", "AT!GPSEND", "ttyUSB2: $GPS_STOP"},
     {"echo \\$GPS_STOP > /dev/ttyUSB2"}},
    {"sierra_enable_2_is_off",
     "modem_em7565",
     "1199:9091",
     2,
     0,
     0,
     {"AT+WANT=1", "AT!GPSEND", "ttyUSB1: $GPS_STOP"},
     {"echo \\$GPS_STOP > /dev/ttyUSB1"}},
    {"sierra_1df_track2",
     "modem_mc74xx",
     "1199:9071",
     1,
     1,
     2,
     {"AT+WANT=1", "AT!GPSEND", "AT!GPSNMEACONFIG=1,1", "AT!GPSNMEASENTENCE=1DF", "AT!GPSTRACK=2" + kTrack,
      "ttyUSB2: $GPS_START"},
     {"echo \\$GPS_START > /dev/ttyUSB2"}},
    {"sierra_1f_track1",
     "modem_em7565",
     "1199:9091",
     1,
     0,
     1,
     {"AT+WANT=1", "AT!GPSEND", "AT!GPSNMEACONFIG=1,1", "AT!GPSNMEASENTENCE=1F", "AT!GPSTRACK=1" + kTrack,
      "ttyUSB1: $GPS_START"},
     {"echo \\$GPS_START > /dev/ttyUSB1"}},
};

void PrintTo(const GnssCase &c, std::ostream *os) { *os << c.what; }

class Gnss : public ::testing::TestWithParam<GnssCase> {};

TEST_P(Gnss, SwitchSendsTheFamilysCommandsInOrder) {
  const GnssCase &c = GetParam();
  routerbox::ModemSim sim{c.profile, kData + "/startup_gnss.scn"};
  Plugin p{c.plugin};
  PluginHost host{p, sim.device()};
  ASSERT_TRUE(host.reading());
  auto *rec = p.obj<cellular_info_t>("cellular_info");
  rec->gnss_enable = c.enable;
  rec->gnss_mode = c.mode;
  rec->gnss_nmea_set = c.nmea_set;
  sim.clear_commands();
  clear_logs();

  EXPECT_EQ(p.fn<dev_fn>("set_gnss")(host.device()), 0);
  // The request written to the NMEA port arrives on its own time.
  sim.wait_for_command(c.commands.back(), std::chrono::seconds(2));
  EXPECT_EQ(sim.commands(), c.commands);
  EXPECT_EQ(traced(c.plugin), c.shell);
}

INSTANTIATE_TEST_SUITE_P(Families, Gnss, ::testing::ValuesIn(kGnss),
                         [](const ::testing::TestParamInfo<GnssCase> &i) {
                           return std::string(i.param.what);
                         });

// A GNSS port that is not a plain device path never reaches the shell: the port is the target of a
// redirection, so a name that climbs out of /dev would let the modem's start write anywhere.
class GnssPort : public ::testing::TestWithParam<const char *> {};

TEST_P(GnssPort, AnOddPortNameIsNotGivenToTheShell) {
  routerbox::ModemSim sim{"1199:9071", kData + "/startup_gnss.scn"};
  Plugin p{"modem_mc74xx"};
  PluginHost host{p, sim.device()};
  std::snprintf(host.node()->gnss_port, sizeof host.node()->gnss_port, "%s", GetParam());
  p.obj<cellular_info_t>("cellular_info")->gnss_enable = 0;
  clear_logs();
  EXPECT_EQ(p.fn<dev_fn>("set_gnss")(host.device()), 0);
  EXPECT_EQ(traced("modem_mc74xx"), Lines{});
  EXPECT_EQ(syslog_count("is not a device path"), 1);
}

INSTANTIATE_TEST_SUITE_P(Names, GnssPort,
                         ::testing::Values("/dev/ttyUSB2;reboot", "/dev/../etc/x", "/dev/ttyUSB1/..",
                                           "dev/ttyUSB2", "/dev/tty USB2"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return "name" + std::to_string(i.index);
                         });

// ---- carrier configuration clean-up -----------------------------------------------------------------

struct AutoApnCase {
  const char *what;
  const char *plugin;
  const char *profile;
  const char *scenario;
  Lines commands;
};

const AutoApnCase kAutoApn[] = {
    {"generic_off_deletes_3_and_5",
     "modem_ep06",
     "2C7C:0125",
     "startup_autoapn_generic_off.scn",
     {"AT+QMBNCFG=\"List\"", "AT+QMBNCFG=\"AutoSel\",0", "AT+QMBNCFG=\"Deactivate\",0", "AT+CGDCONT?",
      "AT+CGDCONT=3", "AT+CGDCONT=5"}},
    {"generic_on_keeps_autosel",
     "modem_ep06",
     "2C7C:0125",
     "startup_autoapn_generic_on.scn",
     {"AT+QMBNCFG=\"List\"", "AT+QMBNCFG=\"AutoSel\",1", "AT+CGDCONT?"}},
    // Selected is not enough: a configuration that is not also activated is switched off.
    {"generic_selected_not_activated_is_switched_off",
     "modem_ep06",
     "2C7C:0125",
     "startup_autoapn_generic_selected.scn",
     {"AT+QMBNCFG=\"List\"", "AT+QMBNCFG=\"AutoSel\",0", "AT+QMBNCFG=\"Deactivate\",0", "AT+CGDCONT?"}},
    {"other_identity_sends_nothing", "modem_ep06", "2C7C:0306", "startup_autoapn_generic_off.scn", {}},
    {"sierra_identity_sends_nothing", "modem_mc74xx", "1199:9071", "startup_autoapn_generic_off.scn", {}},
};

void PrintTo(const AutoApnCase &c, std::ostream *os) { *os << c.what; }

class AutoApn : public ::testing::TestWithParam<AutoApnCase> {};

TEST_P(AutoApn, CleansUpTheEc25CarrierConfiguration) {
  const AutoApnCase &c = GetParam();
  routerbox::ModemSim sim{c.profile, kData + "/" + c.scenario};
  Plugin p{c.plugin};
  PluginHost host{p, sim.device()};
  ASSERT_TRUE(host.reading());
  sim.clear_commands();
  EXPECT_EQ(p.fn<dev_fn>("set_disable_quectel_auto_apn")(host.device()), 0);
  EXPECT_EQ(sim.commands(), c.commands);
}

INSTANTIATE_TEST_SUITE_P(Plugins, AutoApn, ::testing::ValuesIn(kAutoApn),
                         [](const ::testing::TestParamInfo<AutoApnCase> &i) {
                           return std::string(i.param.what);
                         });

// ---- APN profile action -----------------------------------------------------------------------------

constexpr unsigned kKeySimInUse = 0x801E7560;
constexpr unsigned kKeyApnModeA = 0x001E4180;
constexpr unsigned kKeyApnModeB = 0x001E4190;

struct ApnCase {
  const char *what;
  int sim_in_use, mode_a, mode_b;
  int logged;  // the value logged
};

const ApnCase kApn[] = {
    {"sim_b_profile_list", 2, 0, 2, 2},
    {"sim_a_profile_list", 1, 2, 0, 2},
    {"sim_a_manual", 1, 1, 2, 1},
    {"no_sim_in_use", 0, 2, 2, 0},
};

void PrintTo(const ApnCase &c, std::ostream *os) { *os << c.what; }

class ApnAction : public ::testing::TestWithParam<ApnCase> {};

TEST_P(ApnAction, DecidesOnTheStoredSimAndMode) {
  const ApnCase &c = GetParam();
  store_int(kKeySimInUse, c.sim_in_use);
  store_int(kKeyApnModeA, c.mode_a);
  store_int(kKeyApnModeB, c.mode_b);
  for (const char *name : {"modem_ec2x", "modem_mc74xx"}) {
    Plugin p{name};
    NEED_HOST_FUNCTION(p, "get_apn_profile_index");
    const int before = syslog_count("init_apn_profile_action [" + std::to_string(c.logged) + "]!!");
    const int picks = host_calls("get_apn_profile_index(0)");
    EXPECT_EQ(p.fn<int()>("init_apn_profile_action")(), 0) << name;
    // Only the profile-list mode lets the host pick a profile.
    const bool profile_list = (c.sim_in_use == 1 && c.mode_a == 2) || (c.sim_in_use == 2 && c.mode_b == 2);
    EXPECT_EQ(host_calls("get_apn_profile_index(0)"), picks + (profile_list ? 1 : 0)) << name;
    EXPECT_EQ(host_calls("get_apn_profile_index("), host_calls("get_apn_profile_index(0)")) << name;
    EXPECT_EQ(syslog_count("init_apn_profile_action [" + std::to_string(c.logged) + "]!!"), before + 1)
        << name;
    const auto *rec = p.obj<cellular_info_t>("cellular_info");
    EXPECT_EQ(static_cast<int>(rec->dualsim_card_status), c.sim_in_use) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ApnAction, ::testing::ValuesIn(kApn),
                         [](const ::testing::TestParamInfo<ApnCase> &i) {
                           return std::string(i.param.what);
                         });

TEST(PdnAction, HandsTheValuesToTheHost) {
  using pdn_fn = int(usb_device *, int, long, long, long, long, long, long);
  for (const char *name : {"modem_ep06", "modem_em7565"}) {
    Plugin p{name};
    NEED_HOST_FUNCTION(p, "set_pdp_and_auth");
    usb_device dev{};
    const int before = host_calls("set_pdp_and_auth(");
    EXPECT_EQ(p.fn<pdn_fn>("init_pdn_action")(&dev, 9, 11, 12, 13, 14, 15, 16), 1) << name;
    EXPECT_EQ(host_calls("set_pdp_and_auth("), before + 1) << name;
    // 1 in place of the ignored value, the six further values unchanged (the host logs them in order).
    EXPECT_EQ(host_calls(", 1, 11, 12, 13, 14, 15, 16)"), before + 1) << name;
  }
}

// ---- start-up ---------------------------------------------------------------------------------------

constexpr unsigned kKeySimStatus = 0x801E3C01;
constexpr unsigned kKeyModemReady = 0x801E5020;
constexpr unsigned kKeyBandTableReady = 0x801E80F0;
constexpr unsigned kKeyModelName = 0x801E0D01;

struct StartCase {
  const char *what;
  const char *plugin;
  const char *profile;
  int sim_status;
  uint32_t ready_before;
  int ready_published;
  const char *model;  // what the simulated module answers to AT+CGMM
};

const StartCase kStart[] = {
    {"ec2x_sim_ready", "modem_ec2x", "2C7C:0125", 1, 0, 1, "EC25"},
    {"ec2x_sim_not_ready_keeps_flag", "modem_ec2x", "2C7C:0125", 3, 0, 0, "EC25"},
    {"mc74xx_sim_ready", "modem_mc74xx", "1199:9071", 1, 0, 1, "MC7455"},
    {"em7565_sim_not_ready_keeps_set_flag", "modem_em7565", "1199:9091", 3, 1, 1, "EM7565"},
};

void PrintTo(const StartCase &c, std::ostream *os) { *os << c.what; }

class ModemStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ModemStart, MarksReadinessOnlyWithTheSimReadyAndPublishesGroup6) {
  const StartCase &c = GetParam();
  routerbox::ModemSim sim{c.profile};
  Plugin p{c.plugin};
  NEED_HOST_FUNCTION(p, "set_prefer_mode_ui_show");
  PluginHost host{p, sim.device()};
  ASSERT_TRUE(host.reading());
  store_int(kKeySimStatus, c.sim_status);
  store_int(kKeyModemReady, 7);
  store_int(kKeyBandTableReady, 0);
  auto *rec = p.obj<cellular_info_t>("cellular_info");
  rec->modem_ready = c.ready_before;

  EXPECT_EQ(p.fn<dev_fn>("init_modem_start")(host.device()), 1);
  EXPECT_EQ(rec->sim_status, static_cast<uint32_t>(c.sim_status));
  EXPECT_EQ(stored_int(kKeyModemReady), c.ready_published);
  // The band name table was built and its flag published with the group.
  EXPECT_EQ(rec->band_table_ready, 1u);
  EXPECT_EQ(stored_int(kKeyBandTableReady), 1);
  // The identity the start-up queried went out with the same group.
  const int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  char model[64] = {};
  read_csman_str_l(h, kKeyModelName, model, sizeof model);
  close_csman(h);
  EXPECT_STREQ(model, c.model);
  if (std::string(c.plugin) == "modem_ec2x") {
    EXPECT_EQ(syslog_count("init_modem_start sim status=" + std::to_string(c.sim_status)), 1);
  } else {
    EXPECT_EQ(syslog_count("init_modem_start sim status="), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModemStart, ::testing::ValuesIn(kStart),
                         [](const ::testing::TestParamInfo<StartCase> &i) {
                           return std::string(i.param.what);
                         });

TEST(GnssStart, DoesNothingAndReportsOne) {
  for (const char *name : {"modem_ec2x", "modem_ep06", "modem_mc74xx", "modem_em7565"}) {
    Plugin p{name};
    clear_logs();
    EXPECT_EQ(p.fn<dev_fn>("init_gnss_start")(nullptr), 1) << name;
    EXPECT_EQ(read_lines(routerbox::kTracePath), Lines{}) << name;
  }
}

}  // namespace

namespace {

// The APN action of the MC74xx logs under its own syslog identity; unloading the plug-in gives the
// process its own back instead of leaving syslog with an identity that is no longer mapped.
TEST(SyslogIdentity, UsedWhileLoadedAndDroppedOnUnload) {
  {
    Plugin p{"modem_mc74xx"};
    EXPECT_EQ(p.fn<int()>("init_apn_profile_action")(), 0);
    EXPECT_GE(syslog_count("O3G/init_apn_profile_action_0"), 1);
  }
  syslog(LOG_USER | LOG_DEBUG, "%s", "after the plug-in is gone");
  EXPECT_EQ(syslog_count("after the plug-in is gone"), 1);
  EXPECT_EQ(syslog_count("O3G/init_apn_profile_action_0"), 1);
}

}  // namespace
