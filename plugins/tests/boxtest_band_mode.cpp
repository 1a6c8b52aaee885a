// Band selection of the four plug-ins against simulated modems: the band commands each family sends
// (the simulator's command log), in their order, for the module variants and selections of the band
// tables, and the capability masks the plug-in records. Expected command texts are written from the band
// tables: each selected row a variant lists adds its bit; the masks are printed in lower-case hexadecimal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ident_rig.h"

namespace {

using namespace ident_test;
using Lines = std::vector<std::string>;

// Store keys of the LTE selections (group 24).
constexpr unsigned kLteA = 0x001E6FE0, kLte33A = 0x001E7000, kLteB = 0x001E6FF0, kLte33B = 0x001E7010;

int syslog_count(const std::string &text) {
  const std::string log = syslog_text();
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

void set_text(char (&field)[32], const char *text) { std::snprintf(field, sizeof field, "%s", text); }

struct ModeCase {
  const char *name;
  const char *profile;
  const char *family;
  uint16_t vid, pid;
  std::string scenario;  // rules laid over the profile's default ("" = the default's answers)
  std::function<void(cellular_info_t &, Store &)> setup;
  int result;
  Lines commands;
  Lines logged;  // texts each found once in syslog
};
void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class BandMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BandMode, SendsTheBandCommandOfTheSelection) {
  const ModeCase &c = GetParam();
  const std::string scen = c.scenario.empty() ? std::string{} : scenario(c.name, c.scenario);
  Rig rig{c.profile, c.family, c.vid, c.pid, scen};
  {
    Store store;
    // No selection unless the case makes one (a test program run by hand keeps its store across tests).
    for (unsigned key : {kLteA, kLte33A, kLteB, kLte33B}) store.set(key, 0);
    c.setup(rig.info(), store);
  }
  // (Counted from here: a test program run by hand keeps one box for all its tests.)
  std::vector<int> before;
  for (const std::string &text : c.logged) before.push_back(syslog_count(text));
  EXPECT_EQ(rig.fn<int(usb_device *)>("set_band_mode")(rig.device()), c.result);
  EXPECT_EQ(rig.sim().commands(), c.commands);
  for (size_t i = 0; i < c.logged.size(); ++i)
    EXPECT_EQ(syslog_count(c.logged[i]), before[i] + 1) << c.logged[i];
}

const std::string kQuery = "AT+QCFG=\"band\"";

// An EC25 of variant `hw` with every selection of the record at 0 and nothing in the store.
std::function<void(cellular_info_t &, Store &)> ec25(const char *hw) {
  return [hw](cellular_info_t &i, Store &) { set_text(i.hw_version, hw); };
}

// The EC25 answers its current masks like this when it is already set to the EC25-E defaults.
const std::string kAtEDefaults =
    "answer AT+QCFG=\"band\"\n  reply +QCFG: \"band\",0xd3,0x1a0000800d5,0x0\n  reply OK\nend\n";

INSTANTIATE_TEST_SUITE_P(
    Ec2x, BandMode,
    ::testing::Values(
        // The default scenario answers 0x93f,0x1a0e189f: not the EC25-E defaults, so they are set.
        ModeCase{"e_defaults",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 ec25("E"),
                 0,
                 {kQuery, "AT+QCFG=\"band\",d3,1a0000800d5,0"},
                 {"Prepare EC25-E set band!!!", "set_band_cmd_final = AT+QCFG=\"band\",d3,1a0000800d5,0",
                  "EC25 set band success!!!"}},
        ModeCase{"e_no_change",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 kAtEDefaults,
                 ec25("E"),
                 0,
                 {kQuery},
                 {"Prepare EC25-E set band!!!", "No change band!!!"}},
        // 99 in SIM A's LTE 1-32 selection (from the store): no LTE band of column 4; column 6 is 0.
        ModeCase{"e_99",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 [](cellular_info_t &i, Store &s) {
                   set_text(i.hw_version, "E");
                   s.set(kLteA, 99);
                   s.set(kLte33A, 0);
                 },
                 0,
                 {kQuery, "AT+QCFG=\"band\",d3,0,0"},
                 {"EC25 set band success!!!"}},
        // EG25-G defaults: GSM/WCDMA 0x3FF, LTE 0xB0E18DF and bands 38-41.
        ModeCase{"g_defaults",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 ec25("G"),
                 0,
                 {kQuery, "AT+QCFG=\"band\",3ff,1e00b0e18df,0"},
                 {"Prepare EG25-G set band!!!"}},
        ModeCase{"j_defaults",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 ec25("J"),
                 0,
                 {kQuery, "AT+QCFG=\"band\",1d0,10002060085,0"},
                 {"Prepare EC25-J set band!!!"}},
        ModeCase{"a_defaults",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 ec25("A"),
                 0,
                 {kQuery, "AT+QCFG=\"band\",260,80a,0"},
                 {"Prepare EC25-A set band!!!"}},
        ModeCase{"v_defaults",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 ec25("V"),
                 0,
                 {kQuery, "AT+QCFG=\"band\",0,1008,0"},
                 {"Prepare EC25-V set band!!!"}},
        // EC20: CDMA default 0x142 gives the third mask 0x21 and 0x400 in the GSM/WCDMA mask.
        ModeCase{"ce_defaults",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 ec25("CE"),
                 0,
                 {kQuery, "AT+QCFG=\"band\",493,1e000000085,21"},
                 {"Prepare EC20 set band!!!"}},
        // EU: the variant logs as the EC25-E; band 12 of its default is not one of its rows.
        ModeCase{"eu_defaults",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 ec25("EU"),
                 0,
                 {kQuery, "AT+QCFG=\"band\",93,1a0080800c5,0"},
                 {"Prepare EC25-E set band!!!"}},
        // AU with WCDMA band 1 chosen in the record and LTE bands 3 and 8 in the store.
        ModeCase{"au_selected",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 [](cellular_info_t &i, Store &s) {
                   set_text(i.hw_version, "AU");
                   i.band_select_simA.wcdma = 0x1;
                   s.set(kLteA, 0x4 | 0x80);
                 },
                 0,
                 {kQuery, "AT+QCFG=\"band\",1f,84,0"},
                 {"Prepare EC25-AU set band!!!"}},
        // The store's selection replaces what the record held.
        ModeCase{"store_selection_wins",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 [](cellular_info_t &i, Store &s) {
                   set_text(i.hw_version, "E");
                   i.band_select_simA.lte_1_32 = 0x1;
                   s.set(kLteA, 0x80000);
                 },
                 0,
                 {kQuery, "AT+QCFG=\"band\",d3,80000,0"},
                 {}},
        // Dual-SIM with SIM B in use: SIM B's block.
        ModeCase{"sim_b",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 [](cellular_info_t &i, Store &s) {
                   set_text(i.hw_version, "E");
                   i.dualsim_enable = 3;
                   i.dualsim_card_status = 2;
                   s.set(kLteA, 0x1);
                   s.set(kLteB, 0x4);
                   s.set(kLte33B, 0);
                 },
                 0,
                 {kQuery, "AT+QCFG=\"band\",d3,4,0"},
                 {}},
        ModeCase{"unsupported_card_status",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 [](cellular_info_t &i, Store &) {
                   set_text(i.hw_version, "E");
                   i.dualsim_enable = 3;
                   i.dualsim_card_status = 3;
                 },
                 -1,
                 {},
                 {"unsupport dualsim_card_status 3 error!!", "(set_band_mode)("}},
        // A variant without band selection: the current masks are still asked for.
        ModeCase{"unknown_variant",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "",
                 ec25("SIM8200"),
                 0,
                 {kQuery},
                 {"Not support Band Selection yet!!!"}},
        ModeCase{"other_identity",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0306,
                 "",
                 ec25("E"),
                 0,
                 {},
                 {"Not support Band Selection!!!"}}),
    [](const auto &i) { return std::string(i.param.name); });

std::function<void(cellular_info_t &, Store &)> ep06(const char *model, const char *hw) {
  return [model, hw](cellular_info_t &i, Store &) {
    set_text(i.model_name, model);
    set_text(i.hw_version, hw);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Ep06, BandMode,
    ::testing::Values(
        // Not asked first: the command goes out at once. WCDMA 0x95 -> 0x8D0, LTE 0x880800D5 and 0x1A0.
        ModeCase{"ep06_defaults",
                 "2C7C:0306",
                 "modem_ep06",
                 0x2C7C,
                 0x0306,
                 "",
                 ep06("EP06", "E"),
                 0,
                 {"AT+QCFG=\"band\",8d0,1a0880800d5,0"},
                 {"EP06 set band success!!!"}},
        // WCDMA band 3 only (0x800), LTE bands 1 and 32; no 99 rule on the EP06.
        ModeCase{"ep06_selected",
                 "2C7C:0306",
                 "modem_ep06",
                 0x2C7C,
                 0x0306,
                 "",
                 [](cellular_info_t &i, Store &s) {
                   set_text(i.model_name, "EP06");
                   set_text(i.hw_version, "E");
                   i.band_select_simA.wcdma = 0x4;
                   s.set(kLteA, static_cast<int>(0x80000001u));
                 },
                 0,
                 {"AT+QCFG=\"band\",800,80000001,0"},
                 {"EP06 set band success!!!"}},
        ModeCase{"ep06_other_variant",
                 "2C7C:0306",
                 "modem_ep06",
                 0x2C7C,
                 0x0306,
                 "",
                 ep06("EP06", "A"),
                 0,
                 {},
                 {}},
        ModeCase{"ep06_unsupported_card_status",
                 "2C7C:0306",
                 "modem_ep06",
                 0x2C7C,
                 0x0306,
                 "",
                 [](cellular_info_t &i, Store &) {
                   set_text(i.model_name, "EP06");
                   set_text(i.hw_version, "E");
                   i.dualsim_enable = 1;
                   i.dualsim_card_status = 5;
                 },
                 -1,
                 {},
                 {"unsupport dualsim_card_status 5 error!!"}}),
    [](const auto &i) { return std::string(i.param.name); });

// An MC74xx of `model` with selection switch `enable` and the given SIM A masks in the record; the
// store holds other LTE selections, which this family does not read here.
std::function<void(cellular_info_t &, Store &)> mc74(const char *model, uint32_t enable, uint32_t wcdma,
                                                     uint32_t lte, uint32_t lte33) {
  return [=](cellular_info_t &i, Store &s) {
    set_text(i.model_name, model);
    i.band_select_simA.enable = enable;
    i.band_select_simA.wcdma = wcdma;
    i.band_select_simA.lte_1_32 = lte;
    i.band_select_simA.lte_33_64 = lte33;
    s.set(kLteA, 0xFFFF);
    s.set(kLte33A, 0xFF);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Sierra, BandMode,
    ::testing::Values(
        // WCDMA bands 1-5 and 8, LTE bands 3 and 12 (row 11 = bit 11) and band 41 (bit 40).
        ModeCase{"mc7455",
                 "1199:9071",
                 "modem_mc74xx",
                 0x1199,
                 0x9071,
                 "",
                 mc74("MC7455", 1, 0x9F, 0x804, 0x100),
                 0,
                 {"AT!BAND=13,\"user_defined\",2000007c00000,10000000804"},
                 {"MC7455/MC7430 set band"}},
        ModeCase{"mc7430",
                 "1199:9071",
                 "modem_mc74xx",
                 0x1199,
                 0x9071,
                 "",
                 mc74("MC7430", 1, 0x401B1, 0x081600D5, 0x1E0),
                 0,
                 {"AT!BAND=13,\"user_defined\",100600000c400000,1e0081600d5"},
                 {}},
        ModeCase{"mc74xx_enable_0",
                 "1199:9071",
                 "modem_mc74xx",
                 0x1199,
                 0x9071,
                 "",
                 mc74("MC7455", 0, 0x9F, 0x804, 0x100),
                 0,
                 {"AT!BAND=0"},
                 {"MC7455/MC7430 set band"}},
        ModeCase{"mc74xx_other_model",
                 "1199:9071",
                 "modem_mc74xx",
                 0x1199,
                 0x9071,
                 "",
                 mc74("MC7354", 1, 0x9F, 0x804, 0x100),
                 0,
                 {"AT!BAND=13,\"user_defined\",0,0"},
                 {}},
        ModeCase{"mc74xx_unsupported_card_status",
                 "1199:9071",
                 "modem_mc74xx",
                 0x1199,
                 0x9071,
                 "",
                 [](cellular_info_t &i, Store &) {
                   set_text(i.model_name, "MC7455");
                   i.dualsim_enable = 1;
                   i.dualsim_card_status = 3;
                 },
                 -1,
                 {},
                 {"unsupport dualsim_card_status 3 error!!"}},
        // In single-SIM use the card status does not matter.
        ModeCase{"mc74xx_single_sim_any_status",
                 "1199:9071",
                 "modem_mc74xx",
                 0x1199,
                 0x9071,
                 "",
                 [](cellular_info_t &i, Store &) {
                   set_text(i.model_name, "MC7455");
                   i.dualsim_card_status = 7;
                   i.band_select_simA.enable = 0;
                 },
                 0,
                 {"AT!BAND=0"},
                 {}},
        ModeCase{"mc74xx_other_identity",
                 "1199:9071",
                 "modem_mc74xx",
                 0x1199,
                 0x9091,
                 "",
                 mc74("MC7455", 1, 0x9F, 0x804, 0x100),
                 0,
                 {},
                 {"Not support Band Selection!!!"}},
        ModeCase{"em7565",
                 "1199:9091",
                 "modem_em7565",
                 0x1199,
                 0x9091,
                 "",
                 mc74("EM7565", 1, 0x9F, 0x804, 0x100),
                 0,
                 {"AT!BAND=0"},
                 {"EM7565 set band"}},
        ModeCase{"em7565_other_identity",
                 "1199:9091",
                 "modem_em7565",
                 0x1199,
                 0x9071,
                 "",
                 mc74("EM7565", 1, 0, 0, 0),
                 0,
                 {},
                 {"Not support Band Selection!!!"}}),
    [](const auto &i) { return std::string(i.param.name); });

// The capability goes into the plug-in's own record; the EC2x takes the model from the record it is
// given, the others from their own.
TEST(BandCapability, Ec2xReadsTheGivenRecordAndWritesItsOwn) {
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125};
  auto *capability = rig.fn<void(cellular_info_t *, usb_device *)>("GetBandCapabilityToOperator");
  cellular_info_t &own = rig.info();
  own.band_capability[0] = 0x1234;  // column 1 is not written
  set_text(own.model_name, "EC25");
  auto given = std::make_unique<cellular_info_t>();
  set_text(given->model_name, "SIMCOM_SIM8200EA-M2");
  capability(given.get(), rig.device());
  const uint32_t want[9] = {0x1234, 0x9F, 0, 0xBB0F38DF, 0x42, 0x87E2, 0x090808D7, 0x180, 0x7042};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(own.band_capability[i], want[i]) << i;
    EXPECT_EQ(given->band_capability[i], 0u) << i;
  }
  EXPECT_TRUE(rig.sim().commands().empty());
}

TEST(BandCapability, Mc74xxByIdentityAndOwnModel) {
  Rig rig{"1199:9071", "modem_mc74xx", 0x1199, 0x9071};
  auto *capability = rig.fn<void(usb_device *)>("GetBandCapabilityToOperator");
  cellular_info_t &own = rig.info();
  for (uint32_t &v : own.band_capability) v = 0xEE;
  set_text(own.model_name, "MC7430");
  capability(rig.device());
  const uint32_t want[9] = {0, 0x401B1, 0x80, 0x081600D5, 0, 0x1E0, 0xEE, 0xEE, 0xEE};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(own.band_capability[i], want[i]) << i;
  EXPECT_TRUE(rig.sim().commands().empty());
}

// The preferred-mode choices each family offers; other entries keep their value. (The EM7565 has none
// of its own and exports no such function: the host's marks them.)
TEST(PreferModeShow, EntriesPerFamily) {
  struct Case {
    const char *family;
    const char *hw;
    uint32_t want[5];
  };
  const Case cases[] = {
      {"modem_ec2x", "", {1, 1, 1, 1, 1}},
      {"modem_ep06", "E", {1, 1, 7, 1, 7}},
      {"modem_ep06", "A", {7, 7, 7, 7, 7}},
      {"modem_mc74xx", "", {1, 1, 7, 1, 7}},
  };
  for (const Case &c : cases) {
    plugin_test::Plugin p{c.family};
    auto record = std::make_unique<cellular_info_t>();
    for (uint32_t &v : record->prefer_mode_show) v = 7;
    set_text(record->hw_version, c.hw);
    EXPECT_EQ(p.fn<int(cellular_info_t *)>("set_prefer_mode_ui_show")(record.get()), 0);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(record->prefer_mode_show[i], c.want[i]) << c.family << " " << c.hw << " " << i;
  }
}

}  // namespace
