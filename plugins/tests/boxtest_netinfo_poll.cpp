// The poll of the four plug-ins (get_ser_info, slot 18) against simulated modems: the AT commands each
// family sends, in their order, and what the answers leave in the host's record. The scenarios
// (data/netinfo_*.scn) set the simulator's network (operator, PLMN, technology, signal, LAC/TAC) and the
// family's own answers; the expected values are those answers read by hand the way each family reads
// them. The host's record starts from an earlier poll's state, so fields a poll must not touch are seen
// to keep their values.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ident_rig.h"
#include "netinfo_fixture.h"

namespace {

using namespace ident_test;
using Query = int(cellular_info_t *, usb_device *, int);

std::string data(const char *name) { return std::string(PLUGIN_TEST_DATA) + "/" + name; }

// The tests of this program share one box: each starts with an empty capture log, so no answer of an
// earlier test's modem can stand for one of its own.
class NetinfoBox : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove_all(ATCMD_LOG_DIR, ec);
  }
};

// The host's record as an earlier poll left it.
std::unique_ptr<cellular_info_t> host_record(const char *model) {
  auto r = earlier_poll_record();
  std::snprintf(r->model_name, sizeof r->model_name, "%s", model);
  return r;
}

// Every field of the poll.
struct Fields {
  uint32_t service_type;
  std::string service_name, operator_name;
  uint32_t creg, ps_reg, csq, percent, rssi, temperature;
  std::string band;
  uint32_t cell_id;
  std::string cell_text;
  uint32_t channel, tac, lac;
  std::string rsrp;
  uint32_t rsrq, sinr;
  std::string rscp;
  uint32_t ecio, mcc, mnc, attached;
  std::string smsc, scc_band;
  uint32_t scc_rssi, scc_rsrp, scc_rsrq, scc_sinr, scc_active;
};

void expect_fields(const cellular_info_t &r, const Fields &f) {
  EXPECT_EQ(r.service_type, f.service_type);
  EXPECT_EQ(r.service_type_copy, f.service_type);
  EXPECT_STREQ(r.service_name, f.service_name.c_str());
  EXPECT_STREQ(r.operator_name, f.operator_name.c_str());
  EXPECT_EQ(r.creg_stat, f.creg);
  EXPECT_EQ(r.ps_reg_stat, f.ps_reg);
  EXPECT_EQ(r.csq, f.csq);
  EXPECT_EQ(r.signal_percent, f.percent);
  EXPECT_EQ(r.rssi_dbm, f.rssi);
  EXPECT_EQ(r.temperature, f.temperature);
  EXPECT_STREQ(r.band_name, f.band.c_str());
  EXPECT_EQ(r.cell_id, f.cell_id);
  EXPECT_STREQ(r.cell_id_text, f.cell_text.c_str());
  EXPECT_EQ(r.channel, f.channel);
  EXPECT_EQ(r.tac, f.tac);
  EXPECT_EQ(r.lac, f.lac);
  EXPECT_STREQ(r.rsrp, f.rsrp.c_str());
  EXPECT_EQ(r.rsrq, f.rsrq);
  EXPECT_EQ(r.sinr, f.sinr);
  EXPECT_STREQ(r.rscp, f.rscp.c_str());
  EXPECT_EQ(r.ecio, f.ecio);
  EXPECT_EQ(r.mcc, f.mcc);
  EXPECT_EQ(r.mnc, f.mnc);
  EXPECT_EQ(r.ps_attached, f.attached);
  EXPECT_STREQ(r.smsc, f.smsc.c_str());
  EXPECT_STREQ(r.scc_band, f.scc_band.c_str());
  EXPECT_EQ(r.scc_rssi, f.scc_rssi);
  EXPECT_EQ(r.scc_rsrp, f.scc_rsrp);
  EXPECT_EQ(r.scc_rsrq, f.scc_rsrq);
  EXPECT_EQ(r.scc_sinr, f.scc_sinr);
  EXPECT_EQ(r.scc_active, f.scc_active);
}

struct PollCase {
  const char *name;
  const char *profile;
  const char *family;
  uint16_t vid, pid;
  const char *scenario;
  const char *model;
  std::vector<std::string> commands;
  Fields want;
};
void PrintTo(const PollCase &c, std::ostream *os) { *os << c.name; }

