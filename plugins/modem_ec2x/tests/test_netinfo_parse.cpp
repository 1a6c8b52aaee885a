// Quectel EC2x / SIMCom SIM8200: the readers of the answers only this family asks for, on answers as the
// modules give them (the echo of the command, then "\r\n"-framed lines and the final OK), and on answers that
// are empty, cut short or garbled. Every case starts from a record that already holds an earlier state, so a
// field that must keep its value is seen to keep it.
#include <gtest/gtest.h>

#include <string>

#include "ec2x_parse.h"
#include "parse_fixture.h"
#include "temperature_test.h"

namespace parse_test {
const temperature_reader kTemperatureReader = plugin::netinfo::read_tsens;
}  // namespace parse_test

namespace {

using namespace plugin::netinfo;
using namespace parse_test;

TEST(NetinfoRegistrationArea, StateAndHexadecimalArea) {
  struct Case {
    std::string answer;
    const char *prefix;
    bool have_state;
    int state;
    bool have_area;
    uint32_t area;
  };
  const Case cases[] = {
      {at("AT+CEREG?", {"+CEREG: 2,1,\"2B5C\",\"0123ABCD\",7"}), "+CEREG:", true, 1, true, 0x2B5C},
      {at("AT+CGREG?", {"+CGREG: 2,5,\"1a2f\",\"01A2D001\",2,\"01\""}), "+CGREG:", true, 5, true, 0x1A2F},
      {at("AT+CREG?", {"+CREG: 2,1,\"FFFF\",\"0FFFFFFF\",7"}), "+CREG:", true, 1, true, 0xFFFF},
      // Not registered: no location follows.
      {at("AT+CEREG?", {"+CEREG: 2,0"}), "+CEREG:", true, 0, false, 0},
      {at("AT+CEREG?", {"+CEREG: 2,4,\"\",\"\""}), "+CEREG:", true, 4, false, 0},
      {at("AT+CEREG?", {}, "ERROR"), "+CEREG:", false, 0, false, 0},
      {"", "+CGREG:", false, 0, false, 0},
  };
  for (const auto &c : cases) {
    const state_area r = registration_area(c.answer, c.prefix);
    EXPECT_EQ(r.have_state, c.have_state) << c.answer;
    EXPECT_EQ(r.state, c.state) << c.answer;
    EXPECT_EQ(r.have_area, c.have_area) << c.answer;
    EXPECT_EQ(r.area, c.area) << c.answer;
  }
}

// ---- temperature ------------------------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(Netinfo, NetinfoTemperature,
                         ::testing::Values(TempCase{"ec25",
                                                    at("AT^TEMP?", {"TSENS: 35C", "PA: 33C", "XO: 34C"}), 35},
                                           TempCase{"ec25_without_value", at("AT^TEMP?", {}, "ERROR"), 0},
                                           TempCase{"ec25_empty_keeps", "", 88}),
                         [](const auto &i) { return std::string(i.param.name); });

// ---- EC2x: Qualcomm measures, active band, home network ----------------------------------------------

TEST(NetinfoEc2x, WcdmaMeasures) {
  struct Case {
    std::string answer;
    const char *rscp;
    uint32_t ecio;
  };
  const Case cases[] = {
      {at("AT$QCSQ", {"$QCSQ : -95,-10,12,-65,24"}), "-95", 10},
      {at("AT$QCSQ", {"$QCSQ :-80,-6,10,-60,30"}), "-80", 6},
      {at("AT$QCSQ", {"$QCSQ : -106,-17,-3,-90,5"}), "-106", 17},
      // Not the WCDMA form (values without sign) or no measure line: the last values stay.
      {at("AT$QCSQ", {"$QCSQ : 95,10,12,65,24"}), "-2", 44},
      {at("AT$QCSQ", {}, "ERROR"), "-2", 44},
      {"", "-2", 44},
  };
  for (const auto &c : cases) {
    auto r = earlier();
    read_qcsq(*r, c.answer);
    EXPECT_STREQ(r->rscp, c.rscp) << c.answer;
    EXPECT_EQ(r->ecio, c.ecio) << c.answer;
  }
}

