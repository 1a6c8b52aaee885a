// Sierra Wireless: the readers of the answers only the Sierra families asks for, on answers as the modules
// give them (the echo of the command, then "\r\n"-framed lines and the final OK), and on answers that are
// empty, cut short or garbled. Every case starts from a record that already holds an earlier state, so a
// field that must keep its value is seen to keep it.
#include <gtest/gtest.h>

#include <string>

#include "em7565_parse.h"
#include "gstatus_answers.h"
#include "mc74xx_parse.h"
#include "parse_fixture.h"
#include "sierra_parse.h"
#include "temperature_test.h"
#include "wait.h"

namespace parse_test {
const temperature_reader kTemperatureReader = plugin::netinfo::read_zchiptemp;
}  // namespace parse_test

namespace {

using namespace plugin::netinfo;
using namespace parse_test;
using sierra_test::gstatus_lte;
using sierra_test::kEmRsrp;
using sierra_test::kGstatusWcdma;
using sierra_test::kMcRsrp;

// ---- the AT wait a caller names ---------------------------------------------------------------------

// 1 to 60 seconds are used as asked, 60 included; anything else (the FIFO's flag 0, a negative or a longer
// wait) gives the usual 3 seconds.
TEST(SierraWait, UsedAsAskedWithinOneToSixtySeconds) {
  const struct {
    int asked, used;
  } cases[] = {{1, 1}, {2, 2}, {30, 30}, {59, 59}, {60, 60}, {61, 3}, {0, 3}, {-1, 3}, {3600, 3}};
  for (const auto &c : cases) EXPECT_EQ(plugin::sierra::effective_wait(c.asked), c.used) << c.asked;
}

// ---- temperature ------------------------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(Netinfo, NetinfoTemperature,
                         ::testing::Values(
                             // Tenths of a degree, cut toward zero.
                             TempCase{"sierra_tenths", at("AT+ZCHIPTEMP?", {"+ZCHIPTEMP: 385"}), 38},
                             TempCase{"sierra_below_a_degree", at("AT+ZCHIPTEMP?", {"+ZCHIPTEMP: 9"}), 0},
                             TempCase{"sierra_below_zero", at("AT+ZCHIPTEMP?", {"+ZCHIPTEMP: -15"}),
                                      static_cast<uint32_t>(-1)},
                             TempCase{"sierra_without_value", at("AT+ZCHIPTEMP?", {}, "ERROR"), 0},
                             TempCase{"sierra_empty_keeps", "", 88}),
                         [](const auto &i) { return std::string(i.param.name); });

// ---- Sierra: status report and numeric operator
// ----------------------------------------------------------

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
INSTANTIATE_TEST_SUITE_P(
    Netinfo, NetinfoGstatus,
    ::testing::Values(
        // LTE: the whole serving cell; channel, LAC, RSCP and Ec/Io zero; the MC74xx also clears
        // MCC/MNC.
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

}  // namespace
