// Band and network-mode selection: the pure part. Which SIM's selection applies, the band masks each
// family's band command carries, the masks a module reports as its capability, and the reading of the
// Quectel band answer. Nothing here talks to a modem or the store, so each rule can be checked alone.
//
// Masks: a selection block holds one 32-bit mask per band-table column (bit r = row r). The Quectel LTE
// mask of the band command is 64 bits wide: column 4 row k is bit k, column 6 row k is bit 32 + k.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <optional>
#include <string_view>

#include "modemkit/cellular_info.h"

namespace plugin::band {

// ---- which selection applies ---------------------------------------------------------------------------
// SIM A's block in single-SIM operation; in dual-SIM operation SIM A's for card status 0 or 1 and SIM
// B's for 2. Any other card status has no block (nullopt): the caller reports it.
enum class sim { a, b };
std::optional<sim> selection_for(uint32_t dualsim_enable, uint32_t dualsim_card_status);
const cellular_band_select_t &block_of(const cellular_info_t &record, sim which);

// ---- the Quectel EC2x band command ---------------------------------------------------------------------
struct row_bit {
  uint8_t row;
  uint64_t bit;
};

// The rows of a list as a mask, bit r for row r.
constexpr uint32_t rows(std::initializer_list<int> list) {
  uint32_t m = 0;
  for (int r : list) m |= uint32_t{1} << r;
  return m;
}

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

struct quectel_masks {
  uint64_t gw = 0;     // GSM/WCDMA
  uint64_t lte = 0;    // LTE: column 4 in bits 0-31, column 6 in bits 32-63
  uint64_t third = 0;  // CDMA/TD-SCDMA
};
quectel_masks ec2x_masks(const ec2x_variant &variant, const cellular_band_select_t &selection);

// The EP06-E: WCDMA (default 0x95) and LTE (defaults 0x880800D5 / 0x1A0 when neither LTE selection
// holds a band); no GSM, the third mask is 0.
quectel_masks ep06_masks(const cellular_band_select_t &selection);

// The masks the module is set to, from the answer to AT+QCFG="band": both 0 when the answer does not
// carry them; a second mask that does not parse is 0.
struct current_masks {
  uint64_t gw = 0;
  uint64_t lte = 0;
};
current_masks parse_quectel_band(std::string_view answer);

// ---- the Sierra MC74xx band command --------------------------------------------------------------------
enum class mc74xx_model { mc7455, mc7430, other };
mc74xx_model mc74xx_model_of(std::string_view model_name);
struct sierra_masks {
  uint64_t gw = 0;
  uint64_t lte = 0;
};
sierra_masks mc74xx_masks(mc74xx_model model, const cellular_band_select_t &selection);

// ---- capabilities --------------------------------------------------------------------------------------
// The bands a module reports it supports, one mask per band-table column (bit r = row r), in the order of
// the record's band_capability entries; an entry without a value is not written.
struct capability {
  std::optional<uint32_t> gsm;        // column 1
  std::optional<uint32_t> wcdma;      // column 2
  std::optional<uint32_t> cdma;       // column 3, CDMA band classes
  std::optional<uint32_t> lte_1_32;   // column 4
  std::optional<uint32_t> lte_65_96;  // column 5
  std::optional<uint32_t> lte_33_64;  // column 6
  std::optional<uint32_t> nr_1_32;    // column 7
  std::optional<uint32_t> nr_33_64;   // column 8
  std::optional<uint32_t> nr_65_96;   // column 9
  bool operator==(const capability &) const = default;
};
capability ec2x_capability(std::string_view model_name);
capability ep06_capability(std::string_view model_name, std::string_view hw_version);
capability mc74xx_capability(uint16_t vendor, uint16_t product, std::string_view model_name);
capability em7565_capability(uint16_t vendor, uint16_t product);
void apply_capability(const capability &c, cellular_info_t &record);

// A text field of the record up to its terminator (never past its size).
template <size_t N>
std::string_view field(const char (&f)[N]) {
  size_t n = 0;
  while (n < N && f[n] != '\0') ++n;
  return {f, n};
}

}  // namespace plugin::band
