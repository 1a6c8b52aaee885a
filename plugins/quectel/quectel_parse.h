// Quectel answers and band masks shared by the Quectel families (modem_ec2x, modem_ep06): the masks of
// the AT+QCFG="band" command and the reading of its answer. Nothing here talks to a modem.
#pragma once

#include <stdint.h>

#include <string_view>

namespace plugin::band {

// The three masks of AT+QCFG="band",GW,LTE,THIRD.
struct quectel_masks {
  uint64_t gw = 0;     // GSM/WCDMA
  uint64_t lte = 0;    // LTE: column 4 in bits 0-31, column 6 in bits 32-63
  uint64_t third = 0;  // CDMA/TD-SCDMA
};

// The masks the module is set to, from the answer to AT+QCFG="band": both 0 when the answer does not
// carry them; a second mask that does not parse is 0.
struct current_masks {
  uint64_t gw = 0;
  uint64_t lte = 0;
};
current_masks parse_quectel_band(std::string_view answer);

}  // namespace plugin::band
