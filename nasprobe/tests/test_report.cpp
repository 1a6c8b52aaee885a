// The report writer on TLV areas built here: lengths and counts that claim more than is there, TLVs
// shorter or longer than their fields need, the walk's bounds (TLV length, QMUX length, the 2048-byte
// record), and modem text that would break the name=value lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report.h"
#include "tlv.h"

namespace {

using nasprobe::Field;
using nasprobe::Query;
using Bytes = std::vector<uint8_t>;

Bytes tlv(uint8_t type, const Bytes& value, int claimed = -1) {
  uint16_t len = claimed >= 0 ? static_cast<uint16_t>(claimed) : static_cast<uint16_t>(value.size());
  Bytes t = {type, static_cast<uint8_t>(len & 0xFF), static_cast<uint8_t>(len >> 8)};
  t.insert(t.end(), value.begin(), value.end());
  return t;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Case {
  const char* name;
  Query q;
  Bytes area;
  std::string file;
  std::string out = {};
};

// UMTS value up to the signal-set count n at +15, entries after it.
Bytes umts(uint8_t n) {
  return {0x10, 0x5B, 0x13, 0xF0, 0x10, 0x5C, 0x2B, 0xF2, 0x29, 0x91, 0x01, 0xAB, 0xFF, 0xF9, 0xFF, n};
}

const Case kCases[] = {
    {"two_radios", Query::serving_system, tlv(0x01, {1, 1, 1, 1, 2, 8, 5}),
     "RegisterStatus=1\nCS_Attach=1\nPS_Attach=1\nSelectedNetwork=1\nRadioInUse=2\nRadio1=8\nRadio2=5\n"},
    {"radio_count_past_the_tlv", Query::serving_system, tlv(0x01, {1, 1, 1, 1, 200, 8}),
     "RegisterStatus=1\nCS_Attach=1\nPS_Attach=1\nSelectedNetwork=1\nRadioInUse=200\nRadio1=8\n"},
    {"plmn_three_digits", Query::serving_system, tlv(0x27, {0x36, 0x01, 0x1A, 0x00, 0x01}), "PLMN=310026\n"},
    {"plmn_two_digits", Query::serving_system, tlv(0x27, {0x36, 0x01, 0x1A, 0x00, 0x00}), "PLMN=31026\n"},
    {"plmn_without_its_flag", Query::serving_system, tlv(0x27, {0x36, 0x01, 0x1A, 0x00}), ""},
    {"detailed_service_four_bytes", Query::serving_system, tlv(0x21, {2, 3, 0, 0}),
     "ServiceStatus=2\nServiceCapability=3\n"},
    {"detailed_service_one_byte", Query::serving_system, tlv(0x21, {2}), "ServiceStatus=2\n"},
    {"longer_tlv_than_needed", Query::serving_system, tlv(0x26, {0x2D, 0x01, 0xAA, 0xBB}), "PSC=301\n"},
    {"empty_tlv", Query::serving_system, tlv(0x10, {}), ""},
    {"description_longer_than_tlv", Query::serving_system,
     tlv(0x12, {0x36, 0x01, 0x1A, 0x00, 50, 'T', '-', 'M'}), "MCC=310\nMNC=26\nNetworkDescription=T-M\n"},
    {"description_with_line_breaks", Query::serving_system,
     tlv(0x12, {0x36, 0x01, 0x1A, 0x00, 6, 'A', '\n', 'P', 'S', 0x00, 'B'}),
     "MCC=310\nMNC=26\nNetworkDescription=A?PS?B\n"},
    {"cell_id_low_16_bits", Query::serving_system, tlv(0x1D, {0xEF, 0xCD, 0xAB, 0x00}),
     "CellID(HEX)=CDEF\nCellID(DIGIT)=52719\n"},
    {"unsupported_and_skipped", Query::serving_system,
     cat({tlv(0x00, {}), tlv(0x0F, {}), tlv(0x13, {1}), tlv(0x19, {}), tlv(0x2A, {}), tlv(0xFF, {})}), "",
     "Unsupport Type [0x00]\nUnsupport Type [0x0F]\nUnsupport Type [0x19]\nUnsupport Type [0x2A]\n"
     "Unsupport Type [0xFF]\n"},
    {"result_short", Query::serving_system, tlv(0x02, {0x01, 0x00}), "QMI Command=0x24\nResult=1\n"},
    {"result_empty", Query::lte_ca_info, tlv(0x02, {}), "QMI Command=0xAC\n"},
    {"tlv_length_past_the_area", Query::serving_system,
     cat({tlv(0x10, {0x01}), tlv(0x26, {0x2D, 0x01}, 400)}), "RoamingIndicator=1\nPSC=301\n"},
    // The length is believed as far as the area goes: the value takes the next TLV's type byte, and what
    // is left (01 00 01) claims 256 bytes that are not there.
    {"tlv_claims_the_next_tlvs_bytes", Query::serving_system, cat({tlv(0x1C, {0x5C}, 2), tlv(0x10, {0x01})}),
     "LAC(HEX)=105C\nLAC(DIGIT)=4188\n"},
    {"partial_tlv_header_at_the_end", Query::serving_system, cat({tlv(0x10, {0x00}), Bytes{0x26, 0x02}}),
     "RoamingIndicator=0\n"},
    {"umts_signal_set_zero", Query::cell_location, tlv(0x11, umts(0)),
     "UMTS Info\nCellID(HEX)=0x5B10\nCellID(DIGIT)=23312\nLAC(HEX)=0x2B5C\nLAC(DIGIT)=11100\nARFCN=10738\n"
     "PSC=401\nRSCP=-85\nECIO=-7\nSignalSet=0\nARFCN,PSC,RSCP,ECIO\n"},
    {"umts_count_larger_than_the_tlv", Query::cell_location,
     tlv(0x11, cat({umts(9), {0x01, 0x00, 0x02, 0x00, 0xFD, 0xFF, 0xFC, 0xFF, 0x03, 0x00}})),
     "UMTS Info\nCellID(HEX)=0x5B10\nCellID(DIGIT)=23312\nLAC(HEX)=0x2B5C\nLAC(DIGIT)=11100\nARFCN=10738\n"
     "PSC=401\nRSCP=-85\nECIO=-7\nSignalSet=9\nARFCN,PSC,RSCP,ECIO\n1,2,-3,-4\n"},
    {"umts_cut_in_the_middle", Query::cell_location,
     tlv(0x11, {0x10, 0x5B, 0x13, 0xF0, 0x10, 0x5C, 0x2B, 0xF2}),
     "UMTS Info\nCellID(HEX)=0x5B10\nCellID(DIGIT)=23312\nLAC(HEX)=0x2B5C\nLAC(DIGIT)=11100\n"},
    {"lte_entry_missing_its_last_field", Query::cell_location,
     tlv(0x13, {0, 0x13, 0x00, 0x62, 0x5C, 0x2B, 0xCD, 0xAB, 0x23, 0x01, 0xFB, 0x04, 0xD6, 0x00,
                3, 20,   10,   30,   1,    0xD6, 0x00, 0xA1, 0xFF, 0x04, 0xFC, 0x44, 0xFD, 0x1E}),
     "LTE Info\nIdle=0\nTAC(HEX)=2B5C\nTAC(DIGIT)=11100\nGlobalCellID(HEX)=0x0123ABCD\n"
     "GlobalCellID(DIGIT)=19114957\nARFCN=1275\nServingCellID(HEX)=0x000000D6\nServingCellID(DIGIT)=214\n"
     "SignalInfoSet=1\nPCI,RSRQ,RSRP,RSSI\n"},
    {"geran", Query::cell_location, tlv(0x10, {0x45, 0x23, 0x01, 0x00, 1, 2, 3, 0x21, 0x4E, 0x3E, 0x00}),
     "GERAN Info\nCellID(HEX)=0x00012345\nCellID(DIGIT)=74565\nLAC(HEX)=0x4E21\nLAC(DIGIT)=20001\nARFCN=62\n"
     "RxLevel=0\n"},
    {"rrc_short", Query::cell_location, tlv(0x2C, {1, 0}), ""},
    {"cell_location_unsupported", Query::cell_location,
     cat({tlv(0x01, {}), tlv(0x12, {}), tlv(0x14, {}), tlv(0x2B, {}), tlv(0x2D, {})}), "",
     "Unsupport Type [0x01]\nUnsupport Type [0x2D]\n"},
    {"ca_list_count_past_the_tlv", Query::lte_ca_info,
     tlv(0x15, {3, 0x57, 0x00, 0xEA, 0x0B, 3, 0, 0, 0, 7, 0, 2, 0, 0, 0, 1, 0x58}),
     "ScellInfoList=3\nPCI,Freq,DL_Bandwidth,band,Scell_state,Scell_idx\n87,3050,3,7,2,1\n"},
    {"ca_negative_state", Query::lte_ca_info, tlv(0x10, {0x57, 0x00, 0xEA, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF}),
     "ScellPCI=87\nScellFreq=3050\nScellState=-1\n"},
    {"ca_unsupported", Query::lte_ca_info, tlv(0x20, {}), "", "Unsupport Type [0x20]\n"},
};

class ReportLines : public ::testing::TestWithParam<Case> {};

TEST_P(ReportLines, WritesWhatIsThereAndStops) {
  const Case& c = GetParam();
  nasprobe::ReportText r;
  nasprobe::report_tlvs(c.q, Field{c.area.data(), c.area.size()}, r);
  EXPECT_EQ(r.file, c.file);
  EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Tlvs, ReportLines, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A NAS answer: header, TLV length at 11, TLVs from 13.
Bytes answer(const Bytes& tlvs, int qmux_len = -1, int tlv_len = -1) {
  uint16_t tl = tlv_len >= 0 ? static_cast<uint16_t>(tlv_len) : static_cast<uint16_t>(tlvs.size());
  uint16_t ql = qmux_len >= 0 ? static_cast<uint16_t>(qmux_len) : static_cast<uint16_t>(12 + tlvs.size());
  Bytes m = {
      0x01, static_cast<uint8_t>(ql), static_cast<uint8_t>(ql >> 8), 0x80, 0x03, 0x01, 0x02, 0x01, 0x00, 0x24,
      0x00, static_cast<uint8_t>(tl), static_cast<uint8_t>(tl >> 8)};
  m.insert(m.end(), tlvs.begin(), tlvs.end());
  return m;
}

TEST(TlvArea, IsBoundedByTheTlvLengthTheMessageAndTheRecord) {
  const Bytes two = cat({tlv(0x10, {1}), tlv(0x26, {0x2D, 0x01})});
  auto walk = [](const Bytes& msg, size_t received) {
    nasprobe::ReportText r;
    nasprobe::report_tlvs(Query::serving_system, nasprobe::tlv_area(msg.data(), received, 11, 13), r);
    return r.file;
  };
  EXPECT_EQ(walk(answer(two), 13 + two.size()), "RoamingIndicator=1\nPSC=301\n");
  // The TLV length stops the walk after the first TLV.
  EXPECT_EQ(walk(answer(two, -1, 4), 13 + two.size()), "RoamingIndicator=1\n");
  // The QMUX length ends the message before the second TLV's value: it is cut, no line for it.
  EXPECT_EQ(walk(answer(two, 12 + 4 + 1, -1), 13 + two.size()), "RoamingIndicator=1\n");
  // A TLV length past the message end: what the message holds.
  EXPECT_EQ(walk(answer(two, -1, 60000), 13 + two.size()), "RoamingIndicator=1\nPSC=301\n");
  // Lengths far past the 2048-byte record, in a buffer that goes on: nothing beyond the record is read.
  // The UMTS value starts at byte 16 of the message, its entries 16 bytes later: 2016 bytes of the record
  // hold 252 of the 255 entries claimed.
  Bytes big = answer(tlv(0x11, cat({umts(255), Bytes(3000, 0x01)}), 0xFFFF), 0xFFFF, 0xFFFF);
  big.resize(8192, 0x01);
  nasprobe::ReportText r;
  nasprobe::report_tlvs(Query::cell_location, nasprobe::tlv_area(big.data(), big.size(), 11, 13), r);
  size_t entries = 0;
  for (size_t p = r.file.find("257,257,257,257\n"); p != std::string::npos;
       p = r.file.find("257,257,257,257\n", p + 1))
    ++entries;
  EXPECT_EQ(entries, 252u);
  // Too short for a header: nothing.
  EXPECT_EQ(walk(answer(two), 5), "");
}

TEST(Dump, RequestBytesSixteenALineAndTlvs) {
  Bytes req(17);
  for (size_t i = 0; i < req.size(); ++i) req[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(nasprobe::dump_bytes(req.data(), req.size()),
            "=====  Dump QMI String =====\n00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n10 \n");
  Bytes area = cat({tlv(0x02, {0, 0, 0, 0}), tlv(0x10, {}), tlv(0x11, {0xAB}, 5)});
  EXPECT_EQ(nasprobe::dump_tlvs(Field{area.data(), area.size()}),
            "TLV type = 0x02\nTLV Length = 4\nTLV Content = 00 00 00 00 \n"
            "TLV type = 0x10\nTLV Length = 0\n"
            "TLV type = 0x11\nTLV Length = 5\nTLV Content = AB \n");
}

}  // namespace
