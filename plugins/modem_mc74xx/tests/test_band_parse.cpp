// Sierra Wireless MC7455 / MC7430: the masks of the family's band command and the bands it reports. Expected
// masks are worked out by hand from the band tables: each selected row that a module lists adds its bit,
// nothing else does.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mc74xx_parse.h"
#include "parse_fixture.h"

namespace {

using namespace plugin::band;
using namespace parse_test;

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

// ---- capabilities --------------------------------------------------------------------------------------
TEST(Mc74xxCapability, ByModuleIdentityAndModel) {
  expect_capabilities({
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
  });
}

}  // namespace
