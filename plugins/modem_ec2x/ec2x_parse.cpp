// The EC2x family's band tables and answer readers; see ec2x_parse.h. Bounded by the views they get.
#include "ec2x_parse.h"

namespace plugin::band {

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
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

}  // namespace

// The whole hardware version has to match, so "E" never picks the "EU" row and table order doesn't
// matter. An empty or unlisted version gives nullptr, on which set_band_mode stops before it sends
// a band command.
const ec2x_variant *ec2x_variant_of(std::string_view hw_version) {
  for (const ec2x_variant &v : kVariants)
    if (hw_version == v.hw_version) return &v;
  return nullptr;
}

// Turns the host's per-column selection into the masks set_band_mode compares with the modem's
// current ones. GSM and WCDMA share one mask and fall back separately: on "CE" with both at zero,
// GSM 0x1100 gives 0x1 and 0x2, WCDMA 0x81 gives 0x10 and 0x80, together 0x93.
quectel_masks ec2x_masks(const ec2x_variant &v, const cellular_band_select_t &sel) {
  quectel_masks m;
  m.gw = map_rows(sel.gsm != 0 ? sel.gsm : v.gsm_default, v.gsm_rows) |
         map_rows(sel.wcdma != 0 ? sel.wcdma : v.wcdma_default, v.wcdma_rows);

  // The LTE defaults apply only when both columns are zero. If just one holds bands, the other
  // stays 0, otherwise choosing a band in one column would switch on the default bands of the
  // other.
  const bool no_lte = sel.lte_1_32 == 0 && sel.lte_33_64 == 0;
  uint32_t lte4 = no_lte ? v.lte4_default : sel.lte_1_32;
  uint32_t lte6 = no_lte ? v.lte6_default : sel.lte_33_64;
  // 99 is 0x63, which as a row mask would read as rows 0, 1, 5 and 6, so it has to be cleared
  // before the mask is built. On "AU", 99 with 0x80 gives lte4 = 0 and lte6 = 0x80.
  if (v.rule_99) {
    if (sel.lte_1_32 == 99) lte4 = 0;
    if (sel.lte_33_64 == 99) lte6 = 0;
  }
  m.lte = lte_mask(lte4, v.lte4_rows, lte6, v.lte6_rows);

  if (v.uses_cdma) {
    // The default 0x142 has bits 1, 6 and 8 set: rows 1 and 6 make the third mask 0x21, and row 8
    // adds 0x400 to the GSM/WCDMA mask. That mask is already filled above, hence the OR.
    const uint32_t cdma = sel.cdma != 0 ? sel.cdma : kCe20CdmaDefault;
    m.third = map_rows(cdma, kCe20Third);
    m.gw |= map_rows(cdma, kCe20ThirdToGw);
  }
  return m;
}

// The SIM8200 is recognised by its tag anywhere in the name; an empty name gets the general set.
// The values are positional, so they must keep the field order of capability. The two sets differ
// in the sixth, seventh and eighth values.
capability ec2x_capability(std::string_view model_name) {
  if (contains(model_name, "SIMCOM_SIM8200"))
    return {std::nullopt, 0x9F, 0, 0xBB0F38DF, 0x42, 0x87E2, 0x090808D7, 0x180, 0x7042};
  return {std::nullopt, 0x9F, 0, 0xBB0F38DF, 0x42, 0xA3E2, 0x080808D7, 0x100, 0x7042};
}

}  // namespace plugin::band

