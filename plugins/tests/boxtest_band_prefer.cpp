// Preferred network mode of the four plug-ins against simulated modems: which settings each family
// consults (dual-SIM switch, SIM in use, selection modes, the SIMs' preferred modes, all from the store),
// the AT commands that follow in their order (the simulator's command log), the pauses between them, and
// whether the host's 3G scan selection is asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ident_rig.h"

namespace {

using namespace ident_test;
using Lines = std::vector<std::string>;

// Store keys the preferred-mode operation reads (groups 12 and 17).
constexpr unsigned kDualEnable = 0x001E4000, kCardStatus = 0x801E7560, kPreferA = 0x001E7070,
                   kPreferB = 0x001E7080, kSleMode = 0x001E2270, kSleA = 0x001E7090, kSleB = 0x001E70A0;

int count_in(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

int syslog_count(const std::string &part) { return count_in(syslog_text(), part); }

// Times the host's 3G scan selection was asked for: the host library's call log where the host library
// is in the process, else the plug-in's note that the host has none.
int scan_select_calls() {
  const char *env = std::getenv("WWANHOST_CALLS");
  const std::string calls = read_file(env != nullptr && *env != '\0' ? env : "/var/log/wwanhost-calls.log");
  return count_in(calls, "set_3g_network_scan_select") +
         syslog_count("the host provides no set_3g_network_scan_select");
}

struct Settings {
  int dual = 0, status = 0, prefer_a = 0, prefer_b = 0, sle = 0, sle_a = 0, sle_b = 0;
};

struct PreferCase {
  const char *name;
  const char *profile;
  const char *family;
  uint16_t vid, pid;
  Settings store;
  std::function<void(cellular_info_t &)> own;  // the plug-in's record before the call
  int a, b;
  Lines commands;
  std::string logged;  // the closing line, found once
  int scans;           // host 3G scan selections asked for
  int min_seconds;     // pauses the call must make at least
  Lines notes = {};    // further lines the decision logs, each found once
};
void PrintTo(const PreferCase &c, std::ostream *os) { *os << c.name; }

class PreferMode : public ::testing::TestWithParam<PreferCase> {};

TEST_P(PreferMode, CommandsInOrder) {
  const PreferCase &c = GetParam();
  Rig rig{c.profile, c.family, c.vid, c.pid};
  {
    Store s;
    s.set(kDualEnable, c.store.dual);
    s.set(kCardStatus, c.store.status);
    s.set(kPreferA, c.store.prefer_a);
    s.set(kPreferB, c.store.prefer_b);
    s.set(kSleMode, c.store.sle);
    s.set(kSleA, c.store.sle_a);
    s.set(kSleB, c.store.sle_b);
    // No LTE selection (group 24), whatever an earlier test of this program left.
    for (unsigned key : {0x001E6FE0u, 0x001E7000u, 0x001E6FF0u, 0x001E7010u}) s.set(key, 0);
  }
  if (c.own) c.own(rig.info());
  const int logged_before = syslog_count(c.logged);
  std::vector<int> notes_before;
  for (const std::string &n : c.notes) notes_before.push_back(syslog_count(n));
  const int scans_before = scan_select_calls();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rig.fn<int(usb_device *, int, int)>("apl_set_prefer_mode")(rig.device(), c.a, c.b), 0);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(rig.sim().commands(), c.commands);
  EXPECT_EQ(syslog_count(c.logged), logged_before + 1) << c.logged;
  EXPECT_EQ(scan_select_calls(), scans_before + c.scans);
  EXPECT_GE(took, std::chrono::seconds(c.min_seconds));
  for (size_t i = 0; i < c.notes.size(); ++i)
    EXPECT_EQ(syslog_count(c.notes[i]), notes_before[i] + 1) << c.notes[i];
}

const std::string kQuery = "AT+QCFG=\"band\"";
const std::string kCops = "AT+COPS=0,0";
// The Quectel operation logs under its own identity.
const std::string kTag = "O3G/apl_set_prefer_mode_0: ";

INSTANTIATE_TEST_SUITE_P(
    Ec2x, PreferMode,
    ::testing::Values(
        // Single-SIM: mode 0 whatever SIM A prefers. Automatic selection: operator reset, 3 s, then mode 0.
        // Every call sets the bands first: the current masks are asked for (this record has no variant).
        PreferCase{"single_sim_automatic",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {0, 0, 5, 0, 0, 0, 0},
                   {},
                   3,
                   0,
                   {kQuery, kCops, "AT$QCNSP=9"},
                   kTag + "Set prefer mode =0 ok",
                   0,
                   3,
                   {"dualsim_card_status =  0", "cellular_info.networks_select_table.sle_mode =  0",
                    "cellular_info.networks_select_table.sle_mode_simA =  0"}},
        // Selection mode 0 with SIM A's selection mode 1: the host's 3G scan, no operator reset.
        PreferCase{"single_sim_scan",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {0, 0, 5, 0, 0, 1, 0},
                   {},
                   3,
                   0,
                   {kQuery, "AT$QCNSP=9"},
                   kTag + "Set 3G mode ok",
                   1,
                   0},
        // A manual selection mode (2): no reset, no scan.
        PreferCase{"single_sim_manual",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {0, 0, 5, 0, 2, 0, 0},
                   {},
                   3,
                   0,
                   {kQuery, "AT$QCNSP=9"},
                   kTag + "Set prefer mode =0 ok",
                   0,
                   0},
        // Dual-SIM, card status 0: SIM A's mode 5 and the selection table; selection mode 1 asks for the
        // scan.
        PreferCase{"card_0_table",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {3, 0, 5, 2, 1, 0, 0},
                   {},
                   3,
                   0,
                   {kQuery, "AT$QCNSP=6"},
                   kTag + "Set 3G mode ok",
                   1,
                   0},
        // Card status 1 with SIM A's mode set: SIM A's own selection mode (2) decides: no reset, no scan.
        PreferCase{"card_1_own_selection",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {3, 1, 2, 5, 0, 2, 0},
                   {},
                   3,
                   0,
                   {kQuery, "AT$QCNSP=2"},
                   kTag + "Set prefer mode =2 ok",
                   0,
                   0},
        // SIM A's preferred mode and its copy share one key: mode 3 makes SIM A's selection mode (0) decide,
        // not the general one (1). Mode 3 has no command of its own.
        PreferCase{"card_1_mode_3",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {3, 1, 3, 0, 1, 0, 0},
                   {},
                   3,
                   0,
                   {kQuery, kCops},
                   kTag + "Set prefer mode =3 ok",
                   0,
                   3},
        // With SIM A's mode and selection mode both 0, the general selection mode (1) decides: the scan.
        PreferCase{"card_1_general_selection",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {3, 1, 0, 0, 1, 0, 0},
                   {},
                   3,
                   0,
                   {kQuery, "AT$QCNSP=9"},
                   kTag + "Set 3G mode ok",
                   1,
                   0},
        PreferCase{"card_2_sim_b",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {3, 2, 2, 5, 0, 0, 1},
                   {},
                   3,
                   0,
                   {kQuery, "AT$QCNSP=6"},
                   kTag + "Set 3G mode ok",
                   1,
                   0,
                   {"dualsim_card_status =  2"}},
        // Card status above 2: automatic, mode 0.
        PreferCase{"card_above_2",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {3, 3, 5, 5, 1, 1, 1},
                   {},
                   3,
                   0,
                   {kQuery, kCops, "AT$QCNSP=9"},
                   kTag + "Set prefer mode =0 ok",
                   0,
                   3},
        // Negative card status: automatic selection with SIM A's mode.
        PreferCase{"card_negative",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {3, -1, 2, 5, 1, 1, 1},
                   {},
                   3,
                   0,
                   {kQuery, kCops, "AT$QCNSP=2"},
                   kTag + "Set prefer mode =2 ok",
                   0,
                   3}),
    [](const auto &i) { return std::string(i.param.name); });

void ep06_e(cellular_info_t &i) {
  std::snprintf(i.model_name, sizeof i.model_name, "EP06");
  std::snprintf(i.hw_version, sizeof i.hw_version, "E");
}

INSTANTIATE_TEST_SUITE_P(
    Ep06, PreferMode,
    ::testing::Values(
        // The EP06-E's bands are set first (defaults), then the scan mode; the scan is announced.
        PreferCase{"ep06_scan",
                   "2C7C:0306",
                   "modem_ep06",
                   0x2C7C,
                   0x0306,
                   {0, 0, 0, 0, 0, 1, 0},
                   ep06_e,
                   3,
                   0,
                   {"AT+QCFG=\"band\",8d0,1a0880800d5,0", "AT+QCFG=\"nwscanmode\",0"},
                   kTag + "Set 3G mode ok",
                   1,
                   0,
                   {"set_3g_network_scan_select come in!!!!!!!", "EP06 set band success!!!"}},
        // Another variant: no band command; SIM B's mode 5 is scan mode 3.
        PreferCase{"ep06_sim_b",
                   "2C7C:0306",
                   "modem_ep06",
                   0x2C7C,
                   0x0306,
                   {1, 2, 0, 5, 0, 0, 2},
                   {},
                   3,
                   0,
                   {"AT+QCFG=\"nwscanmode\",3"},
                   kTag + "Set prefer mode =5 ok",
                   0,
                   0},
        PreferCase{"ep06_automatic",
                   "2C7C:0306",
                   "modem_ep06",
                   0x2C7C,
                   0x0306,
                   {1, 0, 2, 0, 0, 0, 0},
                   {},
                   3,
                   0,
                   {kCops, "AT+QCFG=\"nwscanmode\",2"},
                   kTag + "Set prefer mode =2 ok",
                   0,
                   3}),
    [](const auto &i) { return std::string(i.param.name); });

// The selection switches come from the plug-in's own record (the start-up's group read).
void enable_both(cellular_info_t &i) {
  i.band_select_simA.enable = 1;
  i.band_select_simB.enable = 1;
}
void enable_none(cellular_info_t &i) {
  i.band_select_simA.enable = 0;
  i.band_select_simB.enable = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Sierra, PreferMode,
    ::testing::Values(
        // Single-SIM: all technologies, never the scan; the band setting is not touched.
        PreferCase{"mc74xx_single_sim",
                   "1199:9071",
                   "modem_mc74xx",
                   0x1199,
                   0x9071,
                   {0, 1, 5, 5, 0, 0, 0},
                   enable_both,
                   1,
                   5,
                   {"AT!SELRAT=0"},
                   kTag + "Set prefer mode =0 ok",
                   0,
                   0},
        // SIM B in use, its switch on and the host asking: mode 5, then the host's scan.
        PreferCase{"mc74xx_sim_b_scan",
                   "1199:9071",
                   "modem_mc74xx",
                   0x1199,
                   0x9071,
                   {3, 2, 0, 5, 0, 0, 0},
                   enable_both,
                   1,
                   5,
                   {"AT!SELRAT=6"},
                   kTag + "Set 3G mode ok",
                   1,
                   0},
        // The device-handler's value 3 is no scan request; no wait given: the default wait.
        PreferCase{"mc74xx_fifo_value",
                   "1199:9071",
                   "modem_mc74xx",
                   0x1199,
                   0x9071,
                   {3, 1, 2, 0, 0, 0, 0},
                   enable_both,
                   3,
                   0,
                   {"AT!SELRAT=1"},
                   kTag + "Set prefer mode =2 ok",
                   0,
                   0},
        // Negative card status: SIM A; mode 3 has no MC74xx command.
        PreferCase{"mc74xx_negative_status",
                   "1199:9071",
                   "modem_mc74xx",
                   0x1199,
                   0x9071,
                   {3, -1, 3, 5, 0, 0, 0},
                   enable_both,
                   1,
                   5,
                   {},
                   kTag + "Set 3G mode ok",
                   1,
                   0},
        PreferCase{"mc74xx_status_above_2",
                   "1199:9071",
                   "modem_mc74xx",
                   0x1199,
                   0x9071,
                   {3, 3, 5, 5, 0, 0, 0},
                   enable_both,
                   1,
                   5,
                   {"AT!SELRAT=0"},
                   kTag + "Set prefer mode =0 ok",
                   0,
                   0},
        // SIM A's switch off: no scan even when asked.
        PreferCase{"mc74xx_switch_off",
                   "1199:9071",
                   "modem_mc74xx",
                   0x1199,
                   0x9071,
                   {3, 1, 5, 0, 0, 0, 0},
                   enable_none,
                   1,
                   5,
                   {"AT!SELRAT=6"},
                   kTag + "Set prefer mode =5 ok",
                   0,
                   0},
        // EM7565 modes 3 and 4: two commands, 2 s apart.
        PreferCase{"em7565_mode_3",
                   "1199:9091",
                   "modem_em7565",
                   0x1199,
                   0x9091,
                   {3, 1, 3, 0, 0, 0, 0},
                   enable_none,
                   1,
                   5,
                   {"AT!SELRAT=2", "AT!SELRAT=4"},
                   "Set prefer mode =3 ok",
                   0,
                   2},
        PreferCase{"em7565_mode_4",
                   "1199:9091",
                   "modem_em7565",
                   0x1199,
                   0x9091,
                   {3, 0, 4, 0, 0, 0, 0},
                   enable_none,
                   1,
                   5,
                   {"AT!SELRAT=1", "AT!SELRAT=3"},
                   "Set prefer mode =4 ok",
                   0,
                   2},
        // The EM7565 logs the 3G request but leaves the host's scan alone.
        PreferCase{"em7565_mode_1_scan",
                   "1199:9091",
                   "modem_em7565",
                   0x1199,
                   0x9091,
                   {3, 2, 0, 1, 0, 0, 0},
                   enable_both,
                   1,
                   5,
                   {"AT!SELRAT=2"},
                   "Set 3G mode ok",
                   0,
                   0}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
