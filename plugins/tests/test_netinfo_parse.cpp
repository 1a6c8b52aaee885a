// The registration and signal answer readers every family shares, on answers as the modules give them
// (the echo of the command, then "\r\n"-framed lines and the final OK), and on answers that are empty,
// cut short or garbled; and every reader of every family on answers cut anywhere and on random bytes.
// Every case starts from a record that already holds an earlier state, so a field that must keep its
// value is seen to keep it. The family's and vendor's own readers are tested in their folders.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ec2x_parse.h"
#include "em7565_parse.h"
#include "ep06_parse.h"
#include "gstatus_answers.h"
#include "mc74xx_parse.h"
#include "netinfo_parse.h"
#include "parse_fixture.h"
#include "sierra_parse.h"

namespace {

using namespace plugin::netinfo;
using parse_test::at;
using parse_test::earlier;
using parse_test::same;
using sierra_test::gstatus_lte;
using sierra_test::kGstatusWcdma;
using sierra_test::kMcRsrp;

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
