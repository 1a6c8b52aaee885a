// Quectel EC2x and SIMCom SIM8200: identity answers. The variant letters ("E", "AU", "J", ...) are not
// asked of the module; they come from the store with the record's group 6.
#include "ident.h"

namespace plugin::ident {
const traits kIdent = {
    card_version_style::none,
    fw_version_style::quectel_gmr,
    manufacturer_style::cgmi,
    retries_style::csim,
    info_order::quectel,
    /*logs_card_info=*/true,
    /*logs_fw_answer=*/false,
    /*logs_fw_tagged=*/false,
    /*logs_fw_plain=*/false,
    /*logs_manufacturer=*/true,
    /*logs_imei=*/true,
    /*sim_switch_waits_for_at=*/true,
};
}  // namespace plugin::ident
