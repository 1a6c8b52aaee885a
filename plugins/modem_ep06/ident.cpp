// Quectel EP06: the variant is the letters after "EP06" in the revision AT+CGMR gives
// (EP06ELAR03A05M4G is an "E"); the attempts left come from AT+QPINC?.
#include "ident.h"
#include "ep06_parse.h"

namespace plugin::ident {
const traits kIdent = {
    .card_version = card_version_style::cgmr_variant,
    .variant_of = &ep06_variant,
    .fw_version = fw_version_style::cgmr,
    .manufacturer = manufacturer_style::cgmi,
    .retries = retries_style::qpinc,
    .unlock = nullptr,
    .firmware_before_card_version = false,
    .logs_card_info = true,
    .logs_fw_answer = false,
    .logs_fw_tagged = true,
    .logs_fw_plain = false,
    .logs_manufacturer = true,
    .logs_imei = true,
    .sim_switch_waits_for_at = false,
};
}  // namespace plugin::ident
