// The bounded reader and the QMUX view: what they give for whole messages and for every way a message
// can lie about itself (a header cut short, a QMUX or TLV length past the bytes, a TLV past the area's
// end). Each message is laid out by hand; the expected fields are read off that layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/qmux.h"

namespace {

using support::Bytes;
using support::QmuxView;
using Raw = std::vector<uint8_t>;

struct TlvSeen {
  uint8_t type;
  uint16_t length;  // as claimed
  Raw value;        // what was handed out
  bool operator==(const TlvSeen&) const = default;
};

std::vector<TlvSeen> walk(Bytes area) {
  std::vector<TlvSeen> out;
  support::TlvWalk w{area};
  for (support::Tlv t; w.next(t);)
    out.push_back({t.type, t.length, Raw(t.value.data(), t.value.data() + t.value.size())});
  return out;
}

struct ViewCase {
  const char* name;
  Raw bytes;
  bool has_header;
  uint8_t service, client, sdu_flags;
  uint16_t txn, message;
  size_t whole_size;
  std::vector<TlvSeen> tlvs;
};

// A control answer: QMUX length 16, SDU flags 1, txn 7, message 0x0022, TLV length 5, TLV 02 = AA BB.
const Raw kControl = {0x01, 0x10, 0x00, 0x80, 0x00, 0x00, 0x01, 0x07, 0x22,
                      0x00, 0x05, 0x00, 0x02, 0x02, 0x00, 0xAA, 0xBB};
// A NAS answer for client 1: QMUX length 16, txn 0x1234, message 0x0024, TLV length 4, TLV 10 = 05.
const Raw kNas = {0x01, 0x10, 0x00, 0x80, 0x03, 0x01, 0x02, 0x34, 0x12,
                  0x24, 0x00, 0x04, 0x00, 0x10, 0x01, 0x00, 0x05};

Raw with(Raw r, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) r.at(at++) = b;
  return r;
}
Raw first(const Raw& r, size_t n) { return Raw(r.begin(), r.begin() + static_cast<long>(n)); }

const ViewCase kViewCases[] = {
    {"whole_control_answer", kControl, true, 0x00, 0x00, 0x01, 7, 0x0022, 17, {{0x02, 2, {0xAA, 0xBB}}}},
    {"whole_nas_answer", kNas, true, 0x03, 0x01, 0x02, 0x1234, 0x0024, 17, {{0x10, 1, {0x05}}}},
    // The control header ends at 12; nine bytes hold the txn but not the message id.
    {"short_control_header", first(kControl, 9), false, 0x00, 0x00, 0x01, 7, 0, 9, {}},
    // Twelve bytes: a control header, not a NAS one (its TLV length ends at 13).
    {"short_nas_header", first(kNas, 12), false, 0x03, 0x01, 0x02, 0x1234, 0x0024, 12, {}},
    {"interface_byte_only", {0x01}, false, 0, 0, 0, 0, 0, 1, {}},
    {"nothing", {}, false, 0, 0, 0, 0, 0, 0, {}},
    // A QMUX length far past the bytes: the message is what is there.
    {"qmux_length_beyond_data", with(kControl, 1, {0x00, 0x01}), true, 0x00, 0x00, 0x01, 7, 0x0022, 17,
     {{0x02, 2, {0xAA, 0xBB}}}},
    // A QMUX length of 14 ends the message after the TLV's header: its value is not handed out.
    {"qmux_length_cuts_the_tlv", with(kControl, 1, {14, 0x00}), true, 0x00, 0x00, 0x01, 7, 0x0022, 15,
     {{0x02, 2, {}}}},
    // A QMUX length that ends inside the header: no TLV area, the header fields as the bytes hold them.
    {"qmux_length_inside_the_header", with(kNas, 1, {4, 0x00}), true, 0x03, 0x01, 0x02, 0x1234, 0x0024, 5, {}},
    // A TLV length past the bytes: the TLVs that are there.
    {"tlv_length_beyond_data", with(kNas, 11, {0xFF, 0xFF}), true, 0x03, 0x01, 0x02, 0x1234, 0x0024, 17,
     {{0x10, 1, {0x05}}}},
    // A TLV length of 2 ends the area inside the first TLV's header: no whole TLV header, no TLV.
    {"tlv_length_inside_a_tlv_header", with(kNas, 11, {2, 0x00}), true, 0x03, 0x01, 0x02, 0x1234, 0x0024, 17,
     {}},
};

