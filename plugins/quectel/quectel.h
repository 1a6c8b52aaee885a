// The Quectel vendor module: what the Quectel families (modem_ec2x, modem_ep06) share. The band command
// AT+QCFG="band", the preferred-mode operation with its scan-mode command and the GNSS command set; each
// family gives its scan-mode commands in its table (modem_<family>/band.cpp).
#pragma once

#include <stddef.h>

#include "band.h"
#include "quectel_parse.h"

namespace plugin::quectel {

// The selection block set_band_mode works on, or nullptr after logging the unsupported card status.
const cellular_band_select_t *band_selection(cellular_info_t &record, int tag);

// "AT+QCFG="band",GW,LTE,THIRD\r" (hexadecimal, without the NUL), wait 2; the command sent is copied to
// `sent` when given.
void send_band(const at::port &p, const band::quectel_masks &m, char *sent, size_t sent_size);

// Preferred network mode: the scan-mode command for preferred modes 0, 2 and 5 (other modes send none).
struct prefer_table {
  band::fixed_cmd mode0, mode2, mode5;
  bool announces_scan_select;  // logs its entry into the host's 3G scan selection
};
// The family's table (modem_<family>/band.cpp).
extern const prefer_table kPrefer;

}  // namespace plugin::quectel
