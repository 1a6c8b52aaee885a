// modemstatus on par with `mmcli -m 0`, each case in a fresh box: simulated modems of the four families
// in their states, brought up and polled once by the host, then shown by modemstatus as text and JSON.
// The expected values are the scenario files' own (their answers and the comments that explain them).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "routerbox/modemsim.h"
#include "testsupport/process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::Ran;

Ran program(const std::string &name, const std::vector<std::string> &args) {
  std::vector<std::string> argv{std::string(CELLROUTER_BIN_DIR) + "/" + name};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run_to_end(argv, "ROUTERBOX", "1");
}

struct Modem {
  const char *profile, *scenario;
};

struct Case {
  const char *what;
  std::vector<Modem> modems;
  std::vector<std::string> shown;      // lines of the text output
  std::vector<std::string> not_shown;  // rows of another technology, values it must not claim
  std::vector<std::string> json;       // pieces of the JSON document
};

TEST(ModemStatusInABox, FamiliesAndStatesAsTheHostPublishedThem) {
  const Case cases[] = {
      {"EP06-E on LTE band 7 with band 20 aggregated (Orange F, 208 01)",
       {{"2C7C:0306", "EP06-E_lte.scn"}},
       {"model: EP06", "technology: LTE", "band: Band 7", "MCC-MNC: 208-01",
        "TAC: 27681",        // 6C21
        "cell ID: 51574018",  // 312F502
        "EARFCN: 2900", "CA: on: Band 7 + Band 20 (secondary RSRP -96 dBm)", "RSSI: -71 dBm", "RSRP: -101 dBm",
        "RSRQ: -10 dB", "SINR: 12 dB", "connection: attached"},
       {"RSCP", "Ec/Io", "LAC:", "(modem 0 of"},
       {"\"rsrp_dbm\": -101", "\"rsrq_db\": -10", "\"sinr_db\": 12", "\"rscp_dbm\": null", "\"earfcn\": 2900",
        "\"signal\": {\"rssi_dbm\": -71, \"quality_percent\": "}},
      {"EC25-E on WCDMA (Vodafone.de, 262 02)",
       {{"2C7C:0125", "EC25-E_wcdma.scn"}},
       {"technology: WCDMA", "MCC-MNC: 262-02", "RSSI: -89 dBm", "RSCP: -96 dBm", "Ec/Io: -7 dB"},
       {"RSRP", "RSRQ", "SINR", "TAC:", "EARFCN", "CA:"},
       {"\"rscp_dbm\": -96", "\"ecio_db\": -7", "\"rsrp_dbm\": null", "\"tac\": null"}},
      {"MC7455 without a SIM: nothing of a network, every unknown value \"--\"",
       {{"1199:9071", "MC7455_nosim.scn"}},
       {"model: MC7455", "state: no SIM", "operator: --", "technology: --", "band: --", "MCC-MNC: --",
        "cell ID: --", "RSSI: --", "quality: --"},
       {"UNKNOWN", "RSRP: -", "CA: on"},
       {"\"state\": \"no SIM\"", "\"operator\": null", "\"band\": null", "\"cell_id\": null",
        "\"rssi_dbm\": null"}},
      {"two modems: an EM7565 served, an EC25-E beside it named, not hidden",
       {{"1199:9091", "EM7565_lte.scn"}, {"2C7C:0125", "EC25-E_lte.scn"}},
       {"model: EM7565", "operator: Vodafone UK", "RSSI: -67 dBm", "RSRQ: -9 dB", "SINR: 15 dB",
        "(modem 0 of 2: modemstatus --list)"},
       {"model: EC25"},
       {"\"model\": \"EM7565\""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<routerbox::ModemSim>> sims;
    for (const Modem &m : c.modems)
      sims.push_back(std::make_unique<routerbox::ModemSim>(m.profile, std::string(CELLROUTER_SCENARIOS) + "/" +
                                                                          m.scenario));
    ASSERT_EQ(std::system("kvstore set 0x001E4000 uint 0 && kvstore set 0x801E7560 uint 1"), 0);
    const Ran host = program("wwanhostd", {"--once"});
    ASSERT_EQ(host.status, 0) << host.err;
    if (c.modems.size() > 1) {
      EXPECT_THAT(host.err, HasSubstr("2 supported modems: serving 1-1, not 1-2 (modemstatus --list)"));
    }
    const Ran text = program("modemstatus", {});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const std::string &line : c.shown) EXPECT_THAT(text.out, HasSubstr(line + "\n")) << text.out;
    for (const std::string &no : c.not_shown) EXPECT_THAT(text.out, Not(HasSubstr(no))) << text.out;
    const Ran json = program("modemstatus", {"--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    for (const std::string &piece : c.json) EXPECT_THAT(json.out, HasSubstr(piece)) << json.out;
    // The shape scripts read stays: the first fields of each object lead it, in their old order.
    EXPECT_THAT(json.out, HasSubstr("{\"modem\": {\"hardware\": {\"manufacturer\": "));
    EXPECT_THAT(json.out, HasSubstr("\"network\": {\"operator\": "));

    const Ran list = program("modemstatus", {"--list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, HasSubstr("0  1-1 "));
    if (c.modems.size() > 1) {
      EXPECT_THAT(list.out, HasSubstr("1  1-2      2C7C:0125  modem_ec2x    not served"));
      const Ran second = program("modemstatus", {"--modem", "1"});
      EXPECT_EQ(second.status, 1);
      EXPECT_THAT(second.err, HasSubstr("modem 1 (1-2, 2C7C:0125, modem_ec2x) is not served"));
      EXPECT_EQ(program("modemstatus", {"--modem", "0"}).out, text.out);
    } else {
      EXPECT_THAT(list.out, Not(HasSubstr("1  1-2")));
      EXPECT_EQ(program("modemstatus", {"--modem", "1"}).status, 1);
    }
    // Each case starts from a store of its own.
    ASSERT_EQ(std::system("rm -rf /var/lib/kvstore/* /tmp/cellular_info_file /tmp/qmi_response"), 0);
  }
  EXPECT_EQ(program("modemstatus", {"--modem", "x"}).status, 2);
}

}  // namespace
