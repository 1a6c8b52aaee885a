// Quectel EP06: the readers of the answers only this family asks for, on answers as the modules give them
// (the echo of the command, then "\r\n"-framed lines and the final OK), and on answers that are empty, cut
// short or garbled. Every case starts from a record that already holds an earlier state, so a field that
// must keep its value is seen to keep it.
#include <gtest/gtest.h>

#include <string>

#include "ep06_parse.h"
#include "parse_fixture.h"
#include "temperature_test.h"

namespace parse_test {
// NetinfoTemperature is only instantiated here, not defined; this constant ties it to the EP06
// reader. The cases below tell three outcomes apart: of "36,35,37" the first value is stored, an
// ERROR answer stores 0, and an empty answer leaves the earlier 88.
const temperature_reader kTemperatureReader = plugin::netinfo::read_qtemp;
}  // namespace parse_test

namespace {

using namespace plugin::netinfo;
using namespace parse_test;

// ---- temperature ------------------------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(Netinfo, NetinfoTemperature,
                         ::testing::Values(TempCase{"ep06_first_sensor", at("AT+QTEMP", {"+QTEMP: 36,35,37"}),
                                                    36},
                                           TempCase{"ep06_without_value", at("AT+QTEMP", {}, "ERROR"), 0},
                                           TempCase{"ep06_empty_keeps", "", 88}),
                         [](const auto &i) { return std::string(i.param.name); });

// ---- EP06: serving cell
// --------------------------------------------------------------------------------