TEST(NetinfoEc2x, LteMeasures) {
  struct Case {
    std::string rsrp_answer, rsrq_answer;
    const char *rsrp;
    uint32_t rsrq;
  };
  const Case cases[] = {
      {at("AT$QCRSRP?", {"$QCRSRP: 261,1850,\"-098.30\",262,1850,\"-105.70\""}),
       at("AT$QCRSRQ?", {"$QCRSRQ: 261,1850,\"-10.50\",262,1850,\"-15.20\""}), "-098.30", 10},
      {at("AT$QCRSRP?", {"$QCRSRP: 100,300,\"-85.10\""}), at("AT$QCRSRQ?", {"$QCRSRQ: 100,300,\"-009.80\""}),
       "-85.10", 9},
      // At most 7 characters of the RSRP text.
      {at("AT$QCRSRP?", {"$QCRSRP: 100,300,\"-1234.567\""}), at("AT$QCRSRQ?", {"$QCRSRQ: 100,300,\"-3.0\""}),
       "-1234.5", 3},
      {at("AT$QCRSRP?", {}, "ERROR"), at("AT$QCRSRQ?", {}, "ERROR"), "-1", 44},
      {"", "", "-1", 44},
  };
  for (const auto &c : cases) {
    auto r = earlier();
    read_qcrsrp(*r, c.rsrp_answer);
    read_qcrsrq(*r, c.rsrq_answer);
    EXPECT_STREQ(r->rsrp, c.rsrp) << c.rsrp_answer;
    EXPECT_EQ(r->rsrq, c.rsrq) << c.rsrq_answer;
  }
}

TEST(NetinfoEc2x, ActiveBandNamedWithTheTableOfTheTechnology) {
  const band_table gsm = band_table::gsm, wcdma = band_table::wcdma, lte = band_table::lte,
                   nr = band_table::nr;
  struct Case {
    std::string answer;
    const band_table *table;
    const char *band;
  };
  const Case cases[] = {
      {at("AT^ABAND?", {"Active band: 3"}), &lte, "Band 3"},
      {at("AT^ABAND?", {"^ABAND: Active band: 28"}), &lte, "Band 28"},
      {at("AT^ABAND?", {"Active band: 66"}), &lte, "UNKNOWN"},
      {at("AT^ABAND?", {"Active band: 78"}), &nr, "Band n78"},
      {at("AT^ABAND?", {"Active band: 1"}), &wcdma, "WCDMA2100"},
      {at("AT^ABAND?", {"Active band: 8"}), &wcdma, "WCDMA900"},
      {at("AT^ABAND?", {"Active band: 13"}), &gsm, "DCS-1800"},
      // A technology without a table: any band is unknown.
      {at("AT^ABAND?", {"Active band: 3"}), nullptr, "UNKNOWN"},
      // No band in the answer.
      {at("AT^ABAND?", {}, "ERROR"), &lte, "N/A"},
      {at("AT^ABAND?", {"Active band: none"}), &lte, "N/A"},
      {"", &lte, "old-band"},
  };
  for (const auto &c : cases) {
    auto r = earlier();
    read_aband(*r, c.answer, c.table);
    EXPECT_STREQ(r->band_name, c.band) << c.answer;
  }
}

TEST(NetinfoEc2x, HomeNetworkFromTheImsi) {
  struct Case {
    const char *imsi;
    uint32_t mcc, mnc;
  };
  const Case cases[] = {
      {"310260123456789", 310, 26},
      {"466920123456789", 466, 92},
      {"262011234567890", 262, 1},
      {"", 33, 33},  // no IMSI: the last values stay
      {"46", 46, 33},
  };
  for (const auto &c : cases) {
    auto r = earlier();
    read_imsi_home(*r, c.imsi);
    EXPECT_EQ(r->mcc, c.mcc) << c.imsi;
    EXPECT_EQ(r->mnc, c.mnc) << c.imsi;
  }
}

}  // namespace
