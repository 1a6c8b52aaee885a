/*
 * Picks the SIM whose band selection applies, finds its block, and copies a capability's known
 * masks into a record. block_of returns a reference into the caller's record, so it must not
 * outlive that record.
 */
#include "band_parse.h"

#include <cstring>
#include <iterator>

namespace plugin::band {

std::optional<sim> selection_for(uint32_t dualsim_enable, uint32_t dualsim_card_status) {
  if (dualsim_enable == 0) return sim::a;
  if (dualsim_card_status == 0 || dualsim_card_status == 1) return sim::a;
  if (dualsim_card_status == 2) return sim::b;
  return std::nullopt;
}

const cellular_band_select_t &block_of(const cellular_info_t &record, sim which) {
  return which == sim::b ? record.band_select_simB : record.band_select_simA;
}

void apply_capability(const capability &c, cellular_info_t &record) {
  // Position is the band_capability index: lte_65_96 goes to 4, lte_33_64 to 5. The assertion
  // checks the count, not this order.
  const std::optional<uint32_t> *entries[] = {&c.gsm,      &c.wcdma,     &c.cdma,
                                              &c.lte_1_32, &c.lte_65_96, &c.lte_33_64,
                                              &c.nr_1_32,  &c.nr_33_64,  &c.nr_65_96};
  static_assert(std::size(entries) == std::size(cellular_info_t{}.band_capability));
  for (size_t i = 0; i < std::size(entries); ++i)
    if (*entries[i]) record.band_capability[i] = **entries[i];
}

}  // namespace plugin::band
