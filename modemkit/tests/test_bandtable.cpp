// Band name tables: the names of every column at their record offsets, which bits are left alone, the
// once-only build, and masks formed from row numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include "modemkit/bandtable.h"
#include "modemkit/cellular_info.h"

extern "C" int c_band_table_name(int column, int bit, char* out, size_t size);
extern "C" uint64_t c_band_mask(const int* rows, int count);

namespace {

// A record the table is built in; filled with a pattern first so that writes and non-writes both show.
struct Record {
  std::unique_ptr<cellular_info_t> r = std::make_unique<cellular_info_t>();
  Record() {
    std::memset(r.get(), '#', sizeof *r);
    r->band_table_ready = 0;
  }
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(r.get()); }
  // The slot of bit n of column c (1-9), addressed by its byte offset in the record.
  const char* slot(int c, int n) {
    return reinterpret_cast<const char*>(bytes() + 4 + 2048 * (c - 1) + 64 * n);
  }
  bool untouched(int c, int n) {
    for (int i = 0; i < 64; ++i)
      if (slot(c, n)[i] != '#') return false;
    return true;
  }
};

struct Name {
  int column;
  int bit;
  const char* text;
};

const Name kNames[] = {
    // GSM
    {1, 0, "T-GSM-380 (380MHz)"},
    {1, 1, "T-GSM-410 (410MHz)"},
    {1, 2, "GSM-450 (450MHz)"},
    {1, 6, "T-GSM-810 (810MHz)"},
    {1, 7, "GSM-850 (850MHz)"},
    {1, 8, "P-GSM-900 (900MHz)"},
    {1, 9, "E-GSM-900 (900MHz)"},
    {1, 10, "R-GSM-900 (900MHz)"},
    {1, 12, "DCS-1800 (1800MHz)"},
    {1, 13, "PCS-1900 (1900MHz)"},
    // WCDMA: bit n is band n + 1
    {2, 0, "Band1 (2100MHz)"},
    {2, 4, "Band5 (850MHz)"},
    {2, 5, "Band6 (800MHz)"},
    {2, 7, "Band8 (900MHz)"},
    {2, 8, "Band9 (1700MHz)"},
    {2, 18, "Band19 (800MHz)"},
    {2, 21, "Band22 (3500MHz)"},
    {2, 25, "Band26 (850MHz)"},
    {2, 31, "Band32 (1500MHz)"},
    {2, 14, ""},
    {2, 17, ""},
    {2, 22, ""},
    {2, 30, ""},
    // CDMA band classes
    {3, 0, "Band A lower (1900MHz)"},
    {3, 1, "Band A upper (2000MHz)"},
    {3, 3, "Band B upper (1900MHz)"},
    {3, 5, "Band D (2600MHz)"},
    {3, 6, "Band E (2300MHz)"},
    {3, 8, "CDMA EVDO (800MHz)"},
    {3, 9, "CDMA 1x (800MHz)"},
    // LTE 1-32
    {4, 0, "Band1 (2100MHz)"},
    {4, 2, "Band3 (1800MHz)"},
    {4, 5, "Band6 (850MHz)"},
    {4, 6, "Band7 (2600MHz)"},
    {4, 8, "Band9 (1800MHz)"},
    {4, 16, "Band17 (700MHz)"},
    {4, 18, "Band19 (850MHz)"},
    {4, 19, "Band20 (800MHz)"},
    {4, 23, "Band24 (1600MHz)"},
    {4, 27, "Band28 (700MHz)"},
    {4, 30, "Band31 (450MHz)"},
    {4, 31, "Band32 (1500MHz)"},
    {4, 14, ""},
    {4, 15, ""},
    // LTE 65-96: bit n is band n + 65
    {5, 0, "Band65 (2100MHz)"},
    {5, 6, "Band71 (600MHz)"},
    {5, 7, "Band72 (450MHz)"},
    {5, 11, "Band76 (1500MHz)"},
    {5, 12, ""},
    {5, 31, ""},
    // LTE 33-64: bit n is band n + 33
    {6, 0, "Band33 (2100MHz)"},
    {6, 7, "Band40 (2300MHz)"},
    {6, 8, "Band41 (2500MHz)"},
    {6, 13, "Band46 (5200MHz)"},
    {6, 15, "Band48 (3600MHz)"},
    // NR n1-n32
    {7, 0, "n1 (2100MHz)"},
    {7, 2, "n3 (1800MHz)"},
    {7, 3, ""},
    {7, 4, "n5 (850MHz)"},
    {7, 17, "n18 (800MHz)"},
    {7, 27, "n28 (700MHz)"},
    {7, 29, "n30 (2300MHz)"},
    {7, 31, ""},
    // NR n33-n64
    {8, 0, ""},
    {8, 1, "n34 (2000MHz)"},
    {8, 8, "n41 (2600MHz)"},
    {8, 15, "n48 (3600MHz)"},
    {8, 20, "n53 (2500MHz)"},
    {8, 31, ""},
    // NR n65-n96
    {9, 0, "n65 (2100MHz)"},
    {9, 12, "n77 (3700MHz)"},
    {9, 13, "n78 (3500MHz)"},
    {9, 14, "n79 (4700MHz)"},
    {9, 20, ""},
    {9, 21, "n86 (1700MHz)"},
    {9, 30, "n95 (2000MHz)"},
    {9, 31, ""},
};

