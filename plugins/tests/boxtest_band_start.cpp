// The band steps of the modem start against simulated modems: the capability masks and preferred-mode
// choices the start-up publishes with its group (read back from the store), and the band command each
// family sends at start-up (none for the EC2x, whose bands follow the preferred-mode requests).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvstore.h"
#include "modemkit/cellular_info.h"
#include "plugin_loader.h"
#include "routerbox/box.h"
#include "routerbox/modemsim.h"

namespace {

using plugin_test::Plugin;
using plugin_test::PluginHost;

constexpr unsigned kCapabilityKeys[9] = {0x801E8000, 0x801E8010, 0x801E8020, 0x801E8030, 0x801E9580,
                                         0x801E8040, 0x801EA450, 0x801EA460, 0x801EA470};
constexpr unsigned kShowKeys[5] = {0x801E8720, 0x801E8760, 0x801E8740, 0x801E8780, 0x801E87A0};
constexpr unsigned kEnableA = 0x001E7020;
constexpr long kMissing = -1;

long stored(unsigned key) {
  const int h = open_csman(nullptr, 0);
  if (h < 0) return kMissing;
  unsigned v = 0;
  const long out = read_csman_uint(h, key, &v) < 0 ? kMissing : static_cast<long>(v);
  close_csman(h);
  return out;
}

void store(unsigned key, int v) {
  const int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  write_csman_int(h, key, v);
  close_csman(h);
}

struct StartCase {
  const char *name;
  const char *plugin;
  const char *profile;
  uint32_t capability[9];  // as published (entries the family does not write stay 0)
  uint32_t show[5];
  std::vector<std::string> band_commands;  // the band commands of the start-up, in order
  bool own_choices = true;                 // the plug-in marks the preferred-mode choices itself
};
void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

class BandStart : public ::testing::TestWithParam<StartCase> {};

bool is_band_command(const std::string &c) {
  return c.rfind("AT+QCFG=\"band\"", 0) == 0 || c.rfind("AT!BAND", 0) == 0;
}

TEST_P(BandStart, PublishesCapabilityAndChoices) {
  const StartCase &c = GetParam();
  routerbox::ModemSim sim{c.profile};
  Plugin p{c.plugin};
  if (p.sym("set_prefer_mode_ui_show") == nullptr &&
      dlsym(RTLD_DEFAULT, "set_prefer_mode_ui_show") == nullptr)
    GTEST_SKIP() << "host library without set_prefer_mode_ui_show";
  PluginHost host{p, sim.device()};
  ASSERT_TRUE(host.reading());
  store(kEnableA, 1);
  // The host may have put band choices into the plug-in's record: LTE bands 3 and 12 for SIM A.
  p.obj<cellular_info_t>("cellular_info")->band_select_simA.lte_1_32 = 0x804;
  sim.clear_commands();

  EXPECT_EQ(p.fn<int(usb_device *)>("init_modem_start")(host.device()), 1);

  for (int i = 0; i < 9; ++i) EXPECT_EQ(stored(kCapabilityKeys[i]), c.capability[i]) << "column " << i + 1;
  if (c.own_choices) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stored(kShowKeys[i]), c.show[i]) << "choice " << i;
  }
  std::vector<std::string> band;
  for (const std::string &cmd : sim.commands())
    if (is_band_command(cmd)) band.push_back(cmd);
  EXPECT_EQ(band, c.band_commands);
}

INSTANTIATE_TEST_SUITE_P(
    Families, BandStart,
    ::testing::Values(
        // The simulated EC25 answers "EC25" (not a SIM8200).
        StartCase{"ec2x",
                  "modem_ec2x",
                  "2C7C:0125",
                  {0, 0x9F, 0, 0xBB0F38DF, 0x42, 0xA3E2, 0x080808D7, 0x100, 0x7042},
                  {1, 1, 1, 1, 1},
                  {}},
        // The simulated EP06 is an EP06-E. The store holds no LTE choice, so the record's stands: band 3
        // (band 12 is not an EP06 band); no WCDMA choice: the default 0x95.
        StartCase{"ep06_e",
                  "modem_ep06",
                  "2C7C:0306",
                  {0, 0x95, 0, 0x880800D5, 0, 0x1A0, 0, 0, 0},
                  {1, 1, 0, 1, 0},
                  {"AT+QCFG=\"band\",8d0,4,0"}},
        // MC7455: the record's SIM A choice as it stands, no WCDMA band chosen.
        StartCase{"mc7455",
                  "modem_mc74xx",
                  "1199:9071",
                  {0, 0x9F, 0, 0x330818DF, 0, 0x100, 0, 0, 0},
                  {1, 1, 0, 1, 0},
                  {"AT!BAND=13,\"user_defined\",0,804"}},
        // EM7565: every band; its choices are the host's to mark (not checked here).
        StartCase{"em7565",
                  "modem_em7565",
                  "1199:9091",
                  {0, 0x401BB, 0, 0xBA0E19DF, 0x2, 0xA700, 0, 0, 0},
                  {0, 0, 0, 0, 0},
                  {"AT!BAND=0"},
                  false}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
