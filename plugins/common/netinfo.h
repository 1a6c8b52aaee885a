// Registration and signal queries: what every family shares.
//
// Every query takes the caller's record, the device and the AT wait, sends its command on the device's
// AT port and hands the answer to its reader (netinfo_parse.h), which writes what it implies into the
// record. A query that gets no answer at all leaves its fields as they were.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string_view>

#include "at.h"
#include "netinfo_parse.h"
#include "plugin.h"

extern "C" {

// Exported by every plug-in (defined once, in common/netinfo.cpp).
PLUGIN_API int get_cops_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_csq_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_ps_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_smsc_info(cellular_info_t *record, usb_device *device, int wait);
// Exported by every plug-in, each family with its own commands (modem_<family>/netinfo.cpp).
PLUGIN_API int get_creg_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_temperature_info(cellular_info_t *record, usb_device *device, int wait);
// Exported only by the families whose lists name them.
PLUGIN_API int get_cereg_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_cgreg_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_network_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_sinr_band_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_scc_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_mcc_mnc(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_mcc_mnc_info(cellular_info_t *record, usb_device *device, int wait);

}  // extern "C"

namespace plugin::netinfo {

// The rules of the family this plug-in is built for (modem_<family>/netinfo.cpp).
extern const rules kRules;

// ---- AT exchange -----------------------------------------------------------------------------------
// One answer of the channel (see at.h).
using answer = at::answer;

answer ask_raw(const usb_device *device, const char *cmd, int len, int wait);
// Sends the literal with its NUL byte counted, as every AT command of the plug-ins is sent, on the
// device's AT port; mode 0 (the first answer found).
template <size_t N>
answer ask(const usb_device *device, const char (&cmd)[N], int wait) {
  return ask_raw(device, cmd, static_cast<int>(N), wait);
}

// ---- shared query steps (the exported forms differ per family) --------------------------------------
// AT+CREG? into creg_stat.
void query_creg(cellular_info_t *record, const usb_device *device, int wait);
// AT+CGREG? into ps_reg_stat.
void query_cgreg(cellular_info_t *record, const usb_device *device, int wait);
}  // namespace plugin::netinfo