class NetinfoPoll : public NetinfoBox, public ::testing::WithParamInterface<PollCase> {};

TEST_P(NetinfoPoll, CommandsInOrderAndTheRecordTheyImply) {
  const PollCase &c = GetParam();
  Rig rig{c.profile, c.family, c.vid, c.pid, data(c.scenario)};
  // The identity queries read the SIM's IMSI into the plug-in's own record earlier.
  std::snprintf(rig.info().imsi, sizeof rig.info().imsi, "%s", "466920123456789");
  auto record = host_record(c.model);
  EXPECT_EQ(rig.fn<Query>("get_ser_info")(record.get(), rig.device(), 3), 0);
  EXPECT_EQ(rig.sim().commands(), c.commands);
  expect_fields(*record, c.want);
}

const char *kSmsc = "+886932400821";

INSTANTIATE_TEST_SUITE_P(
    Families, NetinfoPoll,
    ::testing::Values(
        // EC25 on LTE: location form of CREG and CEREG (TAC 2B5C), the Qualcomm RSRP/RSRQ, band 3; MCC and
        // MNC from the plug-in's IMSI. Cell, channel, LAC, SINR, RSCP and the carrier fields stay.
        PollCase{"ec25_lte",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "netinfo_ec25_lte.scn",
                 "EC25",
                 {"AT+COPS?", "AT+CREG=2", "AT+CREG?", "AT+CEREG=2", "AT+CEREG?", "AT+CSQ", "AT$QCRSRP?",
                  "AT$QCRSRQ?", "AT^ABAND?", "AT^TEMP?", "AT+CGATT?", "AT+CSCA?"},
                 {7,   "LTE",      "Operator", 1,      1,         31,        100, 51, 35,   "Band 3",
                  99,  "old-cell", 99,         0x2B5C, 99,        "-098.30", 10,  44, "-2", 44,
                  466, 92,         1,          kSmsc,  "old-scc", 11,        11,  11, 11,   11}},
        // EC25 on WCDMA: CGREG in its location form (LAC 2F1A), RSCP and Ec/Io, band 1 "WCDMA2100".
        PollCase{"ec25_wcdma",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "netinfo_ec25_wcdma.scn",
                 "EC25",
                 {"AT+COPS?", "AT+CREG=2", "AT+CREG?", "AT+CGREG=2", "AT+CGREG?", "AT+CSQ", "AT$QCSQ",
                  "AT^ABAND?", "AT^TEMP?", "AT+CGATT?", "AT+CSCA?"},
                 {2,   "WCDMA",    "Operator", 1,     1,         20,   64, 73, 41,    "WCDMA2100",
                  99,  "old-cell", 99,         99,    0x2F1A,    "-1", 44, 44, "-82", 6,
                  466, 92,         1,          kSmsc, "old-scc", 11,   11, 11, 11,    11}},
        // SIM8200 on LTE: its CEREG is read as it is (no location form), so the TAC stays.
        PollCase{"sim8200_lte",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "netinfo_ec25_lte.scn",
                 "SIMCOM_SIM8200",
                 {"AT+COPS?", "AT+CREG=2", "AT+CREG?", "AT+CEREG?", "AT+CSQ", "AT$QCRSRP?", "AT$QCRSRQ?",
                  "AT^ABAND?", "AT^TEMP?", "AT+CGATT?", "AT+CSCA?"},
                 {7,   "LTE",      "Operator", 1,     1,         31,        100, 51, 35,   "Band 3",
                  99,  "old-cell", 99,         99,    99,        "-098.30", 10,  44, "-2", 44,
                  466, 92,         1,          kSmsc, "old-scc", 11,        11,  11, 11,   11}},
        // SIM8200 on 5G standalone: "NG-RAN", the EPS state read as it is, the band named with the NR table.
        PollCase{"sim8200_nr",
                 "2C7C:0125",
                 "modem_ec2x",
                 0x2C7C,
                 0x0125,
                 "netinfo_sim8200_nr.scn",
                 "SIMCOM_SIM8200",
                 {"AT+COPS?", "AT+CREG=2", "AT+CREG?", "AT+CEREG?", "AT+CSQ", "AT$QCRSRP?", "AT$QCRSRQ?",
                  "AT^ABAND?", "AT^TEMP?", "AT+CGATT?", "AT+CSCA?"},
                 {12,  "NG-RAN",   "Operator", 1,     1,         27,        87, 59, 44,   "Band n78",
                  99,  "old-cell", 99,         99,    99,        "-087.50", 11, 44, "-2", 44,
                  466, 92,         1,          kSmsc, "old-scc", 11,        11, 11, 11,   11}},
        // EC25 without a network: the operator fields cleared, no packet query (technology 0), zero
        // signal, no band ("N/A"), detached.
        PollCase{
            "ec25_no_network",
            "2C7C:0125",
            "modem_ec2x",
            0x2C7C,
            0x0125,
            "netinfo_ec25_nonet.scn",
            "EC25",
            {"AT+COPS?", "AT+CREG=2", "AT+CREG?", "AT+CSQ", "AT^ABAND?", "AT^TEMP?", "AT+CGATT?", "AT+CSCA?"},
            {0,    "", "", 0,    0,  0,   0,  0, 30,    "N/A",     99, "old-cell", 99, 99, 99,
             "-1", 44, 44, "-2", 44, 466, 92, 0, kSmsc, "old-scc", 11, 11,         11, 11, 11}},
        // EP06 on LTE: the serving cell from AT+QENG, the secondary carrier on band 7.
        PollCase{"ep06_lte",
                 "2C7C:0306",
                 "modem_ep06",
                 0x2C7C,
                 0x0306,
                 "netinfo_ep06_lte.scn",
                 "EP06",
                 {"AT+COPS?", "AT+CREG?", "AT+CGREG?", "AT+CSQ", "AT+QTEMP", "AT+QENG=\"servingcell\"",
                  "AT+CGATT?", "AT+CSCA?", "AT+QCAINFO?"},
                 {7,         "LTE",     "Operator", 1,      1,        24,    77, 65, 36, "Band 3",
                  0x123ABCD, "123ABCD", 1275,       0x2B5C, 0,        "-95", 10, 12, "", 0,
                  466,       92,        1,          kSmsc,  "Band 7", 70,    98, 12, 8,  1}},
        // EP06 on WCDMA: the band from the UARFCN (10713 lies in band 1); the carrier fields cleared without
        // asking the module.
        PollCase{"ep06_wcdma",
                 "2C7C:0306",
                 "modem_ep06",
                 0x2C7C,
                 0x0306,
                 "netinfo_ep06_wcdma.scn",
                 "EP06",
                 {"AT+COPS?", "AT+CREG?", "AT+CGREG?", "AT+CSQ", "AT+QTEMP", "AT+QENG=\"servingcell\"",
                  "AT+CGATT?", "AT+CSCA?"},
                 {2,        "WCDMA",  "Operator", 1,     1,      20, 64, 73, 39,    "WCDMA2100",
                  0x8B3C21, "8B3C21", 10713,      0,     0x2F1A, "", 0,  0,  "-82", 6,
                  466,      97,       1,          kSmsc, "",     0,  0,  0,  0,     0}},
        // EP06 on GSM: the PCS band indicator names the band whatever the ARFCN.
        PollCase{"ep06_gsm_pcs",
                 "2C7C:0306",
                 "modem_ep06",
                 0x2C7C,
                 0x0306,
                 "netinfo_ep06_gsm.scn",
                 "EP06",
                 {"AT+COPS?", "AT+CREG?", "AT+CGREG?", "AT+CSQ", "AT+QTEMP", "AT+QENG=\"servingcell\"",
                  "AT+CGATT?", "AT+CSCA?"},
                 {0,  "GSM", "Operator", 1,  1, 15,  48, 83, 33,    "PCS-1900", 0x3D4E, "3D4E", 50, 0, 0x1B2C,
                  "", 0,     0,          "", 0, 466, 92, 1,  kSmsc, "",         0,      0,      0,  0, 0}},
        // MC7455 on LTE: the status report (temperature included), then MCC/MNC from the numeric operator,
        // after the report had set them to 0.
        PollCase{"mc7455_lte",
                 "1199:9071",
                 "modem_mc74xx",
                 0x1199,
                 0x9071,
                 "netinfo_mc7455_lte.scn",
                 "MC7455",
                 {"AT+COPS?", "AT+CREG?", "AT+CGREG?", "AT+CSQ", "AT!GSTATUS?", "AT+COPS=3,2", "AT+cops?",
                  "AT+COPS=3,0", "AT+CGATT?", "AT+CSCA?"},
                 {7,        "LTE",      "Operator", 1,     1,         31,    100, 51, 38, "Band 3",
                  19114957, "0123abcd", 0,          11100, 0,         "-95", 10,  12, "", 0,
                  466,      92,         1,          kSmsc, "old-scc", 11,    11,  11, 11, 11}},
        // EM7565 on LTE band 66, which the LTE table does not name; its own RSRP label.
        PollCase{"em7565_b66",
                 "1199:9091",
                 "modem_em7565",
                 0x1199,
                 0x9091,
                 "netinfo_em7565_b66.scn",
                 "EM7565",
                 {"AT+COPS?", "AT+CREG?", "AT+CGREG?", "AT+CSQ", "AT!GSTATUS?", "AT+COPS=3,2", "AT+cops?",
                  "AT+COPS=3,0", "AT+CGATT?", "AT+CSCA?"},
                 {7,    "LTE", "Operator", 1, 1,  24, 77, 65,  35,  "UNKNOWN", 27440068,       "01a2b3c4", 0,
                  1265, 0,     "-88",      9, 10, "", 0,  310, 260, 1,         "+12063130004", "old-scc",  11,
                  11,   11,    11,         11}},
        // A Sierra module without a network keeps the operator fields of the last poll, so the unknown
        // signal (99) still reads as 85 dBm; the report gives the temperature only; MCC/MNC 0.
        PollCase{"mc7455_no_network",
                 "1199:9071",
                 "modem_mc74xx",
                 0x1199,
                 0x9071,
                 "netinfo_sierra_nonet.scn",
                 "MC7455",
                 {"AT+COPS?", "AT+CREG?", "AT+CGREG?", "AT+CSQ", "AT!GSTATUS?", "AT+COPS=3,2", "AT+cops?",
                  "AT+COPS=3,0", "AT+CGATT?", "AT+CSCA?"},
                 {77,         "old-tech", "Old Operator",
                  0,          0,          0,
                  0,          85,         37,
                  "old-band", 99,         "old-cell",
                  99,         99,         99,
                  "-1",       44,         44,
                  "-2",       44,         0,
                  0,          0,          kSmsc,
                  "old-scc",  11,         11,
                  11,         11,         11}}),
    [](const auto &i) { return std::string(i.param.name); });

