// Quectel EC2x / SIMCom SIM8200: the masks of the family's band command and the bands it reports. Expected
// masks are worked out by hand from the band tables: each selected row that a module lists adds its bit,
// nothing else does.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ec2x_parse.h"
#include "parse_fixture.h"

namespace {

using namespace plugin::band;
using namespace parse_test;

// ---- EC2x ----------------------------------------------------------------------------------------------
struct Ec2xCase {
  const char *name;
  const char *hw;
  cellular_band_select_t selection;
  uint64_t gw, lte, third;
};
void PrintTo(const Ec2xCase &c, std::ostream *os) { *os << c.name; }

class Ec2xMasks : public ::testing::TestWithParam<Ec2xCase> {};

TEST_P(Ec2xMasks, FromTheVariantsRows) {
  const Ec2xCase &c = GetParam();
  const ec2x_variant *v = ec2x_variant_of(c.hw);
  ASSERT_NE(v, nullptr);
  const quectel_masks m = ec2x_masks(*v, c.selection);
  EXPECT_EQ(m.gw, c.gw) << std::hex << m.gw;
  EXPECT_EQ(m.lte, c.lte) << std::hex << m.lte;
  EXPECT_EQ(m.third, c.third) << std::hex << m.third;
}

INSTANTIATE_TEST_SUITE_P(
    Variants, Ec2xMasks,
    ::testing::Values(
        // All selections 0: every listed row of each default.
        // J: WCDMA 0x400A1 = rows 0, 5, 7, 18; no GSM; LTE 0x2060085 and row 8 of column 6.
        Ec2xCase{"j_defaults", "J", sel(0, 0, 0, 0, 0), 0x10 | 0x40 | 0x80 | 0x100, 0x2060085 | col6(0x100),
                 0},
        // A: WCDMA 0x1A = rows 1, 3, 4; no column 6.
        Ec2xCase{"a_defaults", "A", sel(0, 0, 0, 0, 0), 0x20 | 0x200 | 0x40, 0x80A, 0},
        // V: LTE only.
        Ec2xCase{"v_defaults", "V", sel(0, 0, 0, 0, 0), 0, 0x1008, 0},
        // E: GSM 0x1100 = rows 8, 12; WCDMA 0x91 = rows 0, 4, 7.
        Ec2xCase{"e_defaults", "E", sel(0, 0, 0, 0, 0), 0x1 | 0x2 | 0x10 | 0x40 | 0x80, 0x800D5 | col6(0x1A0),
                 0},
        // AU: GSM 0x3180 = rows 7, 8, 12, 13; WCDMA 0x93 = rows 0, 1, 4, 7.
        Ec2xCase{"au_defaults", "AU", sel(0, 0, 0, 0, 0), 0xF | 0xF0, 0x80000DF | col6(0x80), 0},
        // CE (EC20): CDMA default 0x142 = rows 1, 6, 8: rows 1 and 6 into the third mask, row 8 adds 0x400.
        Ec2xCase{"ce_defaults", "CE", sel(0, 0, 0, 0, 0), 0x3 | 0x10 | 0x80 | 0x400, 0x85 | col6(0x1E0),
                 0x1 | 0x20},
        // EU: the default 0x80808C5 holds band 12 (row 11), which is not an EU row: it is dropped.
        Ec2xCase{"eu_defaults", "EU", sel(0, 0, 0, 0, 0), 0x3 | 0x90, 0x80800C5 | col6(0x1A0), 0},
        // G: every row of the defaults: 0x3FF, and bands 38-41 (column 6 rows 5-8, bits 37-40).
        Ec2xCase{"g_defaults", "G", sel(0, 0, 0, 0, 0), 0x3FF, 0xB0E18DF | 0x1E000000000ull, 0},

        // A selection of rows: DCS-1800 (row 12), WCDMA band 1 (row 0), LTE bands 3, 12 and 20, band 41.
        // Band 12 (row 11) is not an EC25-E band and is dropped.
        Ec2xCase{"e_selected", "E", sel(0x1000, 0x1, 0, 0x4 | 0x800 | 0x80000, 0x100), 0x2 | 0x10,
                 0x80004 | col6(0x100), 0},
        // Only column 6 selected: no LTE 1-32 band at all (the defaults stand in only when both are 0).
        Ec2xCase{"e_only_column6", "E", sel(0, 0, 0, 0, 0x20), 0xD3, col6(0x20), 0},
        // 99 in lte_1_32 on a 99 variant: no column 4 band; lte_33_64 0 adds nothing.
        Ec2xCase{"e_99_lte_1_32", "E", sel(0, 0, 0, 99, 0), 0xD3, 0, 0},
        Ec2xCase{"e_99_lte_33_64", "E", sel(0, 0, 0, 0x4, 99), 0xD3, 0x4, 0},
        Ec2xCase{"j_99_both", "J", sel(0, 0, 0, 99, 99), 0x1D0, 0, 0},
        // Without the 99 rule, 99 is a mask (rows 0, 1, 5, 6): G lists rows 0, 1 and 6.
        Ec2xCase{"g_99_is_a_mask", "G", sel(0, 0, 0, 99, 0), 0x3FF, 0x43, 0},
        // A WCDMA row the variant does not list (row 2 on the AU) adds nothing.
        Ec2xCase{"au_unlisted_wcdma_row", "AU", sel(0, 0x5, 0, 0x1, 0), 0xF | 0x10, 0x1, 0},
        // CE: CDMA row 8 alone goes to the GSM/WCDMA mask; row 1 alone to the third mask.
        Ec2xCase{"ce_cdma_row8", "CE", sel(0, 0, 0x100, 0x1, 0), 0x93 | 0x400, 0x1, 0},
        Ec2xCase{"ce_cdma_row1", "CE", sel(0, 0, 0x2, 0x1, 0), 0x93, 0x1, 0x1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(Ec2xVariants, OnlyTheListedHardwareVersions) {
  for (const char *hw : {"J", "A", "V", "E", "AU", "CE", "EU", "G"})
    EXPECT_NE(ec2x_variant_of(hw), nullptr) << hw;
  for (const char *hw : {"", "e", "EUX", "AU ", "SIM8200", "1.0"})
    EXPECT_EQ(ec2x_variant_of(hw), nullptr) << hw;
  EXPECT_STREQ(ec2x_variant_of("EU")->log_line, "Prepare EC25-E set band!!!");
  EXPECT_STREQ(ec2x_variant_of("CE")->log_line, "Prepare EC20 set band!!!");
  EXPECT_STREQ(ec2x_variant_of("G")->log_line, "Prepare EG25-G set band!!!");
}

// ---- capabilities --------------------------------------------------------------------------------------
TEST(Ec2xCapability, ByModel) {
  expect_capabilities({
      {"sim8200",
       ec2x_capability("SIMCOM_SIM8200EA-M2"),
       {none, 0x9F, 0, 0xBB0F38DF, 0x42, 0x87E2, 0x090808D7, 0x180, 0x7042}},
      {"ec25", ec2x_capability("EC25"), {none, 0x9F, 0, 0xBB0F38DF, 0x42, 0xA3E2, 0x080808D7, 0x100, 0x7042}},
      {"ec2x_no_model",
       ec2x_capability(""),
       {none, 0x9F, 0, 0xBB0F38DF, 0x42, 0xA3E2, 0x080808D7, 0x100, 0x7042}},
  });
}

}  // namespace
