// Sierra Wireless MC7455 / MC7430: the family's band tables (the user-defined masks by model, the bands
// each model reports) and the form of its status report. Nothing here talks to a modem, so the family's
// tests check each table alone.
#pragma once

#include <stdint.h>

#include <string_view>

#include "band_parse.h"
#include "sierra_parse.h"

namespace plugin::mc74xx {
// The identity the family's own checks act on.
inline constexpr uint16_t kVendor = 0x1199, kProduct = 0x9071;
// The status report labels the RSRP "RSRP (dBm):"; on LTE it also clears the home network.
inline constexpr netinfo::gstatus_form kGstatus{"RSRP (dBm):", true};
}  // namespace plugin::mc74xx

namespace plugin::band {

enum class mc74xx_model { mc7455, mc7430, other };
mc74xx_model mc74xx_model_of(std::string_view model_name);
struct sierra_masks {
  uint64_t gw = 0;
  uint64_t lte = 0;
};
sierra_masks mc74xx_masks(mc74xx_model model, const cellular_band_select_t &selection);

// The bands the module supports, by the device's identity and the model name.
capability mc74xx_capability(uint16_t vendor, uint16_t product, std::string_view model_name);

}  // namespace plugin::band