// ---- single queries ------------------------------------------------------------------------------------

class NetinfoQuery : public NetinfoBox {};

TEST_F(NetinfoQuery, Ec25WcdmaLocationIsLogged) {
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, data("netinfo_ec25_wcdma.scn")};
  auto record = host_record("EC25");
  record->service_type = 2;
  EXPECT_EQ(rig.fn<Query>("get_creg_info")(record.get(), rig.device(), 3), 0);
  EXPECT_EQ(rig.sim().commands(),
            (std::vector<std::string>{"AT+CREG=2", "AT+CREG?", "AT+CGREG=2", "AT+CGREG?"}));
  EXPECT_EQ(record->lac, 0x2F1Au);
  EXPECT_NE(syslog_text().find("get_cgreg_info  lac =12058!!"), std::string::npos);
}

// On LTE with NR dual connectivity (technology 13) an EC2x asks the EPS registration in its location
// form, as on LTE: the packet state and the TAC come from it.
TEST_F(NetinfoQuery, Ec25OnLteWithNrAsksTheEpsRegistration) {
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, data("netinfo_ec25_lte.scn")};
  auto record = host_record("EC25");
  record->service_type = 13;
  record->ps_reg_stat = 99;
  EXPECT_EQ(rig.fn<Query>("get_creg_info")(record.get(), rig.device(), 3), 0);
  EXPECT_EQ(rig.sim().commands(),
            (std::vector<std::string>{"AT+CREG=2", "AT+CREG?", "AT+CEREG=2", "AT+CEREG?"}));
  EXPECT_EQ(record->ps_reg_stat, 1u);
  EXPECT_EQ(record->tac, 0x2B5Cu);
}

