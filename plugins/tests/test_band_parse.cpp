// The band rules every family shares: which SIM's selection applies and the block it reads. Each family's
// masks and capabilities are tested in its folder, the Quectel band answer in the Quectel module's.
#include <gtest/gtest.h>

#include <optional>

#include "band_parse.h"

namespace {

using namespace plugin::band;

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

}  // namespace
