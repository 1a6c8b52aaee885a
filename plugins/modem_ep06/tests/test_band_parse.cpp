// Quectel EP06: the masks of the family's band command and the bands it reports. Expected masks are worked
// out by hand from the band tables: each selected row that a module lists adds its bit, nothing else does.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ep06_parse.h"
#include "parse_fixture.h"

namespace {

using namespace plugin::band;
using namespace parse_test;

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

// ---- capabilities --------------------------------------------------------------------------------------
TEST(Ep06Capability, ByModelAndVariant) {
  expect_capabilities({
      {"ep06_e", ep06_capability("EP06", "E"), {none, 0x95, none, 0x880800D5, none, 0x1A0, none, none, none}},
      {"ep06_a", ep06_capability("EP06", "A"), {none, 0, none, 0, none, 0, none, none, none}},
      {"ep06_other_model", ep06_capability("EP06-E", "E"), {none, 0, none, 0, none, 0, none, none, none}},
  });
}

TEST(BandCapability, EntriesWithoutAValueKeepTheirs) {
  cellular_info_t r{};
  for (uint32_t &v : r.band_capability) v = 0xEEEE;
  apply_capability(ep06_capability("EP06", "E"), r);
  const uint32_t want[9] = {0xEEEE, 0x95, 0xEEEE, 0x880800D5, 0xEEEE, 0x1A0, 0xEEEE, 0xEEEE, 0xEEEE};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.band_capability[i], want[i]) << i;
}

}  // namespace
