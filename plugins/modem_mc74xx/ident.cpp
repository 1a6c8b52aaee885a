// Sierra Wireless MC7455 and MC7430: hardware revision from AT!HWID?, manufacturer from the ATI
// listing, restricted commands unlocked before the identity is read.
#include "ident.h"

namespace plugin::ident {
const traits kIdent = {
    card_version_style::sierra_hwid,
    fw_version_style::cgmr,
    manufacturer_style::ati,
    retries_style::csim,
    info_order::mc74xx,
    /*logs_card_info=*/false,
    /*logs_fw_answer=*/true,
    /*logs_fw_tagged=*/false,
    /*logs_fw_plain=*/true,
    /*logs_manufacturer=*/true,
    /*logs_imei=*/true,
    /*sim_switch_waits_for_at=*/false,
};
}  // namespace plugin::ident

extern "C" PLUGIN_API int sierra_wireless_unlock_at_command(const char *port, int unused, int wait) {
  (void)unused;
  return plugin::ident::sierra_unlock(port, wait);
}
