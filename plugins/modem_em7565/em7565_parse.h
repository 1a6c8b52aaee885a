// Sierra Wireless EM7565: the bands the module reports and the form of its status report. Nothing here
// talks to a modem, so the family's tests check each table alone.
#pragma once

#include <stdint.h>

#include "band_parse.h"
#include "sierra_parse.h"

namespace plugin::em7565 {
// The identity the family's own checks act on.
inline constexpr uint16_t kVendor = 0x1199, kProduct = 0x9091;
// The status report labels the RSRP "RSRP:" and leaves the home network alone.
inline constexpr netinfo::gstatus_form kGstatus{"RSRP:", false};
}  // namespace plugin::em7565

namespace plugin::band {

// The bands the module supports, by the device's identity.
capability em7565_capability(uint16_t vendor, uint16_t product);

}  // namespace plugin::band
