// The registration and signal answer readers on answers as the modules give them (the echo of the
// command, then "\r\n"-framed lines and the final OK), per family, and on answers that are empty, cut
// short or garbled. Every case starts from a record that already holds an earlier state, so a field
// that must keep its value is seen to keep it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ec2x_parse.h"
#include "em7565_parse.h"
#include "ep06_parse.h"
#include "mc74xx_parse.h"
#include "netinfo_fixture.h"
#include "netinfo_parse.h"
#include "sierra_parse.h"

namespace {

using namespace plugin::netinfo;

// An answer as the AT channel hands it over: echo, framed lines, OK.
std::string at(const std::string &cmd, std::initializer_list<std::string> lines, const char *final = "OK") {
  std::string s = cmd + "\r";
  for (const auto &l : lines) s += "\r\n" + l + "\r\n";
  if (final != nullptr) s += std::string("\r\n") + final + "\r\n";
  return s;
}

std::unique_ptr<cellular_info_t> earlier() { return earlier_poll_record(); }

bool same(const cellular_info_t &a, const cellular_info_t &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

constexpr rules kQuectelEc2x{true, true};
constexpr rules kQuectelEp06{true, false};
constexpr rules kSierra{false, false};

// ---- operator and access technology ----------------------------------------------------------------

struct CopsCase {
  const char *name;
  rules family;
  std::string answer;
  bool unchanged;
  uint32_t type;
  const char *service;
  const char *op;
};
void PrintTo(const CopsCase &c, std::ostream *os) { *os << c.name; }

class NetinfoCops : public ::testing::TestWithParam<CopsCase> {};
TEST_P(NetinfoCops, Read) {
  const CopsCase &c = GetParam();
  auto r = earlier();
  const auto before = *r;
  read_cops(*r, c.answer, c.family);
  if (c.unchanged) {
    EXPECT_TRUE(same(*r, before));
    return;
  }
  EXPECT_EQ(r->service_type, c.type);
  EXPECT_EQ(r->service_type_copy, c.type);
  EXPECT_STREQ(r->service_name, c.service);
  EXPECT_STREQ(r->operator_name, c.op);
}
const std::string k98(98, 'o');
const std::string k31(31, 'o');
INSTANTIATE_TEST_SUITE_P(
    Netinfo, NetinfoCops,
    ::testing::Values(
        CopsCase{"lte_ec2x", kQuectelEc2x, at("AT+COPS?", {"+COPS: 0,0,\"Operator\",7"}), false, 7, "LTE",
                 "Operator"},
        CopsCase{"lte_ep06", kQuectelEp06, at("AT+COPS?", {"+COPS: 0,0,\"Operator\",7"}), false, 7, "LTE",
                 "Operator"},
        CopsCase{"lte_sierra", kSierra, at("AT+COPS?", {"+COPS: 0,0,\"Operator\",7"}), false, 7, "LTE",
                 "Operator"},
        CopsCase{"gsm", kSierra, at("AT+COPS?", {"+COPS: 0,0,\"Chunghwa Telecom\",0"}), false, 0, "GSM",
                 "Chunghwa Telecom"},
        CopsCase{"edge_is_gsm_service", kQuectelEp06, at("AT+COPS?", {"+COPS: 0,0,\"Far EasTone\",3"}), false,
                 0, "EDGE", "Far EasTone"},
        CopsCase{"wcdma", kQuectelEc2x, at("AT+COPS?", {"+COPS: 0,0,\"T-Mobile\",2"}), false, 2, "WCDMA",
                 "T-Mobile"},
        CopsCase{"hsdpa", kSierra, at("AT+COPS?", {"+COPS: 0,0,\"T-Mobile\",4"}), false, 2, "HSDPA",
                 "T-Mobile"},
        CopsCase{"hsupa", kSierra, at("AT+COPS?", {"+COPS: 0,0,\"T-Mobile\",5"}), false, 2, "HSUPA",
                 "T-Mobile"},
        CopsCase{"hspa", kQuectelEp06, at("AT+COPS?", {"+COPS: 0,0,\"T-Mobile\",6"}), false, 2, "HSPA",
                 "T-Mobile"},
        CopsCase{"cat_m1", kQuectelEc2x, at("AT+COPS?", {"+COPS: 0,0,\"AT&T\",8"}), false, 8, "Cat M1",
                 "AT&T"},
        CopsCase{"cat_nb1", kSierra, at("AT+COPS?", {"+COPS: 0,0,\"AT&T\",9"}), false, 9, "Cat NB1", "AT&T"},
        CopsCase{"nr_sa_ec2x", kQuectelEc2x, at("AT+COPS?", {"+COPS: 0,0,\"Verizon\",12"}), false, 12,
                 "NG-RAN", "Verizon"},
        CopsCase{"endc_ec2x", kQuectelEc2x, at("AT+COPS?", {"+COPS: 0,0,\"Verizon\",13"}), false, 13,
                 "E-UTRA-NR", "Verizon"},
        // Only the EC2x family names the 5G technologies; the others keep the number without a name.
        CopsCase{"nr_sa_ep06", kQuectelEp06, at("AT+COPS?", {"+COPS: 0,0,\"Verizon\",12"}), false, 12, "",
                 "Verizon"},
        CopsCase{"endc_sierra", kSierra, at("AT+COPS?", {"+COPS: 0,0,\"Verizon\",13"}), false, 13, "",
                 "Verizon"},
        CopsCase{"gsm_compact_unnamed", kSierra, at("AT+COPS?", {"+COPS: 0,0,\"Op\",1"}), false, 1, "", "Op"},
        CopsCase{"blank_before_technology", kSierra, at("AT+COPS?", {"+COPS: 0,0,\"Op\", 7"}), false, 7,
                 "LTE", "Op"},
        // No technology after the name counts as 0.
        CopsCase{"no_technology", kQuectelEc2x, at("AT+COPS?", {"+COPS: 0,0,\"Op\""}), false, 0, "GSM", "Op"},
        // Quotes around nothing: an operator without a name, which the signal query treats as no network.
        CopsCase{"empty_name", kQuectelEp06, at("AT+COPS?", {"+COPS: 0,0,\"\",7"}), false, 7, "LTE", ""},
        CopsCase{"numeric_name", kSierra, at("AT+COPS?", {"+COPS: 0,2,\"46692\",7"}), false, 7, "LTE",
                 "46692"},
        CopsCase{"name_cut_to_field", kSierra,
                 at("AT+COPS?", {"+COPS: 0,0,\"An Operator With A Very Long Name Indeed\",7"}), false, 7,
                 "LTE", "An Operator With A Very Long Na"},
        CopsCase{"name_of_98", kSierra, at("AT+COPS?", {"+COPS: 0,0,\"" + k98 + "\",7"}), false, 7, "LTE",
                 k31.c_str()},
        // A closing quote 100 characters after the opening one is no operator name.
        CopsCase{"name_of_99", kQuectelEc2x, at("AT+COPS?", {"+COPS: 0,0,\"" + k98 + "o\",7"}), true, 0, "",
                 ""},
        CopsCase{"no_closing_quote", kQuectelEc2x, at("AT+COPS?", {"+COPS: 0,0,\"Operator"}), true, 0, "",
                 ""},
        // Mode only, no operator: the Quectel families clear, the Sierra ones keep the last state.
        CopsCase{"mode_only_ec2x", kQuectelEc2x, at("AT+COPS?", {"+COPS: 0"}), false, 0, "", ""},
        CopsCase{"mode_only_ep06", kQuectelEp06, at("AT+COPS?", {"+COPS: 0"}), false, 0, "", ""},
        CopsCase{"mode_only_sierra", kSierra, at("AT+COPS?", {"+COPS: 0"}), true, 0, "", ""},
        CopsCase{"manual_mode_only", kQuectelEc2x, at("AT+COPS?", {"+COPS: 1"}), true, 0, "", ""},
        CopsCase{"error", kQuectelEc2x, at("AT+COPS?", {}, "+CME ERROR: 30"), true, 0, "", ""},
        CopsCase{"empty", kQuectelEc2x, "", true, 0, "", ""}),
    [](const auto &i) { return std::string(i.param.name); });

// ---- signal quality --------------------------------------------------------------------------------

struct CsqCase {
  const char *name;
  std::string answer;
  bool with_operator;
  bool unchanged;
  uint32_t csq, percent, rssi;
};
void PrintTo(const CsqCase &c, std::ostream *os) { *os << c.name; }

class NetinfoCsq : public ::testing::TestWithParam<CsqCase> {};
TEST_P(NetinfoCsq, Read) {
  const CsqCase &c = GetParam();
  auto r = earlier();
  if (!c.with_operator) r->operator_name[0] = '\0';
  const auto before = *r;
  read_csq(*r, c.answer);
  if (c.unchanged) {
    EXPECT_TRUE(same(*r, before));
    return;
  }
  EXPECT_EQ(r->csq, c.csq);
  EXPECT_EQ(r->signal_percent, c.percent);
  EXPECT_EQ(r->rssi_dbm, c.rssi);
}
INSTANTIATE_TEST_SUITE_P(
    Netinfo, NetinfoCsq,
    ::testing::Values(
        // rssi = |2q - 113|, percent = q * 100 / 31 in whole numbers.
        CsqCase{"q20", at("AT+CSQ", {"+CSQ: 20,99"}), true, false, 20, 64, 73},
        CsqCase{"q24", at("AT+CSQ", {"+CSQ: 24,99"}), true, false, 24, 77, 65},
        CsqCase{"q1", at("AT+CSQ", {"+CSQ: 1,0"}), true, false, 1, 3, 111},
        CsqCase{"q0", at("AT+CSQ", {"+CSQ: 0,99"}), true, false, 0, 0, 113},
        CsqCase{"q31", at("AT+CSQ", {"+CSQ: 31,99"}), true, false, 31, 100, 51},
        CsqCase{"unknown_99", at("AT+CSQ", {"+CSQ: 99,99"}), true, false, 0, 0, 85},
        // Above 31 (and not 99): full scale.
        CsqCase{"q40", at("AT+CSQ", {"+CSQ: 40,99"}), true, false, 31, 100, 33},
        CsqCase{"q100", at("AT+CSQ", {"+CSQ: 100,99"}), true, false, 31, 100, 87},
        // A report far out of range still gives |2q - 113| (4000000000 - 113), not an overflow.
        CsqCase{"q2000000000", at("AT+CSQ", {"+CSQ: 2000000000,99"}), true, false, 31, 100, 3999999887u},
        // No operator: zeros whatever the module measures.
        CsqCase{"no_operator_q20", at("AT+CSQ", {"+CSQ: 20,99"}), false, false, 0, 0, 0},
        CsqCase{"no_operator_q99", at("AT+CSQ", {"+CSQ: 99,99"}), false, false, 0, 0, 0},
        CsqCase{"no_operator_unreadable", at("AT+CSQ", {"+CSQ: ,99"}), false, false, 0, 0, 0},
        CsqCase{"error", at("AT+CSQ", {}, "ERROR"), true, true, 0, 0, 0},
        CsqCase{"cme_error_no_operator", at("AT+CSQ", {"+CSQ: 20,99"}, "+CME ERROR: 10"), false, true, 0, 0,
                0},
        CsqCase{"no_csq_line", at("AT+CSQ", {}), false, true, 0, 0, 0},
        CsqCase{"empty", "", false, true, 0, 0, 0},
        CsqCase{"unreadable", at("AT+CSQ", {"+CSQ: x,99"}), true, true, 0, 0, 0},
        // A negative report is no signal value: the last known signal stays.
        CsqCase{"negative", at("AT+CSQ", {"+CSQ: -5,99"}), true, true, 0, 0, 0}),
    [](const auto &i) { return std::string(i.param.name); });

// ---- registration, attach, SMS centre ----------------------------------------------------------------

enum class Reader { creg, cgreg, cereg, cgatt };
struct StateCase {
  const char *name;
  Reader reader;
  std::string answer;
  bool unchanged;
  uint32_t value;
};
void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }

class NetinfoState : public ::testing::TestWithParam<StateCase> {};
TEST_P(NetinfoState, Read) {
  const StateCase &c = GetParam();
  auto r = earlier();
  const auto before = *r;
  uint32_t *field = nullptr;
  switch (c.reader) {
    case Reader::creg:
      read_creg(*r, c.answer);
      field = &r->creg_stat;
      break;
    case Reader::cgreg:
      read_cgreg(*r, c.answer);
      field = &r->ps_reg_stat;
      break;
    case Reader::cereg:
      read_cereg(*r, c.answer);
      field = &r->ps_reg_stat;
      break;
    case Reader::cgatt:
      read_cgatt(*r, c.answer);
      field = &r->ps_attached;
      break;
  }
  if (c.unchanged) {
    EXPECT_TRUE(same(*r, before));
    return;
  }
  EXPECT_EQ(*field, c.value);
  // Nothing but that field may change.
  auto expect = before;
  const auto offset = reinterpret_cast<const char *>(field) - reinterpret_cast<const char *>(r.get());
  std::memcpy(reinterpret_cast<char *>(&expect) + offset, &c.value, sizeof c.value);
  EXPECT_TRUE(same(*r, expect));
}
INSTANTIATE_TEST_SUITE_P(
    Netinfo, NetinfoState,
    ::testing::Values(StateCase{"creg_home", Reader::creg, at("AT+CREG?", {"+CREG: 0,1"}), false, 1},
                      StateCase{"creg_roaming_with_location", Reader::creg,
                                at("AT+CREG?", {"+CREG: 2,5,\"2B5C\",\"0123ABCD\",7"}), false, 5},
                      StateCase{"creg_searching", Reader::creg, at("AT+CREG?", {"+CREG: 0,2"}), false, 2},
                      // An unsolicited "+CREG: <stat>" has no mode in front: nothing to read.
                      StateCase{"creg_unsolicited_form", Reader::creg, at("AT+CREG?", {"+CREG: 1"}), true, 0},
                      StateCase{"creg_error", Reader::creg, at("AT+CREG?", {}, "ERROR"), true, 0},
                      StateCase{"creg_empty", Reader::creg, "", true, 0},
                      StateCase{"cgreg_home", Reader::cgreg, at("AT+CGREG?", {"+CGREG: 0,1"}), false, 1},
                      StateCase{"cgreg_denied", Reader::cgreg, at("AT+CGREG?", {"+CGREG: 2,3"}), false, 3},
                      StateCase{"cgreg_empty", Reader::cgreg, "", true, 0},
                      StateCase{"cereg_home", Reader::cereg, at("AT+CEREG?", {"+CEREG: 0,1"}), false, 1},
                      StateCase{"cereg_not_registered", Reader::cereg, at("AT+CEREG?", {"+CEREG: 0,0"}),
                                false, 0},
                      StateCase{"cereg_without_answer_line", Reader::cereg, at("AT+CEREG?", {}), true, 0},
                      StateCase{"cgatt_attached", Reader::cgatt, at("AT+CGATT?", {"+CGATT: 1"}), false, 1},
                      StateCase{"cgatt_detached", Reader::cgatt, at("AT+CGATT?", {"+CGATT: 0"}), false, 0},
                      StateCase{"cgatt_error", Reader::cgatt, at("AT+CGATT?", {}, "+CME ERROR: 3"), true, 0},
                      StateCase{"cgatt_empty", Reader::cgatt, "", true, 0}),
    [](const auto &i) { return std::string(i.param.name); });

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

TEST(NetinfoSmsCentre, AddressBetweenTheFirstTwoQuotes) {
  struct Case {
    std::string answer;
    const char *smsc;  // nullptr: unchanged
  };
  const Case cases[] = {
      {at("AT+CSCA?", {"+CSCA: \"+886932400821\",145"}), "+886932400821"},
      {at("AT+CSCA?", {"+CSCA: \"0911000000\",129"}), "0911000000"},
      {at("AT+CSCA?", {"+CSCA: \"\",129"}), ""},
      // Without both quotes the address is empty.
      {at("AT+CSCA?", {"+CSCA: ,145"}), ""},
      {at("AT+CSCA?", {"+CSCA: \"+8869324"}), ""},
      {at("AT+CSCA?", {}, "+CME ERROR: 10"), ""},
      // Cut to the field.
      {at("AT+CSCA?", {"+CSCA: \"0031003200330034003500360037003800390030\",145"}),
       "0031003200330034003500360037003"},
      {"", nullptr},
  };
  for (const auto &c : cases) {
    auto r = earlier();
    read_csca(*r, c.answer);
    EXPECT_STREQ(r->smsc, c.smsc != nullptr ? c.smsc : "+000") << c.answer;
  }
}

// ---- temperatures ------------------------------------------------------------------------------------

enum class Temp { tsens, qtemp, zchiptemp };
struct TempCase {
  const char *name;
  Temp kind;
  std::string answer;
  uint32_t temperature;
};
void PrintTo(const TempCase &c, std::ostream *os) { *os << c.name; }

class NetinfoTemperature : public ::testing::TestWithParam<TempCase> {};
TEST_P(NetinfoTemperature, Read) {
  const TempCase &c = GetParam();
  auto r = earlier();
  switch (c.kind) {
    case Temp::tsens:
      read_tsens(*r, c.answer);
      break;
    case Temp::qtemp:
      read_qtemp(*r, c.answer);
      break;
    case Temp::zchiptemp:
      read_zchiptemp(*r, c.answer);
      break;
  }
  EXPECT_EQ(r->temperature, c.temperature);
}
INSTANTIATE_TEST_SUITE_P(
    Netinfo, NetinfoTemperature,
    ::testing::Values(
        TempCase{"ec25", Temp::tsens, at("AT^TEMP?", {"TSENS: 35C", "PA: 33C", "XO: 34C"}), 35},
        TempCase{"ec25_without_value", Temp::tsens, at("AT^TEMP?", {}, "ERROR"), 0},
        TempCase{"ec25_empty_keeps", Temp::tsens, "", 88},
        TempCase{"ep06_first_sensor", Temp::qtemp, at("AT+QTEMP", {"+QTEMP: 36,35,37"}), 36},
        TempCase{"ep06_without_value", Temp::qtemp, at("AT+QTEMP", {}, "ERROR"), 0},
        TempCase{"ep06_empty_keeps", Temp::qtemp, "", 88},
        // Tenths of a degree, cut toward zero.
        TempCase{"sierra_tenths", Temp::zchiptemp, at("AT+ZCHIPTEMP?", {"+ZCHIPTEMP: 385"}), 38},
        TempCase{"sierra_below_a_degree", Temp::zchiptemp, at("AT+ZCHIPTEMP?", {"+ZCHIPTEMP: 9"}), 0},
        TempCase{"sierra_below_zero", Temp::zchiptemp, at("AT+ZCHIPTEMP?", {"+ZCHIPTEMP: -15"}),
                 static_cast<uint32_t>(-1)},
        TempCase{"sierra_without_value", Temp::zchiptemp, at("AT+ZCHIPTEMP?", {}, "ERROR"), 0},
        TempCase{"sierra_empty_keeps", Temp::zchiptemp, "", 88}),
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

// ---- EP06: serving cell --------------------------------------------------------------------------------

struct ServingCell {
  uint32_t mcc, mnc, cell_id;
  const char *cell_text;
  uint32_t channel;
  const char *band;
  uint32_t tac;
  const char *rsrp;
  uint32_t rsrq, sinr, lac;
  const char *rscp;
  uint32_t ecio;
};
struct QengCase {
  const char *name;
  std::string answer;
  ServingCell want;
};
void PrintTo(const QengCase &c, std::ostream *os) { *os << c.name; }

class NetinfoQeng : public ::testing::TestWithParam<QengCase> {};
TEST_P(NetinfoQeng, Read) {
  const QengCase &c = GetParam();
  auto r = earlier();
  read_qeng(*r, c.answer);
  EXPECT_EQ(r->mcc, c.want.mcc);
  EXPECT_EQ(r->mnc, c.want.mnc);
  EXPECT_EQ(r->cell_id, c.want.cell_id);
  EXPECT_STREQ(r->cell_id_text, c.want.cell_text);
  EXPECT_EQ(r->channel, c.want.channel);
  EXPECT_STREQ(r->band_name, c.want.band);
  EXPECT_EQ(r->tac, c.want.tac);
  EXPECT_STREQ(r->rsrp, c.want.rsrp);
  EXPECT_EQ(r->rsrq, c.want.rsrq);
  EXPECT_EQ(r->sinr, c.want.sinr);
  EXPECT_EQ(r->lac, c.want.lac);
  EXPECT_STREQ(r->rscp, c.want.rscp);
  EXPECT_EQ(r->ecio, c.want.ecio);
}
const char *kQeng = "AT+QENG=\"servingcell\"";
INSTANTIATE_TEST_SUITE_P(
    Netinfo, NetinfoQeng,
    ::testing::Values(
        // "LTE",<duplex>,MCC,MNC,cell,PCI,EARFCN,band,UL bw,DL bw,TAC,RSRP,RSRQ,RSSI,SINR,srxlev
        QengCase{"lte",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"LTE\",\"FDD\",466,92,123ABCD,123,1275,3,5,5,"
                            "2B5C,-95,-10,-65,12,-"}),
                 {466, 92, 0x123ABCD, "123ABCD", 1275, "Band 3", 0x2B5C, "-95", 10, 12, 0, "", 0}},
        QengCase{
            "lte_band_28_negative_sinr",
            at(kQeng, {"+QENG: \"servingcell\",\"CONNECT\",\"LTE\",\"FDD\",505,01,8A3F0C2,310,9410,28,5,5,"
                       "3E9,-112,-16,-80,-3,12"}),
            {505, 1, 0x8A3F0C2, "8A3F0C2", 9410, "Band 28", 0x3E9, "-112", 16, 0, 0, "", 0}},
        QengCase{
            "lte_band_66_unknown",
            at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"LTE\",\"FDD\",310,260,1A2B3C,55,66536,66,5,5,"
                       "4F1,-90,-9,-60,20,30"}),
            {310, 260, 0x1A2B3C, "1A2B3C", 66536, "UNKNOWN", 0x4F1, "-90", 9, 20, 0, "", 0}},
        QengCase{"cat_m",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"CAT-M\",\"FDD\",310,410,A1B2C3,100,5110,12,"
                            "3,3,2D0F,-101,-12,-75,5"}),
                 {310, 410, 0xA1B2C3, "A1B2C3", 5110, "Band 12", 0x2D0F, "-101", 12, 5, 0, "", 0}},
        // "WCDMA",MCC,MNC,LAC,cell,UARFCN,PSC,RAC,RSCP,ecio,...; the band from the UARFCN.
        QengCase{"wcdma_2100",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"WCDMA\",466,97,2F1A,8B3C21,10713,114,"
                            "57,-82,-6,-,-,-,-,-"}),
                 {466, 97, 0x8B3C21, "8B3C21", 10713, "WCDMA2100", 0, "", 0, 0, 0x2F1A, "-82", 6}},
        QengCase{"wcdma_1900",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"WCDMA\",310,410,1B,2C3D,9800,7,1,-90,"
                            "-8,-,-,-,-,-"}),
                 {310, 410, 0x2C3D, "2C3D", 9800, "WCDMA1900PCS", 0, "", 0, 0, 0x1B, "-90", 8}},
        QengCase{"wcdma_850",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"WCDMA\",310,410,1B,2C3D,4400,7,1,-90,"
                            "-8,-,-,-,-,-"}),
                 {310, 410, 0x2C3D, "2C3D", 4400, "WCDMA850", 0, "", 0, 0, 0x1B, "-90", 8}},
        QengCase{"wcdma_900",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"WCDMA\",262,2,1B,2C3D,3011,7,1,-90,-8,"
                            "-,-,-,-,-"}),
                 {262, 2, 0x2C3D, "2C3D", 3011, "WCDMA900", 0, "", 0, 0, 0x1B, "-90", 8}},
        // Outside the four ranges (10839 is one past band 1): band 0.
        QengCase{"wcdma_other_channel",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"WCDMA\",440,10,1B,2C3D,10839,"
                            "7,1,-90,-8,-,-,-,-,-"}),
                 {440, 10, 0x2C3D, "2C3D", 10839, "WCDMA", 0, "", 0, 0, 0x1B, "-90", 8}},
        QengCase{"wcdma_band_1_low_edge",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"WCDMA\",440,10,1B,2C3D,"
                            "10562,7,1,-90,-8,-,-,-,-,-"}),
                 {440, 10, 0x2C3D, "2C3D", 10562, "WCDMA2100", 0, "", 0, 0, 0x1B, "-90", 8}},
        // "GSM",MCC,MNC,LAC,cell,BSIC,ARFCN,band,...: the band indicator wins over the ARFCN.
        QengCase{"gsm_pcs",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"GSM\",466,92,1B2C,3D4E,45,50,1,-70,255,"
                            "-,-,-,-,-,-,-,-,-,-,-,-"}),
                 {466, 92, 0x3D4E, "3D4E", 50, "PCS-1900", 0, "", 0, 0, 0x1B2C, "", 0}},
        QengCase{"gsm_dcs",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"GSM\",466,92,1B2C,3D4E,45,600,0,-70"}),
                 {466, 92, 0x3D4E, "3D4E", 600, "DCS-1800", 0, "", 0, 0, 0x1B2C, "", 0}},
        QengCase{"gsm_egsm_from_arfcn",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"GSM\",466,92,1B2C,3D4E,45,1000,-,-70"}),
                 {466, 92, 0x3D4E, "3D4E", 1000, "E-GSM-900", 0, "", 0, 0, 0x1B2C, "", 0}},
        QengCase{"gsm_pgsm_range_from_arfcn",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"GSM\",466,92,1B2C,3D4E,45,124,-,-70"}),
                 {466, 92, 0x3D4E, "3D4E", 124, "E-GSM-900", 0, "", 0, 0, 0x1B2C, "", 0}},
        QengCase{"gsm_850_from_arfcn",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"GSM\",310,410,1B2C,3D4E,45,200,-,-70"}),
                 {310, 410, 0x3D4E, "3D4E", 200, "GSM-850", 0, "", 0, 0, 0x1B2C, "", 0}},
        QengCase{"gsm_unknown_arfcn",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"GSM\",310,410,1B2C,3D4E,45,700,-,-70"}),
                 {310, 410, 0x3D4E, "3D4E", 700, "UNKNOWN", 0, "", 0, 0, 0x1B2C, "", 0}},
        // No serving cell: band "N/A", every other value 0 or empty.
        QengCase{"searching",
                 at(kQeng, {"+QENG: \"servingcell\",\"SEARCH\""}),
                 {0, 0, 0, "", 0, "N/A", 0, "", 0, 0, 0, "", 0}},
        QengCase{"error", at(kQeng, {}, "ERROR"), {0, 0, 0, "", 0, "N/A", 0, "", 0, 0, 0, "", 0}},
        // A line cut short: what is there is read, the rest is 0 or empty.
        QengCase{"lte_cut_short",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"LTE\",\"FDD\",466,92,123ABCD"}, nullptr),
                 {466, 92, 0x123ABCD, "123ABCD", 0, "UNKNOWN", 0, "", 0, 0, 0, "", 0}},
        // A cell field longer than its text field is cut; its number saturates.
        QengCase{"lte_long_cell_field",
                 at(kQeng, {"+QENG: \"servingcell\",\"NOCONN\",\"LTE\",\"FDD\",466,92,"
                            "123456789ABCDEF0123456789ABCDEF0123456789,1,1275,3,5,5,1,-95,-10,-65,12"}),
                 {466, 92, 0xFFFFFFFF, "123456789ABCDEF0123456789ABCDEF", 1275, "Band 3", 1, "-95", 10, 12, 0,
                  "", 0}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(NetinfoQeng, EmptyAnswerKeepsTheLastCell) {
  auto r = earlier();
  const auto before = *r;
  read_qeng(*r, "");
  EXPECT_TRUE(same(*r, before));
}

// ---- EP06: secondary carrier ---------------------------------------------------------------------------

TEST(NetinfoQcainfo, SecondaryCarrier) {
  struct Case {
    std::string answer;
    const char *band;
    uint32_t rssi, rsrp, rsrq, sinr, active;
  };
  const std::string pcc = "+QCAINFO: \"pcc\",1275,100,\"LTE BAND 3\",1,123,-95,-10,-65,12";
  const Case cases[] = {
      {at("AT+QCAINFO?", {pcc, "+QCAINFO: \"scc\",3050,75,\"LTE BAND 7\",1,456,-98,-12,-70,8"}), "Band 7", 70,
       98, 12, 8, 1},
      {at("AT+QCAINFO?", {pcc, "+QCAINFO: \"scc\",9410,50,\"LTE BAND 28\",2,77,-110,-18,-82,-2"}), "Band 28",
       82, 110, 18, static_cast<uint32_t>(-2), 1},
      {at("AT+QCAINFO?", {pcc, "+QCAINFO: \"scc\",66886,100,\"LTE BAND 66\",1,5,-90,-9,-60,15"}), "UNKNOWN",
       60, 90, 9, 15, 1},
      // Only the primary carrier: the secondary-carrier fields are cleared.
      {at("AT+QCAINFO?", {pcc}), "", 0, 0, 0, 0, 0},
      {at("AT+QCAINFO?", {}, "ERROR"), "", 0, 0, 0, 0, 0},
      // An "scc" line that cannot be read: the last values stay.
      {at("AT+QCAINFO?", {pcc, "+QCAINFO: \"scc\",3050,75"}), "old-scc", 11, 11, 11, 11, 11},
      {"", "old-scc", 11, 11, 11, 11, 11},
  };
  for (const auto &c : cases) {
    auto r = earlier();
    read_qcainfo(*r, c.answer);
    EXPECT_STREQ(r->scc_band, c.band) << c.answer;
    EXPECT_EQ(r->scc_rssi, c.rssi) << c.answer;
    EXPECT_EQ(r->scc_rsrp, c.rsrp) << c.answer;
    EXPECT_EQ(r->scc_rsrq, c.rsrq) << c.answer;
    EXPECT_EQ(r->scc_sinr, c.sinr) << c.answer;
    EXPECT_EQ(r->scc_active, c.active) << c.answer;
  }
}

// ---- Sierra: status report and numeric operator ----------------------------------------------------------

// AT!GSTATUS? of an MC7455 on LTE, as the module prints it (tabs between the two columns).
std::string gstatus_lte(const std::string &band_line, const std::string &rsrp_lines) {
  return at("AT!GSTATUS?",
            {"!GSTATUS: ", "Current Time:  1234\t\tTemperature: 38",
             "Reset Counter: 1\t\tMode:        ONLINE         ",
             "System mode:   LTE        \tPS state:    Attached     ", band_line,
             "LTE Rx chan:   1275\t\tLTE Tx chan: 19275", "LTE CA state:  NOT ASSIGNED",
             "EMM state:     Registered     \tNormal Service ", "RRC state:     RRC Idle      ",
             "IMS reg state: No Srv  \t\t", "", rsrp_lines, "Tx Power:      0\t\tTAC:         2b5c (11100)",
             "RSRQ (dB):     -10.0\t\tCell ID:     0123abcd (19114957)", "SINR (dB):      12.4", ""});
}
const std::string kMcRsrp =
    "PCC RxM RSSI:  -65\t\tRSRP (dBm):  -95\r\n\r\nPCC RxD RSSI:  -66\t\tRSRP (dBm):  -96";
const std::string kEmRsrp =
    "PCC RxM RSSI:  -60\t\tPCC RxM RSRP:  -88\r\n\r\nPCC RxD RSSI:  -63\t\tPCC RxD RSRP:  -91";

struct GstatusCase {
  const char *name;
  gstatus_form form;
  uint32_t technology;
  std::string answer;
  uint32_t temperature, cell_id;
  const char *cell_text;
  uint32_t channel, tac, rsrq, sinr, lac;
  const char *rsrp, *band, *rscp;
  uint32_t ecio, mcc, mnc;
};
void PrintTo(const GstatusCase &c, std::ostream *os) { *os << c.name; }

class NetinfoGstatus : public ::testing::TestWithParam<GstatusCase> {};
TEST_P(NetinfoGstatus, Read) {
  const GstatusCase &c = GetParam();
  auto r = earlier();
  r->service_type_copy = c.technology;
  read_gstatus(*r, c.answer, c.form);
  EXPECT_EQ(r->temperature, c.temperature);
  EXPECT_EQ(r->cell_id, c.cell_id);
  EXPECT_STREQ(r->cell_id_text, c.cell_text);
  EXPECT_EQ(r->channel, c.channel);
  EXPECT_EQ(r->tac, c.tac);
  EXPECT_EQ(r->rsrq, c.rsrq);
  EXPECT_EQ(r->sinr, c.sinr);
  EXPECT_EQ(r->lac, c.lac);
  EXPECT_STREQ(r->rsrp, c.rsrp);
  EXPECT_STREQ(r->band_name, c.band);
  EXPECT_STREQ(r->rscp, c.rscp);
  EXPECT_EQ(r->ecio, c.ecio);
  EXPECT_EQ(r->mcc, c.mcc);
  EXPECT_EQ(r->mnc, c.mnc);
}
const std::string kGstatusWcdma =
    at("AT!GSTATUS?", {"!GSTATUS: ", "Current Time:  4321\t\tTemperature: 41",
                       "Reset Counter: 1\t\tMode:        ONLINE         ",
                       "System mode:   WCDMA      \tPS state:    Attached     ", "WCDMA band:    WCDMA 2100",
                       "WCDMA channel: 10713", "GMM (PS) state:REGISTERED     \tNORMAL_SERVICE",
                       "MM (CS) state: IDLE           \tNORMAL_SERVICE", "",
                       "WCDMA L1 state:L1M_PCH_SLEEP  \tLAC:         "
                       "2f1a (12058)",
                       "RRC state:     DISCONNECTED   \tCell ID:     008b3c21 (9124897)",
                       "RxM RSSI C0:   -71\t\tRxD RSSI C0:  -73", ""});
INSTANTIATE_TEST_SUITE_P(
    Netinfo, NetinfoGstatus,
    ::testing::Values(
        // LTE: the whole serving cell; channel, LAC, RSCP and Ec/Io zero; the MC74xx also clears MCC/MNC.
        GstatusCase{"mc7455_lte", plugin::mc74xx::kGstatus, 7,
                    gstatus_lte("LTE band:      B3     \t\tLTE bw:      20 MHz  ", kMcRsrp), 38, 19114957,
                    "0123abcd", 0, 11100, 10, 12, 0, "-95", "Band 3", "", 0, 0, 0},
        GstatusCase{"em7565_lte", plugin::em7565::kGstatus, 7,
                    gstatus_lte("LTE band:      B3     \t\tLTE bw:      20 MHz  ", kEmRsrp), 38, 19114957,
                    "0123abcd", 0, 11100, 10, 12, 0, "-88", "Band 3", "", 0, 33, 33},
        // Band 66 has no name in the LTE table.
        GstatusCase{"em7565_b66", plugin::em7565::kGstatus, 7,
                    gstatus_lte("LTE band:      B66    \t\tLTE bw:      20 MHz  ", kEmRsrp), 38, 19114957,
                    "0123abcd", 0, 11100, 10, 12, 0, "-88", "UNKNOWN", "", 0, 33, 33},
        GstatusCase{"mc7455_b66", plugin::mc74xx::kGstatus, 7,
                    gstatus_lte("LTE band:      B66    \t\tLTE bw:      20 MHz  ", kMcRsrp), 38, 19114957,
                    "0123abcd", 0, 11100, 10, 12, 0, "-95", "UNKNOWN", "", 0, 0, 0},
        // The EM7565's "PCC RxM RSRP:" is not the MC74xx label: no RSRP for the MC74xx reader.
        GstatusCase{"mc7455_reads_its_own_label_only", plugin::mc74xx::kGstatus, 7,
                    gstatus_lte("LTE band:      B3     \t\tLTE bw:      20 MHz  ", kEmRsrp), 38, 19114957,
                    "0123abcd", 0, 11100, 10, 12, 0, "", "Band 3", "", 0, 0, 0},
        // No band line: the band name is empty.
        GstatusCase{"lte_without_band_line", plugin::mc74xx::kGstatus, 7,
                    gstatus_lte("LTE bw:      20 MHz  ", kMcRsrp), 38, 19114957, "0123abcd", 0, 11100, 10, 12,
                    0, "-95", "", "", 0, 0, 0},
        // WCDMA: channel and LAC; temperature and cell identity as always; the rest keeps its value.
        GstatusCase{"mc7455_wcdma", plugin::mc74xx::kGstatus, 2, kGstatusWcdma, 41, 9124897, "008b3c21",
                    10713, 99, 44, 44, 12058, "-1", "old-band", "-2", 44, 33, 33},
        // Another technology: only temperature and cell identity.
        GstatusCase{"em7565_gsm", plugin::em7565::kGstatus, 0, kGstatusWcdma, 41, 9124897, "008b3c21", 99, 99,
                    44, 44, 99, "-1", "old-band", "-2", 44, 33, 33},
        // No status report: nothing changes.
        GstatusCase{"error", plugin::mc74xx::kGstatus, 7, at("AT!GSTATUS?", {}, "ERROR"), 88, 99, "old-cell",
                    99, 99, 44, 44, 99, "-1", "old-band", "-2", 44, 33, 33},
        GstatusCase{"empty", plugin::em7565::kGstatus, 7, "", 88, 99, "old-cell", 99, 99, 44, 44, 99, "-1",
                    "old-band", "-2", 44, 33, 33},
        // A report without the measures: temperature 0, LTE values 0 or empty.
        GstatusCase{"lte_bare_report", plugin::mc74xx::kGstatus, 7, at("AT!GSTATUS?", {"!GSTATUS: "}), 0, 0,
                    "old-cell", 0, 0, 0, 0, 0, "", "", "", 0, 0, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(NetinfoSierra, NumericOperator) {
  struct Case {
    std::string answer;
    uint32_t mcc, mnc;
  };
  const Case cases[] = {
      {at("AT+cops?", {"+COPS: 0,2,\"310260\",7"}), 310, 260},
      {at("AT+cops?", {"+COPS: 0,2,\"46692\",7"}), 466, 92},
      {at("AT+cops?", {"+COPS: 0,2,\"26201\",2"}), 262, 1},
      // Still in the long alphanumeric form, or no operator: both 0.
      {at("AT+cops?", {"+COPS: 0,0,\"Chunghwa Telecom\",7"}), 0, 0},
      {at("AT+cops?", {"+COPS: 0"}), 0, 0},
      {at("AT+cops?", {"+COPS: 0,2,\"46692"}), 0, 0},
      {at("AT+cops?", {}, "ERROR"), 0, 0},
      {"", 33, 33},
  };
  for (const auto &c : cases) {
    auto r = earlier();
    read_numeric_operator(*r, c.answer);
    EXPECT_EQ(r->mcc, c.mcc) << c.answer;
    EXPECT_EQ(r->mnc, c.mnc) << c.answer;
  }
}

// ---- band names ------------------------------------------------------------------------------------------

TEST(NetinfoBandNames, Tables) {
  struct Case {
    band_table table;
    int number;
    const char *name;
  };
  const Case cases[] = {
      {band_table::gsm, 1, "T-GSM-380"},       {band_table::gsm, 8, "GSM-850"},
      {band_table::gsm, 9, "P-GSM-900"},       {band_table::gsm, 10, "E-GSM-900"},
      {band_table::gsm, 11, "R-GSM-900"},      {band_table::gsm, 13, "DCS-1800"},
      {band_table::gsm, 14, "PCS-1900"},       {band_table::gsm, 99, "GSM-900"},
      {band_table::gsm, 12, "UNKNOWN"},        {band_table::gsm, 0, "UNKNOWN"},
      {band_table::wcdma, 0, "WCDMA"},         {band_table::wcdma, 1, "WCDMA2100"},
      {band_table::wcdma, 2, "WCDMA1900PCS"},  {band_table::wcdma, 3, "Band 3"},
      {band_table::wcdma, 5, "WCDMA850"},      {band_table::wcdma, 8, "WCDMA900"},
      {band_table::wcdma, 9, "Band 9"},        {band_table::wcdma, 14, "Band 14"},
      {band_table::wcdma, 15, "UNKNOWN"},      {band_table::wcdma, 19, "Band 19"},
      {band_table::wcdma, 23, "UNKNOWN"},      {band_table::wcdma, 32, "Band 32"},
      {band_table::wcdma, 33, "Band A lower"}, {band_table::wcdma, 36, "Band B upper"},
      {band_table::wcdma, 40, "Band F"},       {band_table::wcdma, 41, "UNKNOWN"},
      {band_table::lte, 1, "Band 1"},          {band_table::lte, 14, "Band 14"},
      {band_table::lte, 15, "UNKNOWN"},        {band_table::lte, 16, "UNKNOWN"},
      {band_table::lte, 17, "Band 17"},        {band_table::lte, 46, "Band 46"},
      {band_table::lte, 47, "UNKNOWN"},        {band_table::lte, 66, "UNKNOWN"},
      {band_table::lte, 0, "UNKNOWN"},         {band_table::lte, -3, "UNKNOWN"},
      {band_table::nr, 1, "Band n1"},          {band_table::nr, 4, "UNKNOWN"},
      {band_table::nr, 41, "Band n41"},        {band_table::nr, 74, "Band n74"},
      {band_table::nr, 78, "Band n78"},        {band_table::nr, 84, "Band n84"},
      {band_table::nr, 85, "UNKNOWN"},         {band_table::nr, 86, "Band n86"},
      {band_table::nr, 88, "UNKNOWN"},         {band_table::nr, 95, "Band n95"},
      {band_table::nr, 96, "UNKNOWN"},         {band_table::nr, 257, "UNKNOWN"},
  };
  for (const auto &c : cases) {
    char out[32];
    std::memset(out, 'x', sizeof out);
    band_name(c.table, c.number, out);
    EXPECT_STREQ(out, c.name) << static_cast<int>(c.table) << " " << c.number;
  }
}

// ---- the scanner ------------------------------------------------------------------------------------------

TEST(NetinfoScan, ConversionsStayWithinTheText) {
  int v = 0;
  uint32_t h = 0;
  std::string_view w;
  // A blank in a literal takes any run of blanks, or none.
  EXPECT_TRUE(scan("+CSQ:   7").lit("+CSQ: "));
  EXPECT_TRUE(scan("+CSQ:7").lit("+CSQ: "));
  EXPECT_FALSE(scan("+CS").lit("+CSQ:"));
  // Numbers: blanks skipped, sign, width, saturation; none at the end of the text.
  scan a(" -42,");
  EXPECT_TRUE(a.num(v));
  EXPECT_EQ(v, -42);
  scan b("12345");
  EXPECT_TRUE(b.num(v, 3));
  EXPECT_EQ(v, 123);
  EXPECT_TRUE(b.num(v, 2));
  EXPECT_EQ(v, 45);
  EXPECT_FALSE(b.num(v));
  scan c("99999999999999999999");
  EXPECT_TRUE(c.num(v));
  EXPECT_EQ(v, 2147483647);
  EXPECT_FALSE(scan("-").num(v));
  EXPECT_FALSE(scan("").num(v));
  // Hexadecimal with and without prefix; saturation.
  scan d("0x1A2b");
  EXPECT_TRUE(d.hex(h));
  EXPECT_EQ(h, 0x1A2Bu);
  scan e("fffffffff");
  EXPECT_TRUE(e.hex(h));
  EXPECT_EQ(h, 0xFFFFFFFFu);
  EXPECT_FALSE(scan("xyz").hex(h));
  // Words end at blanks, at their bound, or at the stop character.
  scan f("  0123abcd (19114957)");
  EXPECT_TRUE(f.word(w, 31));
  EXPECT_EQ(w, "0123abcd");
  scan g("-098.30\",");
  EXPECT_TRUE(g.word(w, 7, '"'));
  EXPECT_EQ(w, "-098.30");
  scan i("-98.3\",");
  EXPECT_TRUE(i.word(w, 7, '"'));
  EXPECT_EQ(w, "-98.3");
  EXPECT_FALSE(scan("   ").word(w, 5));
  // Up to a stop character, at least one.
  scan j("LTE BAND 3\",1");
  EXPECT_TRUE(j.until('"', w, 63));
  EXPECT_EQ(w, "LTE BAND 3");
  EXPECT_FALSE(scan("\"x").until('"', w, 63));
  // Views into a buffer that is not terminated are read only within their size.
  const char raw[] = {'+', 'C', 'S', 'Q', ':', ' ', '2', '0', '9', '9'};
  scan k(std::string_view(raw, 8));
  EXPECT_TRUE(k.lit("+CSQ: "));
  EXPECT_TRUE(k.num(v));
  EXPECT_EQ(v, 20);
  EXPECT_EQ(leading_decimal("260"), 260u);
  EXPECT_EQ(leading_decimal("01"), 1u);
  EXPECT_EQ(leading_decimal("x1"), 0u);
  EXPECT_EQ(leading_decimal(""), 0u);
}

// ---- every reader on answers cut anywhere and on random bytes ------------------------------------------

// Runs every reader on `text`, held in a buffer of exactly its size (a sanitizer build sees any read
// past it), on a record of an earlier state.
void read_all(std::string_view text) {
  std::vector<char> exact(text.begin(), text.end());
  const std::string_view v(exact.data(), exact.size());
  auto r = earlier();
  const band_table lte = band_table::lte;
  read_cops(*r, v, kQuectelEc2x);
  read_cops(*r, v, kSierra);
  read_csq(*r, v);
  read_creg(*r, v);
  read_cgreg(*r, v);
  read_cereg(*r, v);
  read_cgatt(*r, v);
  read_csca(*r, v);
  (void)registration_area(v, "+CEREG:");
  read_tsens(*r, v);
  read_qcsq(*r, v);
  read_qcrsrp(*r, v);
  read_qcrsrq(*r, v);
  read_aband(*r, v, &lte);
  read_imsi_home(*r, v);
  read_qtemp(*r, v);
  read_qeng(*r, v);
  read_qcainfo(*r, v);
  read_zchiptemp(*r, v);
  r->service_type_copy = 7;
  read_gstatus(*r, v, plugin::mc74xx::kGstatus);
  read_gstatus(*r, v, plugin::em7565::kGstatus);
  r->service_type_copy = 2;
  read_gstatus(*r, v, plugin::mc74xx::kGstatus);
  read_numeric_operator(*r, v);
  // Every text field stays terminated within its size.
  for (const char *field : {r->service_name, r->operator_name, r->band_name, r->smsc, r->rsrp, r->rscp,
                            r->cell_id_text, r->scc_band})
    EXPECT_LT(strnlen(field, 32), 32u);
}

TEST(NetinfoBounds, AnswersCutAtEveryLength) {
  const std::vector<std::string> answers = {
      at("AT+COPS?", {"+COPS: 0,0,\"Chunghwa Telecom\",7"}),
      at("AT+CSQ", {"+CSQ: 20,99"}),
      at("AT+CEREG?", {"+CEREG: 2,1,\"2B5C\",\"0123ABCD\",7"}),
      at("AT+CSCA?", {"+CSCA: \"+886932400821\",145"}),
      at("AT^TEMP?", {"TSENS: 35C", "PA: 33C"}),
      at("AT$QCSQ", {"$QCSQ : -95,-10,12,-65,24"}),
      at("AT$QCRSRP?", {"$QCRSRP: 261,1850,\"-098.30\",262,1850,\"-105.70\""}),
      at("AT$QCRSRQ?", {"$QCRSRQ: 261,1850,\"-10.50\""}),
      at("AT^ABAND?", {"Active band: 3"}),
      at("AT+QENG=\"servingcell\"",
         {"+QENG: "
          "\"servingcell\",\"NOCONN\",\"LTE\",\"FDD\",466,92,123ABCD,123,1275,3,5,5,2B5C,-95,-10,-65,12,-"}),
      at("AT+QENG=\"servingcell\"",
         {"+QENG: \"servingcell\",\"NOCONN\",\"GSM\",466,92,1B2C,3D4E,45,50,1,-70"}),
      at("AT+QCAINFO?", {"+QCAINFO: \"scc\",3050,75,\"LTE BAND 7\",1,456,-98,-12,-70,8"}),
      gstatus_lte("LTE band:      B3     \t\tLTE bw:      20 MHz  ", kMcRsrp),
      kGstatusWcdma,
      at("AT+cops?", {"+COPS: 0,2,\"310260\",7"}),
  };
  for (const auto &a : answers)
    for (size_t n = 0; n <= a.size(); ++n) read_all(std::string_view(a).substr(0, n));
}

TEST(NetinfoBounds, RandomBytes) {
  std::mt19937 rng(20261220);
  // Bytes the answers are made of, so that the readers get far into their formats.
  const std::string alphabet = "+-,:\"() 0123456789ABCDEFxabcdefBLTEGSMWCDAQNSRPIrn\r\n\t!";
  for (int i = 0; i < 3000; ++i) {
    std::string text(rng() % 200, ' ');
    for (char &c : text)
      c = (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    // Prefixes that open the paths of the readers.
    static const char *heads[] = {
        "",         "+COPS: 0,0,\"", "+CSQ: ",   "+CEREG: 2,", "$QCSQ : -",           "$QCRSRP: 1,2,\"",
        "\"LTE\",", "\"WCDMA\",",    "\"GSM\",", "\"scc\",",   "!GSTATUS: Cell ID: ", "!GSTATUS: LTE band: B",
        ",2,\""};
    read_all(std::string(heads[rng() % (sizeof heads / sizeof *heads)]) + text);
  }
}

}  // namespace
