// Quectel EC2x and SIMCom SIM8200: identity answers. The variant letters ("E", "AU", "J", ...) are not
// asked of the module; they come from the store with the record's group 6.
#include "ident.h"

namespace plugin::ident {
const traits kIdent = {
    .card_version = card_version_style::none,
    .variant_of = nullptr,
    .fw_version = fw_version_style::gmr,
    .manufacturer = manufacturer_style::cgmi,
    .retries = retries_style::csim,
    .unlock = nullptr,
    .firmware_before_card_version = false,
    .logs_card_info = true,
    .logs_fw_answer = false,
    .logs_fw_tagged = false,
    .logs_fw_plain = false,
    .logs_manufacturer = true,
    .logs_imei = true,
    .sim_switch_waits_for_at = true,
};
}  // namespace plugin::ident
