// The band rules on their own: which SIM's selection applies, the masks of each family's band command,
// the capability masks and the reading of the Quectel band answer. Expected masks are worked out by hand
// from the band tables: each selected row that a module lists adds its bit, nothing else does.
#include <gtest/gtest.h>

#include <string>

#include "band_parse.h"
#include "ec2x_parse.h"
#include "em7565_parse.h"
#include "ep06_parse.h"
#include "mc74xx_parse.h"
#include "quectel_parse.h"

namespace {

using namespace plugin::band;

cellular_band_select_t sel(uint32_t gsm, uint32_t wcdma, uint32_t cdma, uint32_t lte4, uint32_t lte6) {
  cellular_band_select_t s{};
  s.gsm = gsm;
  s.wcdma = wcdma;
  s.cdma = cdma;
  s.lte_1_32 = lte4;
  s.lte_33_64 = lte6;
  s.enable = 1;
  return s;
}

// ---- selection choice ----------------------------------------------------------------------------------
TEST(BandSelection, SimAInSingleSimUseOtherwiseByCardStatus) {
  struct Case {
    uint32_t dual, status;
    std::optional<sim> want;
  };
  const Case cases[] = {
      {0, 0, sim::a}, {0, 2, sim::a},       {0, 7, sim::a},  // single-SIM: the card status does not matter
      {3, 0, sim::a}, {3, 1, sim::a},       {3, 2, sim::b},
      {1, 2, sim::b}, {3, 3, std::nullopt}, {1, 0xFFFFFFFFu, std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(selection_for(c.dual, c.status), c.want) << c.dual << "/" << c.status;
}

TEST(BandSelection, BlockOfTheChosenSim) {
  cellular_info_t r{};
  r.band_select_simA.lte_1_32 = 1;
  r.band_select_simB.lte_1_32 = 2;
  EXPECT_EQ(block_of(r, sim::a).lte_1_32, 1u);
  EXPECT_EQ(block_of(r, sim::b).lte_1_32, 2u);
}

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

// Column 6 row k is bit 32 + k of the LTE mask.
constexpr uint64_t col6(uint64_t rows) { return rows << 32; }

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

// ---- EP06 ----------------------------------------------------------------------------------------------
TEST(Ep06Masks, DefaultsAndSelections) {
  struct Case {
    const char *name;
    cellular_band_select_t selection;
    uint64_t gw, lte;
  };
  const Case cases[] = {
      // WCDMA 0x95 = rows 0, 2, 4, 7; LTE 0x880800D5 (all listed) and 0x1A0 (rows 5, 7, 8).
      {"defaults", sel(0, 0, 0, 0, 0), 0x10 | 0x800 | 0x40 | 0x80, 0x880800D5 | col6(0x1A0)},
      // Row 2 alone (band 3), LTE bands 1 and 32; column 6 stays empty.
      {"selected", sel(0, 0x4, 0, 0x80000001, 0), 0x800, 0x80000001},
      // No 99 rule: rows 0 and 6 of 99 are EP06 rows.
      {"99_is_a_mask", sel(0, 0, 0, 99, 0), 0x8D0, 0x41},
      // Column 6 row 6 (band 39) is not an EP06 row.
      {"unlisted_column6_row", sel(0, 0x1, 0, 0, 0x40 | 0x20), 0x10, col6(0x20)},
      // The GSM selection plays no part.
      {"gsm_ignored", sel(0xFFFF, 0x1, 0, 0x1, 0), 0x10, 0x1},
  };
  for (const Case &c : cases) {
    const quectel_masks m = ep06_masks(c.selection);
    EXPECT_EQ(m.gw, c.gw) << c.name;
    EXPECT_EQ(m.lte, c.lte) << c.name;
    EXPECT_EQ(m.third, 0u) << c.name;
  }
}

// ---- MC74xx --------------------------------------------------------------------------------------------
TEST(Mc74xxMasks, ByModel) {
  struct Case {
    const char *name;
    mc74xx_model model;
    cellular_band_select_t selection;
    uint64_t gw, lte;
  };
  const Case cases[] = {
      // WCDMA rows 0-4 and 7; LTE bands 3 and 12 (row 11), band 41 (column 6 row 8 = bit 40).
      {"mc7455", mc74xx_model::mc7455, sel(0, 0x9F, 0, 0x4 | 0x800, 0x100),
       0x400000 | 0x800000 | 0x1000000 | 0x2000000 | 0x4000000 | 0x2000000000000ull, 0x804 | col6(0x100)},
      // No defaults: nothing selected, nothing set.
      {"mc7455_nothing", mc74xx_model::mc7455, sel(0, 0, 0, 0, 0), 0, 0},
      // Row 5 (band 6) is not an MC7455 WCDMA row; column 6 row 7 is not an MC7455 LTE row.
      {"mc7455_unlisted", mc74xx_model::mc7455, sel(0, 0x21, 0, 0x1, 0x80), 0x400000, 0x1},
      // WCDMA rows 0, 4, 5, 7, 8, 18; LTE rows 0, 2, 4, 6, 7, 17, 18, 20, 27 (band 2, row 1, dropped) and
      // bands 38-41 (bits 37-40).
      {"mc7430", mc74xx_model::mc7430, sel(0, 0x401B1, 0, 0x081600D7, 0x1E0),
       0x400000 | 0x4000000 | 0x8000000 | 0x2000000000000ull | 0x4000000000000ull | 0x1000000000000000ull,
       0x081600D5 | col6(0x1E0)},
      {"other", mc74xx_model::other, sel(0xFF, 0xFF, 0, 0xFF, 0xFF), 0, 0},
  };
  for (const Case &c : cases) {
    const sierra_masks m = mc74xx_masks(c.model, c.selection);
    EXPECT_EQ(m.gw, c.gw) << c.name << " " << std::hex << m.gw;
    EXPECT_EQ(m.lte, c.lte) << c.name << " " << std::hex << m.lte;
  }
}

TEST(Mc74xxMasks, ModelFromItsName) {
  EXPECT_EQ(mc74xx_model_of("MC7455"), mc74xx_model::mc7455);
  EXPECT_EQ(mc74xx_model_of("MC7430"), mc74xx_model::mc7430);
  EXPECT_EQ(mc74xx_model_of("MC7455 MC7430"), mc74xx_model::mc7430);
  EXPECT_EQ(mc74xx_model_of("EM7565"), mc74xx_model::other);
  EXPECT_EQ(mc74xx_model_of(""), mc74xx_model::other);
}

// ---- the Quectel band answer ---------------------------------------------------------------------------
TEST(QuectelBandAnswer, CurrentMasks) {
  struct Case {
    const char *name;
    std::string answer;
    uint64_t gw, lte;
  };
  const Case cases[] = {
      {"ec25", "AT+QCFG=\"band\"\r\r\n+QCFG: \"band\",0x93f,0x1a0e189f,0x0\r\n\r\nOK\r\n", 0x93f, 0x1a0e189f},
      {"upper_case_digits", "\r\n+QCFG: \"band\",0xD3,0x1A0000800D5,0x0\r\n", 0xd3, 0x1a0000800d5},
      {"error", "AT+QCFG=\"band\"\r\r\nERROR\r\n", 0, 0},
      {"empty", "", 0, 0},
      {"no_digits", "+QCFG: \"band\",0x,0x12", 0, 0},
      {"second_missing", "+QCFG: \"band\",0x1f\r\n", 0x1f, 0},
      {"second_without_prefix", "+QCFG: \"band\",0x1f,12\r\n", 0x1f, 0},
      {"cut_after_head", "+QCFG: \"band\",0x", 0, 0},
      {"saturates", "+QCFG: \"band\",0x123456789abcdef0123,0x1", UINT64_MAX, 0x1},
      {"other_setting", "+QCFG: \"nwscanmode\",0\r\n", 0, 0},
  };
  for (const Case &c : cases) {
    const current_masks m = parse_quectel_band(c.answer);
    EXPECT_EQ(m.gw, c.gw) << c.name;
    EXPECT_EQ(m.lte, c.lte) << c.name;
  }
}

// ---- capabilities --------------------------------------------------------------------------------------
using cap = capability;
constexpr std::nullopt_t none = std::nullopt;

TEST(BandCapability, ByModuleIdentityAndModel) {
  struct Case {
    const char *name;
    cap got, want;
  };
  const Case cases[] = {
      {"sim8200",
       ec2x_capability("SIMCOM_SIM8200EA-M2"),
       {none, 0x9F, 0, 0xBB0F38DF, 0x42, 0x87E2, 0x090808D7, 0x180, 0x7042}},
      {"ec25", ec2x_capability("EC25"), {none, 0x9F, 0, 0xBB0F38DF, 0x42, 0xA3E2, 0x080808D7, 0x100, 0x7042}},
      {"ec2x_no_model",
       ec2x_capability(""),
       {none, 0x9F, 0, 0xBB0F38DF, 0x42, 0xA3E2, 0x080808D7, 0x100, 0x7042}},
      {"ep06_e", ep06_capability("EP06", "E"), {none, 0x95, none, 0x880800D5, none, 0x1A0, none, none, none}},
      {"ep06_a", ep06_capability("EP06", "A"), {none, 0, none, 0, none, 0, none, none, none}},
      {"ep06_other_model", ep06_capability("EP06-E", "E"), {none, 0, none, 0, none, 0, none, none, none}},
      {"mc7430",
       mc74xx_capability(0x1199, 0x9071, "MC7430"),
       {0, 0x401B1, 0x80, 0x081600D5, 0, 0x1E0, none, none, none}},
      {"mc7455",
       mc74xx_capability(0x1199, 0x9071, "MC7455"),
       {0, 0x9F, 0, 0x330818DF, 0, 0x100, none, none, none}},
      {"mc74xx_other_model",
       mc74xx_capability(0x1199, 0x9071, "MC7354"),
       {0, 0, 0, 0, 0, 0, none, none, none}},
      {"mc74xx_other_identity",
       mc74xx_capability(0x1199, 0x9091, "MC7455"),
       {0, 0, 0, 0, 0, 0, none, none, none}},
      {"em7565",
       em7565_capability(0x1199, 0x9091),
       {0, 0x401BB, 0, 0xBA0E19DF, 0x2, 0xA700, none, none, none}},
      {"em7565_other_identity", em7565_capability(0x1199, 0x9071), {0, 0, 0, 0, 0, 0, none, none, none}},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(BandCapability, EntriesWithoutAValueKeepTheirs) {
  cellular_info_t r{};
  for (uint32_t &v : r.band_capability) v = 0xEEEE;
  apply_capability(ep06_capability("EP06", "E"), r);
  const uint32_t want[9] = {0xEEEE, 0x95, 0xEEEE, 0x880800D5, 0xEEEE, 0x1A0, 0xEEEE, 0xEEEE, 0xEEEE};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.band_capability[i], want[i]) << i;
}

}  // namespace