TEST_F(NetinfoQuery, Ec25CeregAlone) {
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, data("netinfo_ec25_lte.scn")};
  auto record = host_record("EC25");
  EXPECT_EQ(rig.fn<Query>("get_cereg_info")(record.get(), rig.device(), 3), 0);
  EXPECT_EQ(rig.sim().commands(), (std::vector<std::string>{"AT+CEREG?"}));
  EXPECT_EQ(record->ps_reg_stat, 1u);
  EXPECT_EQ(record->tac, 99u);
}

TEST_F(NetinfoQuery, Ec25HomeNetworkNeedsNoCommand) {
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, data("netinfo_ec25_lte.scn")};
  std::snprintf(rig.info().imsi, sizeof rig.info().imsi, "%s", "310260000000001");
  auto record = host_record("EC25");
  EXPECT_EQ(rig.fn<Query>("get_mcc_mnc")(record.get(), rig.device(), 3), 0);
  EXPECT_TRUE(rig.sim().commands().empty());
  EXPECT_EQ(record->mcc, 310u);
  EXPECT_EQ(record->mnc, 26u);
}

TEST_F(NetinfoQuery, Ep06SecondaryCarrierOnWcdmaIsClearedWithoutACommand) {
  Rig rig{"2C7C:0306", "modem_ep06", 0x2C7C, 0x0306, data("netinfo_ep06_wcdma.scn")};
  auto record = host_record("EP06");
  record->service_type = 2;
  EXPECT_EQ(rig.fn<Query>("get_scc_info")(record.get(), rig.device(), 3), 0);
  EXPECT_TRUE(rig.sim().commands().empty());
  EXPECT_STREQ(record->scc_band, "");
  EXPECT_EQ(record->scc_rssi, 0u);
  EXPECT_EQ(record->scc_rsrp, 0u);
  EXPECT_EQ(record->scc_rsrq, 0u);
  EXPECT_EQ(record->scc_sinr, 0u);
  EXPECT_EQ(record->scc_active, 0u);
}

