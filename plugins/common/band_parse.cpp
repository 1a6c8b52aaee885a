#include "band_parse.h"

#include <cstring>
#include <iterator>

namespace plugin::band {

namespace {

constexpr uint64_t kLte6Shift = 32;

bool has(uint64_t mask, int row) { return row >= 0 && row < 64 && ((mask >> row) & 1u) != 0; }

// OR of the listed bits of every selected row.
template <size_t N>
uint64_t map_rows(uint32_t selection, const row_bit (&list)[N]) {
  uint64_t m = 0;
  for (const row_bit &rb : list) {
    if (rb.bit == 0) break;
    if (has(selection, rb.row)) m |= rb.bit;
  }
  return m;
}

// Hex digits from the start of `s` into `out` (saturating, as the C library's conversion does); the
// number of characters used, 0 when there is no digit.
size_t read_hex(std::string_view s, uint64_t &out) {
  uint64_t v = 0;
  size_t i = 0;
  bool saturated = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    if (v > (UINT64_MAX >> 4)) saturated = true;
    v = (v << 4) | d;
  }
  out = saturated ? UINT64_MAX : v;
  return i;
}

// ---- the EC2x variants -------------------------------------------------------------------------------
// GSM rows: 7 GSM-850, 8 P-GSM-900, 12 DCS-1800, 13 PCS-1900; WCDMA rows: band row + 1.
const ec2x_variant kVariants[] = {
    {"J",
     "Prepare EC25-J set band!!!",
     0,
     {},
     0x400A1,
     {{0, 0x10}, {5, 0x40}, {7, 0x80}, {18, 0x100}},
     0x2060085,
     rows({0, 2, 7, 17, 18, 25}),
     0x100,
     rows({8}),
     true,
     false},
    {"A",
     "Prepare EC25-A set band!!!",
     0,
     {},
     0x1A,
     {{1, 0x20}, {3, 0x200}, {4, 0x40}},
     0x80A,
     rows({1, 3, 11}),
     0,
     0,
     false,
     false},
    {"V", "Prepare EC25-V set band!!!", 0, {}, 0, {}, 0x1008, rows({3, 12}), 0, 0, false, false},
    {"E",
     "Prepare EC25-E set band!!!",
     0x1100,
     {{8, 0x1}, {12, 0x2}},
     0x91,
     {{0, 0x10}, {4, 0x40}, {7, 0x80}},
     0x800D5,
     rows({0, 2, 4, 6, 7, 19}),
     0x1A0,
     rows({5, 7, 8}),
     true,
     false},
    {"AU",
     "Prepare EC25-AU set band!!!",
     0x3180,
     {{7, 0x4}, {8, 0x1}, {12, 0x2}, {13, 0x8}},
     0x93,
     {{0, 0x10}, {1, 0x20}, {4, 0x40}, {7, 0x80}},
     0x80000DF,
     rows({0, 1, 2, 3, 4, 6, 7, 27}),
     0x80,
     rows({7}),
     true,
     false},
    {"CE",
     "Prepare EC20 set band!!!",
     0x1100,
     {{8, 0x1}, {12, 0x2}},
     0x81,
     {{0, 0x10}, {7, 0x80}},
     0x85,
     rows({0, 2, 7}),
     0x1E0,
     rows({5, 6, 7, 8}),
     false,
     true},
    {"EU",
     "Prepare EC25-E set band!!!",
     0x1100,
     {{8, 0x1}, {12, 0x2}},
     0x81,
     {{0, 0x10}, {7, 0x80}},
     0x80808C5,
     rows({0, 2, 6, 7, 19, 27}),
     0x1A0,
     rows({5, 7, 8}),
     true,
     false},
    {"G",
     "Prepare EG25-G set band!!!",
     0x3180,
     {{7, 0x4}, {8, 0x1}, {12, 0x2}, {13, 0x8}},
     0x400BB,
     {{0, 0x10}, {1, 0x20}, {3, 0x200}, {4, 0x40}, {5, 0x40}, {7, 0x80}, {18, 0x100}},
     0xB0E18DF,
     rows({0, 1, 2, 3, 4, 6, 7, 11, 12, 17, 18, 19, 24, 25, 27}),
     0x1E0,
     rows({5, 6, 7, 8}),
     false,
     false},
};

// The EC20's CDMA/TD-SCDMA column: rows 1 and 6 go to the third mask, row 8 to the GSM/WCDMA mask.
constexpr uint32_t kCe20CdmaDefault = 0x142;
const row_bit kCe20Third[] = {{1, 0x1}, {6, 0x20}};
const row_bit kCe20ThirdToGw[] = {{8, 0x400}};

// ---- the EP06-E ----------------------------------------------------------------------------------------
constexpr uint32_t kEp06WcdmaDefault = 0x95;
const row_bit kEp06Wcdma[] = {{0, 0x10}, {2, 0x800}, {4, 0x40}, {7, 0x80}};
constexpr uint32_t kEp06Lte4Default = 0x880800D5;
constexpr uint32_t kEp06Lte6Default = 0x1A0;
constexpr uint32_t kEp06Lte4Rows = rows({0, 2, 4, 6, 7, 19, 27, 31});
constexpr uint32_t kEp06Lte6Rows = rows({5, 7, 8});

// ---- the MC74xx ----------------------------------------------------------------------------------------
const row_bit kMc7455Gw[] = {{0, 0x400000},  {1, 0x800000},  {2, 0x1000000},
                             {3, 0x2000000}, {4, 0x4000000}, {7, 0x2000000000000}};
constexpr uint32_t kMc7455Lte4Rows = rows({0, 1, 2, 3, 4, 6, 7, 11, 12, 19, 24, 25, 28, 29});
constexpr uint32_t kMc7455Lte6Rows = rows({8});
const row_bit kMc7430Gw[] = {{0, 0x400000},        {4, 0x4000000},       {5, 0x8000000},
                             {7, 0x2000000000000}, {8, 0x4000000000000}, {18, 0x1000000000000000}};
constexpr uint32_t kMc7430Lte4Rows = rows({0, 2, 4, 6, 7, 17, 18, 20, 27});
constexpr uint32_t kMc7430Lte6Rows = rows({5, 6, 7, 8});

uint64_t lte_mask(uint32_t lte4, uint32_t lte4_rows, uint32_t lte6, uint32_t lte6_rows) {
  return uint64_t{lte4 & lte4_rows} | (uint64_t{lte6 & lte6_rows} << kLte6Shift);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<sim> selection_for(uint32_t dualsim_enable, uint32_t dualsim_card_status) {
  if (dualsim_enable == 0) return sim::a;
  if (dualsim_card_status == 0 || dualsim_card_status == 1) return sim::a;
  if (dualsim_card_status == 2) return sim::b;
  return std::nullopt;
}

const cellular_band_select_t &block_of(const cellular_info_t &record, sim which) {
  return which == sim::b ? record.band_select_simB : record.band_select_simA;
}

const ec2x_variant *ec2x_variant_of(std::string_view hw_version) {
  for (const ec2x_variant &v : kVariants)
    if (hw_version == v.hw_version) return &v;
  return nullptr;
}

quectel_masks ec2x_masks(const ec2x_variant &v, const cellular_band_select_t &sel) {
  quectel_masks m;
  m.gw = map_rows(sel.gsm != 0 ? sel.gsm : v.gsm_default, v.gsm_rows) |
         map_rows(sel.wcdma != 0 ? sel.wcdma : v.wcdma_default, v.wcdma_rows);

  const bool no_lte = sel.lte_1_32 == 0 && sel.lte_33_64 == 0;
  uint32_t lte4 = no_lte ? v.lte4_default : sel.lte_1_32;
  uint32_t lte6 = no_lte ? v.lte6_default : sel.lte_33_64;
  if (v.rule_99) {
    if (sel.lte_1_32 == 99) lte4 = 0;
    if (sel.lte_33_64 == 99) lte6 = 0;
  }
  m.lte = lte_mask(lte4, v.lte4_rows, lte6, v.lte6_rows);

  if (v.uses_cdma) {
    const uint32_t cdma = sel.cdma != 0 ? sel.cdma : kCe20CdmaDefault;
    m.third = map_rows(cdma, kCe20Third);
    m.gw |= map_rows(cdma, kCe20ThirdToGw);
  }
  return m;
}

quectel_masks ep06_masks(const cellular_band_select_t &sel) {
  quectel_masks m;
  m.gw = map_rows(sel.wcdma != 0 ? sel.wcdma : kEp06WcdmaDefault, kEp06Wcdma);
  const bool no_lte = sel.lte_1_32 == 0 && sel.lte_33_64 == 0;
  m.lte = lte_mask(no_lte ? kEp06Lte4Default : sel.lte_1_32, kEp06Lte4Rows,
                   no_lte ? kEp06Lte6Default : sel.lte_33_64, kEp06Lte6Rows);
  return m;
}

current_masks parse_quectel_band(std::string_view answer) {
  static constexpr std::string_view kHead = "+QCFG: \"band\",0x";
  current_masks c;
  const size_t at = answer.find(kHead);
  if (at == std::string_view::npos) return c;
  std::string_view rest = answer.substr(at + kHead.size());
  uint64_t gw = 0;
  const size_t n = read_hex(rest, gw);
  if (n == 0) return c;
  c.gw = gw;
  rest.remove_prefix(n);
  static constexpr std::string_view kNext = ",0x";
  if (rest.substr(0, kNext.size()) == kNext) {
    uint64_t lte = 0;
    if (read_hex(rest.substr(kNext.size()), lte) > 0) c.lte = lte;
  }
  return c;
}

mc74xx_model mc74xx_model_of(std::string_view model_name) {
  if (contains(model_name, "MC7430")) return mc74xx_model::mc7430;
  if (contains(model_name, "MC7455")) return mc74xx_model::mc7455;
  return mc74xx_model::other;
}

sierra_masks mc74xx_masks(mc74xx_model model, const cellular_band_select_t &sel) {
  sierra_masks m;
  switch (model) {
    case mc74xx_model::mc7455:
      m.gw = map_rows(sel.wcdma, kMc7455Gw);
      m.lte = lte_mask(sel.lte_1_32, kMc7455Lte4Rows, sel.lte_33_64, kMc7455Lte6Rows);
      break;
    case mc74xx_model::mc7430:
      m.gw = map_rows(sel.wcdma, kMc7430Gw);
      m.lte = lte_mask(sel.lte_1_32, kMc7430Lte4Rows, sel.lte_33_64, kMc7430Lte6Rows);
      break;
    case mc74xx_model::other:
      break;
  }
  return m;
}

capability ec2x_capability(std::string_view model_name) {
  if (contains(model_name, "SIMCOM_SIM8200"))
    return {std::nullopt, 0x9F, 0, 0xBB0F38DF, 0x42, 0x87E2, 0x090808D7, 0x180, 0x7042};
  return {std::nullopt, 0x9F, 0, 0xBB0F38DF, 0x42, 0xA3E2, 0x080808D7, 0x100, 0x7042};
}

capability ep06_capability(std::string_view model_name, std::string_view hw_version) {
  if (model_name == "EP06" && hw_version == "E")
    return {std::nullopt, 0x95,         std::nullopt, 0x880800D5,  std::nullopt,
            0x1A0,        std::nullopt, std::nullopt, std::nullopt};
  return {std::nullopt, 0, std::nullopt, 0, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt};
}

capability mc74xx_capability(uint16_t vendor, uint16_t product, std::string_view model_name) {
  if (vendor == 0x1199 && product == 0x9071) {
    switch (mc74xx_model_of(model_name)) {
      case mc74xx_model::mc7430:
        return {0, 0x401B1, 0x80, 0x081600D5, 0, 0x1E0, std::nullopt, std::nullopt, std::nullopt};
      case mc74xx_model::mc7455:
        return {0, 0x9F, 0, 0x330818DF, 0, 0x100, std::nullopt, std::nullopt, std::nullopt};
      case mc74xx_model::other:
        break;
    }
  }
  return {0, 0, 0, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt};
}

capability em7565_capability(uint16_t vendor, uint16_t product) {
  if (vendor == 0x1199 && product == 0x9091)
    return {0, 0x401BB, 0, 0xBA0E19DF, 0x2, 0xA700, std::nullopt, std::nullopt, std::nullopt};
  return {0, 0, 0, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt};
}

void apply_capability(const capability &c, cellular_info_t &record) {
  const std::optional<uint32_t> *entries[] = {&c.gsm,      &c.wcdma,     &c.cdma,
                                              &c.lte_1_32, &c.lte_65_96, &c.lte_33_64,
                                              &c.nr_1_32,  &c.nr_33_64,  &c.nr_65_96};
  static_assert(std::size(entries) == std::size(cellular_info_t{}.band_capability));
  for (size_t i = 0; i < std::size(entries); ++i)
    if (*entries[i]) record.band_capability[i] = **entries[i];
}

}  // namespace plugin::band
