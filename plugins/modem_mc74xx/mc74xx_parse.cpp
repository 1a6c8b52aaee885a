// The MC74xx family's band tables; see mc74xx_parse.h.
#include "mc74xx_parse.h"

namespace plugin::band {

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// ---- the MC74xx ----------------------------------------------------------------------------------------
const row_bit kMc7455Gw[] = {{0, 0x400000},  {1, 0x800000},  {2, 0x1000000},
                             {3, 0x2000000}, {4, 0x4000000}, {7, 0x2000000000000}};
// Row n stands for band n+1 and bit n, so these rows make up the 0x330818DF that mc74xx_capability
// reports; a row changed here has to change there too.
constexpr uint32_t kMc7455Lte4Rows = rows({0, 1, 2, 3, 4, 6, 7, 11, 12, 19, 24, 25, 28, 29});
// The second LTE column starts at band 33: row 8 is band 41, bit 40 of the finished mask.
constexpr uint32_t kMc7455Lte6Rows = rows({8});
const row_bit kMc7430Gw[] = {{0, 0x400000},        {4, 0x4000000},       {5, 0x8000000},
                             {7, 0x2000000000000}, {8, 0x4000000000000}, {18, 0x1000000000000000}};
// Together 0x081600D5, again the value reported as the capability.
constexpr uint32_t kMc7430Lte4Rows = rows({0, 2, 4, 6, 7, 17, 18, 20, 27});
constexpr uint32_t kMc7430Lte6Rows = rows({5, 6, 7, 8});

}  // namespace

// MC7430 is looked for first, so a name holding both models counts as an MC7430.
mc74xx_model mc74xx_model_of(std::string_view model_name) {
  if (contains(model_name, "MC7430")) return mc74xx_model::mc7430;
  if (contains(model_name, "MC7455")) return mc74xx_model::mc7455;
  return mc74xx_model::other;
}

// There are no default bands: an empty selection, or the model other, gives masks of 0.
sierra_masks mc74xx_masks(mc74xx_model model, const cellular_band_select_t &sel) {
  sierra_masks m;
  switch (model) {
    case mc74xx_model::mc7455:
      m.gw = map_rows(sel.wcdma, kMc7455Gw);
      m.lte = lte_mask(sel.lte_1_32, kMc7455Lte4Rows, sel.lte_33_64, kMc7455Lte6Rows);
      break;
    case mc74xx_model::mc7430:
      m.gw = map_rows(sel.wcdma, kMc7430Gw);
      m.lte = lte_mask(sel.lte_1_32, kMc7430Lte4Rows, sel.lte_33_64, kMc7430Lte6Rows);
      break;
    case mc74xx_model::other:
      break;
  }
  return m;
}

// Both the USB identity and the model must match. Otherwise the first six entries are 0, which
// overwrites the record's values, while the nullopt entries leave theirs as they were.
capability mc74xx_capability(uint16_t vendor, uint16_t product, std::string_view model_name) {
  if (vendor == mc74xx::kVendor && product == mc74xx::kProduct) {
    switch (mc74xx_model_of(model_name)) {
      case mc74xx_model::mc7430:
        return {0, 0x401B1, 0x80, 0x081600D5, 0, 0x1E0, std::nullopt, std::nullopt, std::nullopt};
      case mc74xx_model::mc7455:
        return {0, 0x9F, 0, 0x330818DF, 0, 0x100, std::nullopt, std::nullopt, std::nullopt};
      case mc74xx_model::other:
        break;
    }
  }
  return {0, 0, 0, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace plugin::band