struct ServingCell {
  // What the record must hold after one answer. The cases fill it by position, so a change in the
  // order of the fields has to be made in every case too. MCC and MNC are read as decimal ("01"
  // gives 1), the cell number as hexadecimal.
  uint32_t mcc, mnc, cell_id;
  // The cell field as the modem wrote it, kept beside the number; an overlong one is cut to 31
  // characters here while cell_id saturates at 0xFFFFFFFF.
  const char *cell_text;
  uint32_t channel;
  const char *band;
  uint32_t tac;
  // RSRP and RSCP stay text with their sign ("-95"), empty where the technology does not give
  // them.
  const char *rsrp;
  // RSRQ is stored without its sign, -10 as 10. A negative SINR of the serving cell becomes 0: the
  // band 28 case answers -3 and expects 0. TAC and LAC are hexadecimal in the answer, so "2B5C" is
  // 0x2B5C.
  uint32_t rsrq, sinr, lac;
  const char *rscp;
  // Stored without its sign like RSRQ: -6 in the answer is 6 here.
  uint32_t ecio;
};
struct QengCase {
  const char *name;
  std::string answer;
  ServingCell want;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name for a
// parameter instead of its raw bytes.
void PrintTo(const QengCase &c, std::ostream *os) { *os << c.name; }

class NetinfoQeng : public ::testing::TestWithParam<QengCase> {};
// Every field of ServingCell is compared for every technology, so a value left over from the
// earlier cell shows as a failure: an LTE answer must also empty the LAC, RSCP and ecio, a WCDMA
// or GSM answer the TAC, RSRP, RSRQ and SINR.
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
// The command as the modem echoes it, without the carriage return; at() puts it before the answer
// lines.
const char *kQeng = "AT+QENG=\"servingcell\"";

// The band of a WCDMA or GSM cell comes from its channel number: the first and the last channel of every
// range give that range's band, one channel past either end the next range's band or none.
TEST(NetinfoQengChannels, BandAtEveryRangeEdge) {
  // The ranges, both ends included, are 10562-10838, 9662-9938, 4357-4458 and 2937-3088 for WCDMA,
  // and 0-124, 128-251 and 955-1023 for GSM. Outside them a WCDMA cell keeps the bare name
  // "WCDMA", while a GSM cell gets "UNKNOWN".
  const struct {
    const char *tech;
    int channel;
    const char *band;
  } cases[] = {
      {"WCDMA", 10561, "WCDMA"},       {"WCDMA", 10562, "WCDMA2100"}, {"WCDMA", 10838, "WCDMA2100"},
      {"WCDMA", 10839, "WCDMA"},       {"WCDMA", 9661, "WCDMA"},      {"WCDMA", 9662, "WCDMA1900PCS"},
      {"WCDMA", 9938, "WCDMA1900PCS"}, {"WCDMA", 9939, "WCDMA"},      {"WCDMA", 4356, "WCDMA"},
      {"WCDMA", 4357, "WCDMA850"},     {"WCDMA", 4458, "WCDMA850"},   {"WCDMA", 4459, "WCDMA"},
      {"WCDMA", 2936, "WCDMA"},        {"WCDMA", 2937, "WCDMA900"},   {"WCDMA", 3088, "WCDMA900"},
      {"WCDMA", 3089, "WCDMA"},        {"GSM", 0, "E-GSM-900"},       {"GSM", 124, "E-GSM-900"},
      {"GSM", 125, "UNKNOWN"},         {"GSM", 127, "UNKNOWN"},       {"GSM", 128, "GSM-850"},
      {"GSM", 251, "GSM-850"},         {"GSM", 252, "UNKNOWN"},       {"GSM", 954, "UNKNOWN"},
      {"GSM", 955, "E-GSM-900"},       {"GSM", 1023, "E-GSM-900"},    {"GSM", 1024, "UNKNOWN"},
  };
  for (const auto &c : cases) {
    const std::string ch = std::to_string(c.channel);
    // Only the channel varies between lines of one technology. The GSM line has "-" in the band
    // indicator's place, because an indicator of 0 or 1 would decide the band and the channel
    // would go untested.
    const std::string line =
        std::string(c.tech) == "WCDMA"
            ? "+QENG: \"servingcell\",\"NOCONN\",\"WCDMA\",440,10,1B,2C3D," + ch + ",7,1,-90,-8,-,-,-,-,-"
            : "+QENG: \"servingcell\",\"NOCONN\",\"GSM\",466,92,1B2C,3D4E,45," + ch + ",-,-70";
    // A new record for each channel, so a band name left by the case before cannot pass for a
    // result.
    auto r = earlier();
    read_qeng(*r, at(kQeng, {line}));
    // The channel is stored even when no range holds it; only the band name falls back.
    EXPECT_EQ(r->channel, static_cast<uint32_t>(c.channel)) << c.tech << " " << c.channel;
    EXPECT_STREQ(r->band_name, c.band) << c.tech << " " << c.channel;
  }
}
// The answer's order is not the record's. In the first LTE case 1275 is the channel, 3 becomes
// "Band 3", and of -95,-10,-65,12 the third, the RSSI, has no place in ServingCell. Band 66 shows
// that an unlisted band changes the name alone: channel 66536 and the signal values are still
// read. In the GSM case with channel 50 the number lies in 0-124, yet indicator 1 makes it
// PCS-1900. The names given by the last argument must be unique and hold only letters, digits and
// underscores.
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

// An empty answer means nothing was heard, which differs from an ERROR or "SEARCH" answer: those
// reset the cell, this one must leave the record alone.
TEST(NetinfoQeng, EmptyAnswerKeepsTheLastCell) {
  auto r = earlier();
  // A copy, since read_qeng changes the record in place and there would be nothing left to compare
  // with.
  const auto before = *r;
  read_qeng(*r, "");
  EXPECT_TRUE(same(*r, before));
}

// ---- EP06: secondary carrier
// ---------------------------------------------------------------------------

TEST(NetinfoQcainfo, SecondaryCarrier) {
  // The expected secondary-carrier fields; the signal values are in the record's order with RSSI
  // first, whereas the "scc" line gives RSRP, RSRQ, RSSI, SINR.
  struct Case {
    std::string answer;
    const char *band;
    // RSSI, RSRP and RSRQ lose their sign (-70 is 70). SINR does not: -2 is stored as its unsigned
    // wrap 0xFFFFFFFE, unlike the serving cell's, which stops at 0.
    uint32_t rssi, rsrp, rsrq, sinr, active;
  };
  // The primary carrier's signal values differ from those of each "scc" line below, so reading the
  // wrong line would fail the case.
  const std::string pcc = "+QCAINFO: \"pcc\",1275,100,\"LTE BAND 3\",1,123,-95,-10,-65,12";
  // Three outcomes: a readable "scc" line fills the fields, an answer without one clears them, and
  // a line cut short or an empty answer keeps the earlier "old-scc" and 11s. The carrier counts as
  // active with state 1 as well as 2, the number after the band name.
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
  // The cases carry no name, so the answer itself is printed to tell which one failed.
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

}  // namespace
