// Quectel EC2x / SIMCom SIM8200: the family's band tables (its module variants, their masks, the bands it
// reports) and the readers of the answers only this family asks for. Nothing here talks to a modem, so
// the family's tests check each table and reader alone.
#pragma once

#include <stdint.h>

#include <string_view>

#include "band_parse.h"
#include "netinfo_parse.h"
#include "quectel_parse.h"

namespace plugin::ec2x {
// The identity the family's own checks act on (the EC25).
inline constexpr uint16_t kVendor = 0x2C7C, kProduct = 0x0125;
}  // namespace plugin::ec2x

namespace plugin::band {

// One module variant of the EC2x family, as its hardware version names it.
struct ec2x_variant {
  const char *hw_version;
  const char *log_line;
  // GSM (column 1) and WCDMA (column 2): a zero selection is replaced by the default; each selected row
  // that the variant lists adds its bit to the GSM/WCDMA mask. An empty list: the column is not used.
  // (Entries with a zero bit end a list.)
  uint32_t gsm_default;
  row_bit gsm_rows[8];
  uint32_t wcdma_default;
  row_bit wcdma_rows[8];
  // LTE 1-32 (column 4) and 33-64 (column 6): the rows the variant can use (bit r = row r, see rows());
  // the defaults stand in for both selections when neither holds a band.
  uint32_t lte4_default;
  uint32_t lte4_rows;
  uint32_t lte6_default;
  uint32_t lte6_rows;
  // 99 in an LTE selection means "no band of this column" on these variants.
  bool rule_99;
  // Only the EC20 (CE) carries CDMA/TD-SCDMA (column 3) into the third mask.
  bool uses_cdma;
};

// The variant of this hardware version, or nullptr when the family has no band selection for it.
const ec2x_variant *ec2x_variant_of(std::string_view hw_version);
quectel_masks ec2x_masks(const ec2x_variant &variant, const cellular_band_select_t &selection);

// The bands the family's modules support: the SIM8200 by its model name, every other module alike.
capability ec2x_capability(std::string_view model_name);

}  // namespace plugin::band

namespace plugin::netinfo {

// "<prefix> %*d,%d,\"%x\",": the state and, when the answer has it, the hexadecimal LAC or TAC.
struct state_area {
  bool have_state = false;
  int state = 0;
  bool have_area = false;
  uint32_t area = 0;
};
state_area registration_area(std::string_view answer, std::string_view prefix);
// AT^TEMP?: "TSENS: <n>C" after the echo into temperature (0 when the answer has no value).
void read_tsens(cellular_info_t &record, std::string_view answer);
// AT$QCSQ (WCDMA): rscp and ecio.
void read_qcsq(cellular_info_t &record, std::string_view answer);
// AT$QCRSRP? / AT$QCRSRQ? (LTE and NR): rsrp text and rsrq magnitude.
void read_qcrsrp(cellular_info_t &record, std::string_view answer);
void read_qcrsrq(cellular_info_t &record, std::string_view answer);
// AT^ABAND?: band_name from "Active band: <n>" named with `table`, "UNKNOWN" for every band when
// `table` is null, "N/A" when the answer names none.
void read_aband(cellular_info_t &record, std::string_view answer, const band_table *table);
// mcc and mnc from the head of an IMSI ("%3d%2d").
void read_imsi_home(cellular_info_t &record, std::string_view imsi);

}  // namespace plugin::netinfo