namespace plugin::netinfo {

// Reads the two-number form: '+CEREG: 2,1,"1A2B"' skips the 2 and gives state 1 and area 0x1A2B.
// '+CEREG: 0,1' gives the state alone, and '+CEREG: 1' fails at the comma, leaving have_state
// false. Callers must check the flags, since 0 is also what a failed read leaves.
state_area registration_area(std::string_view answer, std::string_view prefix) {
  state_area r;
  const std::string_view p = from(answer, prefix);
  if (p.empty()) return r;
  scan s(p);
  if (!(s.lit(prefix) && s.lit(" ") && s.skip_num() && s.lit(",") && s.num(r.state))) {
    r.state = 0;
    return r;
  }
  r.have_state = true;
  r.have_area = s.lit(",\"") && s.hex(r.area);
  if (!r.have_area) r.area = 0;
  return r;
}

void read_tsens(cellular_info_t &record, std::string_view answer) {
  // An empty answer keeps the previous temperature, while a non-empty one without a reading sets
  // it to 0.
  if (answer.empty()) return;
  // The sensor lines follow the echo.
  const size_t echo = answer.find("AT^TEMP");
  // 7 is the length of "AT^TEMP". Without an echo the whole answer is searched.
  if (echo != std::string_view::npos) answer = answer.substr(echo + 7);
  int degrees = 0;
  if (!labelled_number(answer, "TSENS:", degrees)) degrees = 0;
  record.temperature = static_cast<uint32_t>(degrees);
}

// The minus signs belong to the matched text, so "$QCSQ : -85,-7" yields the magnitudes 85 and 7.
// The record is written only once both have parsed, so a cut-off answer never mixes a new rscp
// with an old ecio.
void read_qcsq(cellular_info_t &record, std::string_view answer) {
  const std::string_view p = from(answer, "$QCSQ :");
  if (p.empty()) return;
  scan s(p);
  int rscp = 0, ecio = 0;
  // Modules print a blank before the first value; the pattern's blank takes it or none.
  if (s.lit("$QCSQ : -") && s.num(rscp) && s.lit(",-") && s.num(ecio)) {
    set_negative(record.rscp, magnitude(rscp));
    record.ecio = magnitude(ecio);
  }
}

void read_qcrsrp(cellular_info_t &record, std::string_view answer) {
  const std::string_view p = from(answer, "$QCRSRP:");
  if (p.empty()) return;
  scan s(p);
  // A view into the answer, valid only as long as the answer's text is.
  std::string_view text;
  // The first cell's RSRP as the module prints it ("-098.30"), at most 7 characters.
  if (s.lit("$QCRSRP: ") && s.skip_num() && s.lit(",") && s.skip_num() && s.lit(",\"") &&
      s.word(text, 7, '"'))
    set_text(record.rsrp, text);
}

// The minus is matched as text and the number stops at the decimal point, so the fraction is cut,
// not rounded: "-10.90" also gives 10. An answer that doesn't match leaves rsrq as it was.
void read_qcrsrq(cellular_info_t &record, std::string_view answer) {
  const std::string_view p = from(answer, "$QCRSRQ:");
  if (p.empty()) return;
  scan s(p);
  int rsrq = 0;
  // The integer part of the first cell's RSRQ ("-10.50" gives 10).
  if (s.lit("$QCRSRQ: ") && s.skip_num() && s.lit(",") && s.skip_num() && s.lit(",\"-") && s.num(rsrq, 3))
    record.rsrq = magnitude(rsrq);
}

void read_aband(cellular_info_t &record, std::string_view answer, const band_table *table) {
  if (answer.empty()) return;
  int number = 0;
  // The missing number is tested before the missing table, so an answer without a band gives "N/A"
  // even when no table was passed.
  if (!labelled_number(answer, "Active band:", number)) {
    set_text(record.band_name, "N/A");
  } else if (table == nullptr) {
    set_text(record.band_name, "UNKNOWN");
  } else {
    band_name(*table, number, record.band_name);
  }
}

// Splits by fixed widths, three digits then two: "26201..." gives mcc 262 and mnc 1, the leading
// zero being lost in the number. If only the first part parses, mcc is updated and mnc keeps its
// old value.
void read_imsi_home(cellular_info_t &record, std::string_view imsi) {
  scan s(imsi);
  int mcc = 0, mnc = 0;
  if (!s.num(mcc, 3)) return;
  record.mcc = static_cast<uint32_t>(mcc);
  if (s.num(mnc, 2)) record.mnc = static_cast<uint32_t>(mnc);
}

}  // namespace plugin::netinfo