class QmuxViewTable : public ::testing::TestWithParam<ViewCase> {};

TEST_P(QmuxViewTable, ReadsTheHeaderAsThereAndTheTlvsWithinEveryBound) {
  const ViewCase& c = GetParam();
  const QmuxView v{Bytes{c.bytes.data(), c.bytes.size()}};
  EXPECT_EQ(v.has_header(), c.has_header);
  EXPECT_EQ(v.service(), c.service);
  EXPECT_EQ(v.client(), c.client);
  EXPECT_EQ(v.sdu_flags(), c.sdu_flags);
  EXPECT_EQ(v.txn(), c.txn);
  EXPECT_EQ(v.message(), c.message);
  EXPECT_EQ(v.whole().size(), c.whole_size);
  EXPECT_EQ(walk(v.tlvs()), c.tlvs);
  // Nothing the view hands out lies outside the bytes.
  for (Bytes b : {v.whole(), v.sdu(), v.tlvs()})
    if (b.size() > 0) {
      EXPECT_GE(b.data(), c.bytes.data());
      EXPECT_LE(b.data() + b.size(), c.bytes.data() + c.bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, QmuxViewTable, ::testing::ValuesIn(kViewCases),
                         [](const ::testing::TestParamInfo<ViewCase>& i) { return std::string(i.param.name); });

struct WalkCase {
  const char* name;
  Raw area;
  std::vector<TlvSeen> tlvs;
};

const WalkCase kWalkCases[] = {
    {"two_whole", {0x10, 0x01, 0x00, 0x05, 0x11, 0x02, 0x00, 0x01, 0x02},
     {{0x10, 1, {0x05}}, {0x11, 2, {0x01, 0x02}}}},
    {"empty_value", {0x10, 0x00, 0x00, 0x11, 0x01, 0x00, 0x07}, {{0x10, 0, {}}, {0x11, 1, {0x07}}}},
    // The second TLV claims 8 bytes, 2 are there: handed out as far as it goes, and the walk ends.
    {"tlv_past_end",
     {0x10, 0x01, 0x00, 0x05, 0x11, 0x08, 0x00, 0x01, 0x02},
     {{0x10, 1, {0x05}}, {0x11, 8, {0x01, 0x02}}}},
    // A length of 0xFFFF: the walk must not wrap around and start again inside the area.
    {"tlv_length_ffff", {0x10, 0xFF, 0xFF, 0x10, 0x01, 0x00, 0x05}, {{0x10, 0xFFFF, {0x10, 0x01, 0x00, 0x05}}}},
    // Two bytes after a whole TLV: no TLV header, nothing more.
    {"tlv_header_cut_short", {0x10, 0x01, 0x00, 0x05, 0x11, 0x08}, {{0x10, 1, {0x05}}}},
    {"header_only", {0x10, 0x01}, {}},
    {"none", {}, {}},
};

class TlvWalkTable : public ::testing::TestWithParam<WalkCase> {};

TEST_P(TlvWalkTable, HandsOutNothingBeyondTheArea) {
  const WalkCase& c = GetParam();
  EXPECT_EQ(walk(Bytes{c.area.data(), c.area.size()}), c.tlvs);
}

INSTANTIATE_TEST_SUITE_P(Bounds, TlvWalkTable, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

struct FieldCase {
  const char* name;
  size_t at;
  int width;  // 1, 2 or 4
  bool there;
  uint32_t value;
};

// Over the four bytes 01 02 03 84.
const FieldCase kFieldCases[] = {
    {"u8_first", 0, 1, true, 0x01},
    {"u8_last", 3, 1, true, 0x84},
    {"u8_past", 4, 1, false, 0},
    {"u16_little_endian", 1, 2, true, 0x0302},
    {"u16_half_there", 3, 2, false, 0},
    {"u32_whole", 0, 4, true, 0x84030201},
    {"u32_one_short", 1, 4, false, 0},
    {"offset_that_wraps", std::numeric_limits<size_t>::max(), 2, false, 0},
};

class FieldTable : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTable, ReadsOnlyWhatIsThere) {
  const FieldCase& c = GetParam();
  const uint8_t four[4] = {0x01, 0x02, 0x03, 0x84};
  const Bytes b{four, sizeof four};
  bool got = false;
  uint32_t v = 0;
  if (c.width == 1) {
    uint8_t x = 0;
    got = b.u8(c.at, x);
    v = x;
  } else if (c.width == 2) {
    uint16_t x = 0;
    got = b.u16(c.at, x);
    v = x;
  } else {
    uint32_t x = 0;
    got = b.u32(c.at, x);
    v = x;
  }
  EXPECT_EQ(got, c.there);
  EXPECT_EQ(v, c.value);
}

INSTANTIATE_TEST_SUITE_P(Bounds, FieldTable, ::testing::ValuesIn(kFieldCases),
                         [](const ::testing::TestParamInfo<FieldCase>& i) { return std::string(i.param.name); });

TEST(Bytes, SignedFieldsAndSubViewsStayInside) {
  const uint8_t four[4] = {0xFF, 0xFE, 0x03, 0x84};
  const Bytes b{four, sizeof four};
  int16_t s = 0;
  ASSERT_TRUE(b.i16(0, s));
  EXPECT_EQ(s, -257);
  int8_t c = 0;
  ASSERT_TRUE(b.i8(3, c));
  EXPECT_EQ(c, -124);
  EXPECT_EQ(b.sub(2, 100).size(), 2u);
  EXPECT_EQ(b.sub(4, 1).size(), 0u);
  EXPECT_EQ(b.sub(5, 1).size(), 0u);
  EXPECT_EQ(Bytes(nullptr, 10).size(), 0u);
}

// The writer lays out what the view reads: the same header and TLVs back, in both transaction widths.
TEST(QmuxWriter, WritesWhatTheViewReads) {
  for (uint8_t service : {support::kQmiControl, uint8_t{0x03}}) {
    std::string tlvs;
    support::put_tlv(tlvs, 0x02, std::string("\x00\x00\x00\x00", 4));
    support::put_tlv(tlvs, 0x10, "\x05");
    const std::string m = support::qmux_message({0x80, service, 0x01, 0x02, 0x0107, 0x0024}, tlvs);
    const QmuxView v{Bytes{m}};
    EXPECT_EQ(m.size(), 1u + v.length());
    EXPECT_EQ(m.size(), v.tlvs_at() + tlvs.size());
    EXPECT_TRUE(v.has_header());
    EXPECT_EQ(v.flags(), 0x80);
    EXPECT_EQ(v.service(), service);
    EXPECT_EQ(v.client(), 0x01);
    EXPECT_EQ(v.sdu_flags(), 0x02);
    // The control service's transaction id is one byte: 0x0107 is written as 0x07.
    EXPECT_EQ(v.txn(), service == support::kQmiControl ? 0x07 : 0x0107);
    EXPECT_EQ(v.message(), 0x0024);
    EXPECT_EQ(walk(v.tlvs()), (std::vector<TlvSeen>{{0x02, 4, {0, 0, 0, 0}}, {0x10, 1, {0x05}}}));
  }
}

}  // namespace