TEST(BandTable, NamesSitAtTheirOffsets) {
  Record rec;
  EXPECT_EQ(set_band_table(rec.r.get()), 1);
  for (const Name& n : kNames) {
    EXPECT_STREQ(rec.slot(n.column, n.bit), n.text) << "column " << n.column << " bit " << n.bit;
    // and the same slot through the record's own field
    EXPECT_STREQ(rec.r->band_table[n.column - 1][n.bit], n.text);
  }
  EXPECT_EQ(rec.r->band_table_ready, 1u);
}

TEST(BandTable, BitsWithoutANameOfNamedColumnsKeepTheRecordBytes) {
  Record rec;
  set_band_table(rec.r.get());
  struct Kept {
    int column, first, last;
  };
  // GSM bit 11 and 14-31, CDMA 10-31, LTE 33-64 bits 16-31.
  for (const Kept& k : {Kept{1, 11, 11}, Kept{1, 14, 31}, Kept{3, 10, 31}, Kept{6, 16, 31}})
    for (int bit = k.first; bit <= k.last; ++bit)
      EXPECT_TRUE(rec.untouched(k.column, bit)) << "column " << k.column << " bit " << bit;
  // Everything past the table is not the table's.
  for (std::size_t i = 18436; i < sizeof(cellular_info_t); ++i) ASSERT_EQ(rec.bytes()[i], '#') << i;
}

TEST(BandTable, NamedBitsPerColumnAndTheirForm) {
  Record rec;
  std::memset(rec.r.get(), 0, sizeof *rec.r);
  set_band_table(rec.r.get());
  struct Column {
    int column;
    int named;       // bands the column lists
    const char* re;  // form of every name
    int first_band;  // band of bit 0, 0 for named columns
  };
  const Column columns[] = {
      {1, 13, R"(.+ \(\d+MHz\))", 0},         {2, 21, R"(Band(\d+) \(\d+MHz\))", 1},
      {3, 10, R"(.* \(\d+MHz\))", 0},         {4, 30, R"(Band(\d+) \(\d+MHz\))", 1},
      {5, 12, R"(Band(\d+) \(\d+MHz\))", 65}, {6, 16, R"(Band(\d+) \(\d+MHz\))", 33},
      {7, 16, R"(n(\d+) \(\d+MHz\))", 1},     {8, 9, R"(n(\d+) \(\d+MHz\))", 33},
      {9, 23, R"(n(\d+) \(\d+MHz\))", 65},
  };
  for (const Column& c : columns) {
    int named = 0;
    const std::regex form(c.re);
    for (int bit = 0; bit < 32; ++bit) {
      const char* s = rec.slot(c.column, bit);
      ASSERT_LT(strnlen(s, 64), 64u) << "unterminated slot " << c.column << "/" << bit;
      if (*s == '\0') continue;
      ++named;
      std::cmatch m;
      ASSERT_TRUE(std::regex_match(s, m, form)) << s;
      if (c.first_band != 0) {
        EXPECT_EQ(std::stoi(m[1].str()), c.first_band + bit) << s;
      }
    }
    EXPECT_EQ(named, c.named) << "column " << c.column;
  }
}

TEST(BandTable, ABuiltTableIsNotRebuilt) {
  // A record that says its table is built keeps it, even with empty slots.
  Record rec;
  std::memset(rec.r->band_table, 0, sizeof rec.r->band_table);
  rec.r->band_table_ready = 1;
  auto before = std::make_unique<cellular_info_t>(*rec.r);
  set_band_table(rec.r.get());
  EXPECT_EQ(std::memcmp(before.get(), rec.r.get(), sizeof *before), 0);
  // Built once, a second call changes nothing either.
  Record fresh;
  EXPECT_EQ(set_band_table(fresh.r.get()), 1);
  std::memcpy(before.get(), fresh.r.get(), sizeof *before);
  set_band_table(fresh.r.get());
  EXPECT_EQ(std::memcmp(before.get(), fresh.r.get(), sizeof *before), 0);
  EXPECT_EQ(set_band_table(nullptr), 0);
}

TEST(BandPow, PowersOfTwo) {
  struct Case {
    int exponent;
    uint64_t value;
  };
  for (const Case& c :
       {Case{0, 1}, Case{-3, 1}, Case{-2147483647 - 1, 1}, Case{1, 2}, Case{3, 8}, Case{31, 2147483648ull},
        Case{32, 4294967296ull}, Case{63, 9223372036854775808ull}, Case{64, 0}, Case{1000, 0}}) {
    EXPECT_EQ(band_pow(2, c.exponent), c.value) << c.exponent;
  }
  EXPECT_EQ(band_pow(10, 4), 16u) << "the base is ignored";
}

TEST(BandPow, MasksFromRowNumbers) {
  // LTE bands 1, 3, 7, 20 and 28 are rows 0, 2, 6, 19 and 27 of column 4.
  uint64_t lte = 0;
  for (int band : {1, 3, 7, 20, 28}) lte |= band_pow(2, band - 1);
  EXPECT_EQ(lte, 0x08080045u);
  // LTE band 41 is row 8 of column 6; NR n78 row 13 of column 9; WCDMA band 8 row 7 of column 2.
  EXPECT_EQ(band_pow(2, 41 - 33), 0x100u);
  EXPECT_EQ(band_pow(2, 78 - 65), 0x2000u);
  EXPECT_EQ(band_pow(2, 8 - 1), 0x80u);
}

TEST(BandTableFromC, HeaderServesACHost) {
  char name[64];
  EXPECT_EQ(c_band_table_name(9, 13, name, sizeof name), 1);
  EXPECT_STREQ(name, "n78 (3500MHz)");
  const int rows[] = {0, 2, 19};  // LTE bands 1, 3 and 20
  EXPECT_EQ(c_band_mask(rows, 3), 0x80005u);
}

}  // namespace
