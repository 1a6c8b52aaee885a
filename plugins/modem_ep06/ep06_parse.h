// Quectel EP06: the family's band tables (the masks of the EP06-E, the bands it reports), the variant
// in its revision text and the readers of the answers only this family asks for. Nothing here talks to a
// modem, so the family's tests check each table and reader alone.
#pragma once

#include <stdint.h>

#include <optional>
#include <string_view>

#include "band_parse.h"
#include "netinfo_parse.h"
#include "quectel_parse.h"

namespace plugin::ep06 {
// The identity the family's own checks act on.
inline constexpr uint16_t kVendor = 0x2C7C, kProduct = 0x0306;
}  // namespace plugin::ep06

namespace plugin::band {

// The EP06-E: WCDMA (default 0x95) and LTE (defaults 0x880800D5 / 0x1A0 when neither LTE selection
// holds a band); no GSM, the third mask is 0.
quectel_masks ep06_masks(const cellular_band_select_t &selection);

// The bands the module supports: only the EP06-E reports any.
capability ep06_capability(std::string_view model_name, std::string_view hw_version);

}  // namespace plugin::band

namespace plugin::ident {

// EP06 variant: the letters after "EP06" in a revision text, up to the first 'L' (a line end or the end
// of the text also ends them). nullopt without "EP06" or when no letter follows it.
std::optional<std::string_view> ep06_variant(std::string_view revision);

}  // namespace plugin::ident

namespace plugin::netinfo {

// AT+QTEMP: the first sensor into temperature.
void read_qtemp(cellular_info_t &record, std::string_view answer);
// AT+QENG="servingcell": the serving cell of LTE (CAT-NB, CAT-M), WCDMA or GSM.
void read_qeng(cellular_info_t &record, std::string_view answer);
// AT+QCAINFO?: the secondary carrier ("scc" line) or, without one, the carrier fields cleared.
void read_qcainfo(cellular_info_t &record, std::string_view answer);
void clear_secondary_carrier(cellular_info_t &record);

}  // namespace plugin::netinfo
