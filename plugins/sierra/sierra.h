// The Sierra Wireless vendor module: what the Sierra families (modem_mc74xx, modem_em7565) share. The
// unlock of the restricted commands, the registration and signal queries with the status report, the RAT
// selection of the preferred mode, the band capability step and the GNSS command set. Each family says
// where it differs in its table (modem_<family>/sierra.cpp).
#pragma once

#include <stdint.h>

#include "band.h"
#include "band_parse.h"
#include "ident.h"
#include "plugin.h"
#include "sierra_parse.h"
#include "startup.h"
#include "wait.h"

extern "C" {
// The unlock below, as the host asks for it by name: AT port path, an unused value, AT wait seconds.
PLUGIN_API int sierra_wireless_unlock_at_command(const char *port, int parse, int wait);
}

namespace plugin::sierra {

// Preferred network mode: up to two commands per preferred mode 0-5, 2 s apart.
struct prefer_table {
  bool opens_syslog;            // the operation has its own syslog identity
  bool calls_scan_select;       // a 3G scan request goes to the host
  band::fixed_cmd steps[6][2];  // by mode; a null text ends a mode's list
};

struct family_table {
  prefer_table prefer;
  // The bands the module supports, by the device's identity and the plug-in's record.
  band::capability (*capability)(uint16_t vendor, uint16_t product, const cellular_info_t &record);
  // How the module's status report reads.
  netinfo::gstatus_form gstatus;
};
// The family's table (modem_<family>/sierra.cpp).
extern const family_table kTable;

// The module's restricted commands unlocked with the Sierra access code (exported as
// sierra_wireless_unlock_at_command). 0 unlocked, -1 refused or not sent.
int unlock(const char *port, int wait);

// What the identity reads of the Sierra families have in common: the unlock first, the hardware revision
// from AT!HWID?, the manufacturer from the ATI listing, the attempts left from AT+CSIM. Each family's
// table (modem_<family>/ident.cpp) starts from it.
inline constexpr ident::traits kIdentBase = {
    .card_version = ident::card_version_style::hwid,
    .variant_of = nullptr,
    .fw_version = ident::fw_version_style::cgmr,
    .manufacturer = ident::manufacturer_style::ati,
    .retries = ident::retries_style::csim,
    .unlock = &unlock,
    .firmware_before_card_version = false,
    .logs_card_info = false,
    .logs_fw_answer = true,
    .logs_fw_tagged = false,
    .logs_fw_plain = true,
    .logs_manufacturer = true,
    .logs_imei = true,
    .sim_switch_waits_for_at = false,
};

// The start-up of the Sierra families: the bands set, thermal limits lifted and USSD checked at start-up.
// Each family's table (modem_<family>/startup.cpp) starts from it.
inline constexpr startup_traits kStartupBase = {
    .sleeps_after_load = false,
    .logs_sim_status = false,
    .full_band_setup = true,
    .apn_syslog = false,
    .carrier_cleanup_module = {0, 0},
};

}  // namespace plugin::sierra
