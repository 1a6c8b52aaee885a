// Sierra Wireless EM7565: as the MC74xx, but the firmware is read before the hardware revision and
// fewer answers are logged.
#include "ident.h"

namespace plugin::ident {
const traits kIdent = {
    card_version_style::sierra_hwid,
    fw_version_style::cgmr,
    manufacturer_style::ati,
    retries_style::csim,
    info_order::em7565,
    /*logs_card_info=*/false,
    /*logs_fw_answer=*/true,
    /*logs_fw_tagged=*/true,
    /*logs_fw_plain=*/true,
    /*logs_manufacturer=*/false,
    /*logs_imei=*/false,
    /*sim_switch_waits_for_at=*/false,
};
}  // namespace plugin::ident

extern "C" PLUGIN_API int sierra_wireless_unlock_at_command(const char *port, int unused, int wait) {
  (void)unused;
  return plugin::ident::sierra_unlock(port, wait);
}