TEST_F(NetinfoQuery, SierraTemperatureInWholeDegrees) {
  // The default answer of the Sierra modules: 385 tenths.
  Rig rig{"1199:9071", "modem_mc74xx", 0x1199, 0x9071};
  auto record = host_record("MC7455");
  EXPECT_EQ(rig.fn<Query>("get_temperature_info")(record.get(), rig.device(), 3), 0);
  EXPECT_EQ(rig.sim().commands(), (std::vector<std::string>{"AT+ZCHIPTEMP?"}));
  EXPECT_EQ(record->temperature, 38u);
}

TEST_F(NetinfoQuery, SilentModuleLeavesTheServingCell) {
  Rig rig{"2C7C:0306", "modem_ep06", 0x2C7C, 0x0306, data("netinfo_silent.scn")};
  auto record = host_record("EP06");
  const auto before = *record;
  EXPECT_EQ(rig.fn<Query>("get_sinr_band_info")(record.get(), rig.device(), 1), 0);
  EXPECT_EQ(rig.sim().commands(), (std::vector<std::string>{"AT+QENG=\"servingcell\""}));
  EXPECT_EQ(std::memcmp(record.get(), &before, sizeof before), 0);
}

// The status report always gets 5 seconds, whatever the caller's wait.
TEST_F(NetinfoQuery, SierraStatusReportWaitsFiveSeconds) {
  Rig rig{"1199:9091", "modem_em7565", 0x1199, 0x9091, data("netinfo_silent.scn")};
  auto record = host_record("EM7565");
  record->service_type_copy = 7;
  const auto before = *record;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rig.fn<Query>("get_sinr_band_info")(record.get(), rig.device(), 1), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(4500));
  EXPECT_LT(took, std::chrono::milliseconds(8000));
  EXPECT_EQ(rig.sim().commands(), (std::vector<std::string>{"AT!GSTATUS?"}));
  EXPECT_EQ(std::memcmp(record.get(), &before, sizeof before), 0);
}

}  // namespace
