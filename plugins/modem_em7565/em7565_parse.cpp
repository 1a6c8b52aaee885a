// The EM7565 family's band tables; see em7565_parse.h.
#include "em7565_parse.h"

namespace plugin::band {

capability em7565_capability(uint16_t vendor, uint16_t product) {
  if (vendor == em7565::kVendor && product == em7565::kProduct)
    return {0, 0x401BB, 0, 0xBA0E19DF, 0x2, 0xA700, std::nullopt, std::nullopt, std::nullopt};
  return {0, 0, 0, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace plugin::band
