// Band and network-mode selection: the pure part every family builds on. Which SIM's selection applies,
// how a selection becomes the masks of a band command and how a capability is written. Each family's own
// masks and capabilities are in its folder (modem_<family>/<family>_parse.h), the vendors' answer readers
// in the vendor modules. Nothing here talks to a modem or the store, so each rule can be checked alone.
//
// Masks: a selection block holds one 32-bit mask per band-table column (bit r = row r). The LTE mask of a
// band command is 64 bits wide: column 4 row k is bit k, column 6 row k is bit 32 + k.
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

// ---- band masks ----------------------------------------------------------------------------------------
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

// Whether row `row` of `mask` is set.
constexpr bool has_row(uint64_t mask, int row) { return row >= 0 && row < 64 && ((mask >> row) & 1u) != 0; }

// OR of the listed bits of every selected row (a zero bit ends the list).
template <size_t N>
uint64_t map_rows(uint32_t selection, const row_bit (&list)[N]) {
  uint64_t m = 0;
  for (const row_bit &rb : list) {
    if (rb.bit == 0) break;
    if (has_row(selection, rb.row)) m |= rb.bit;
  }
  return m;
}

// A 64-bit LTE mask of a band command: the usable rows of column 4 in bits 0-31, of column 6 in 32-63.
inline constexpr uint64_t kLte6Shift = 32;
constexpr uint64_t lte_mask(uint32_t lte4, uint32_t lte4_rows, uint32_t lte6, uint32_t lte6_rows) {
  return uint64_t{lte4 & lte4_rows} | (uint64_t{lte6 & lte6_rows} << kLte6Shift);
}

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
void apply_capability(const capability &c, cellular_info_t &record);

// A text field of the record up to its terminator (never past its size).
template <size_t N>
std::string_view field(const char (&f)[N]) {
  size_t n = 0;
  while (n < N && f[n] != '\0') ++n;
  return {f, n};
}

}  // namespace plugin::band
