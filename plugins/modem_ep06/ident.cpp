// Quectel EP06: the variant is the letters after "EP06" in the revision AT+CGMR gives
// (EP06ELAR03A05M4G is an "E"); the attempts left come from AT+QPINC?.
#include "ident.h"

namespace plugin::ident {
const traits kIdent = {
    card_version_style::ep06_cgmr,
    fw_version_style::cgmr,
    manufacturer_style::cgmi,
    retries_style::qpinc,
    info_order::quectel,
    /*logs_card_info=*/true,
    /*logs_fw_answer=*/false,
    /*logs_fw_tagged=*/true,
    /*logs_fw_plain=*/false,
    /*logs_manufacturer=*/true,
    /*logs_imei=*/true,
    /*sim_switch_waits_for_at=*/false,
};
}  // namespace plugin::ident
