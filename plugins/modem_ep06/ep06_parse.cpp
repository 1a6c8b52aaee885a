// The EP06 family's band tables and answer readers; see ep06_parse.h. Bounded by the views they get.
#include "ep06_parse.h"

namespace plugin::band {

namespace {

// ---- the EP06-E ----------------------------------------------------------------------------------------
constexpr uint32_t kEp06WcdmaDefault = 0x95;
// Each pair is a table row and the bit that row adds to the module's mask. The default 0x95 holds
// rows 0, 2, 4 and 7, so it becomes 0x10 | 0x800 | 0x40 | 0x80 = 0x8D0.
const row_bit kEp06Wcdma[] = {{0, 0x10}, {2, 0x800}, {4, 0x40}, {7, 0x80}};
constexpr uint32_t kEp06Lte4Default = 0x880800D5;
constexpr uint32_t kEp06Lte6Default = 0x1A0;
// Row n stands for LTE band n + 1, so these are bands 1, 3, 5, 7, 8, 20, 28 and 32. As bits they
// make up exactly 0x880800D5, the default above, so a change to one needs the same change to the
// other.
constexpr uint32_t kEp06Lte4Rows = rows({0, 2, 4, 6, 7, 19, 27, 31});
// Here row n stands for band n + 33: bands 38, 40 and 41, again the same bits as the default
// 0x1A0.
constexpr uint32_t kEp06Lte6Rows = rows({5, 7, 8});

}  // namespace

// Only the WCDMA and the two LTE selections are read; a GSM or CDMA choice has no effect on the
// masks.
quectel_masks ep06_masks(const cellular_band_select_t &sel) {
  quectel_masks m;
  m.gw = map_rows(sel.wcdma != 0 ? sel.wcdma : kEp06WcdmaDefault, kEp06Wcdma);
  // The LTE defaults come in only when both words are 0. With lte_33_64 = 0x20 alone, lte_1_32
  // stays 0 and no band from 1 to 32 is set.
  const bool no_lte = sel.lte_1_32 == 0 && sel.lte_33_64 == 0;
  m.lte = lte_mask(no_lte ? kEp06Lte4Default : sel.lte_1_32, kEp06Lte4Rows,
                   no_lte ? kEp06Lte6Default : sel.lte_33_64, kEp06Lte6Rows);
  return m;
}

capability ep06_capability(std::string_view model_name, std::string_view hw_version) {
  // Both strings must match exactly. The three masks repeat the selection defaults above, so the
  // bands reported and the bands an all-zero selection sets agree.
  if (model_name == "EP06" && hw_version == "E")
    return {std::nullopt, 0x95,         std::nullopt, 0x880800D5,  std::nullopt,
            0x1A0,        std::nullopt, std::nullopt, std::nullopt};
  return {std::nullopt, 0, std::nullopt, 0, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace plugin::band

namespace plugin::ident {

namespace {
constexpr std::size_t npos = std::string_view::npos;
}  // namespace

// Cuts out the letters between "EP06" and the next "L" or line end: "EP06ELAR" gives "E". The
// result points into the revision text and is valid only as long as that text is.
std::optional<std::string_view> ep06_variant(std::string_view revision) {
  std::size_t at = revision.find("EP06");
  if (at == npos) return std::nullopt;
  std::string_view rest = revision.substr(at + 4);
  // Without a terminator this is npos, and substr then keeps the whole rest.
  std::size_t end = rest.find_first_of("L\r\n");
  rest = rest.substr(0, end);
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace plugin::ident

namespace plugin::netinfo {

namespace {

// The serving-cell line from just after the technology word to the end of that line.
std::string_view after_word(std::string_view text, std::string_view word) {
  const size_t at = text.find(word);
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + word.size());
  const size_t end = rest.find_first_of("\r\n");
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

// The fields after the technology word, reached by the number of their leading comma (from 0).
class fields {
 public:
  explicit fields(std::string_view line) : line_(line) {}

  // The text from comma n on (the comma included); empty when the line has fewer commas.
  std::string_view at(int n) const {
    // Comma 0 is the first one after the technology word; each step searches from just past the
    // previous comma, so empty fields still count.
    size_t pos = line_.find(',');
    for (int i = 0; i < n && pos != std::string_view::npos; ++i) pos = line_.find(',', pos + 1);
    return pos == std::string_view::npos ? std::string_view{} : line_.substr(pos);
  }
  // ",%d"
  bool num(int n, int &out) const {
    scan s(at(n));
    return s.lit(",") && s.num(out);
  }
  // ",-%d": the magnitude of a value the module prints negative.
  bool negative(int n, int &out) const {
    // The minus sign is consumed as a literal, so ",-95" yields 95, while a value without a sign
    // or a missing field returns false.
    scan s(at(n));
    return s.lit(",-") && s.num(out);
  }
  // ",%x"
  bool hex(int n, uint32_t &out) const {
    scan s(at(n));
    return s.lit(",") && s.hex(out);
  }
  // The field itself, up to the next comma.
  std::string_view text(int n) const {
    std::string_view f = at(n);
    if (f.empty()) return {};
    f.remove_prefix(1);
    const size_t end = f.find(',');
    return end == std::string_view::npos ? f : f.substr(0, end);
  }
  // ",%c"
  bool ch(int n, char &out) const {
    scan s(at(n));
    return s.lit(",") && s.ch(out);
  }

 private:
  std::string_view line_;
};

// WCDMA band from the downlink UARFCN.
int wcdma_band(int uarfcn) {
  if (uarfcn >= 10562 && uarfcn <= 10838) return 1;
  if (uarfcn >= 9662 && uarfcn <= 9938) return 2;
  if (uarfcn >= 4357 && uarfcn <= 4458) return 5;
  if (uarfcn >= 2937 && uarfcn <= 3088) return 8;
  return 0;
}

// GSM band from the module's band indicator (0 DCS, 1 PCS) or else from the ARFCN.
int gsm_band(char indicator, int arfcn) {
  // The indicator is tried first because DCS and PCS share channel numbers 512 to 810, which the
  // ARFCN alone cannot tell apart.
  if (indicator == '0') return 13;
  if (indicator == '1') return 14;
  if ((arfcn >= 955 && arfcn <= 1023) || (arfcn >= 0 && arfcn <= 124)) return 10;
  if (arfcn >= 128 && arfcn <= 251) return 8;
  return 0;
}

}  // namespace

void read_qtemp(cellular_info_t &record, std::string_view answer) {
  // An empty answer keeps the last temperature; an answer without a readable value sets it to 0.
  if (answer.empty()) return;
  int degrees = 0;
  if (!labelled_number(answer, "+QTEMP:", degrees)) degrees = 0;
  record.temperature = static_cast<uint32_t>(degrees);
}

// Values are gathered in locals that start at zero and are written together at the end, so nothing
// from an earlier technology survives. Only an empty answer leaves the record untouched.
void read_qeng(cellular_info_t &record, std::string_view answer) {
  if (answer.empty()) return;
  int mcc = 0, mnc = 0, channel = 0, sinr = 0;
  uint32_t cell = 0, tac = 0, lac = 0, ecio = 0, rsrq = 0;
  char rsrp[32] = {0}, rscp[32] = {0}, cell_text[32] = {0}, band[32] = {0};

  // LTE and its machine-type variants share one line layout.
  std::string_view lte;
  // A separate flag is needed because the text after the word may be empty even though the word
  // was found.
  bool on_lte = false;
  for (const char *w : {"LTE", "CAT-NB", "CAT-M"}) {
    if (has(answer, w)) {
      lte = after_word(answer, w);
      on_lte = true;
      break;
    }
  }
  if (on_lte) {
    // The LTE line has one more field before the MCC than the others: in "LTE","FDD",262,01 comma
    // 0 leads to "FDD" and comma 1 to 262. WCDMA and GSM start with the MCC at comma 0.
    const fields f(lte);
    int number = 0, value = 0;
    f.num(1, mcc);
    f.num(2, mnc);
    f.hex(3, cell);
    set_text(cell_text, f.text(3));
    f.num(5, channel);
    if (!f.num(6, number)) number = 0;
    band_name(band_table::lte, number, band);
    f.hex(9, tac);
    if (f.negative(10, value)) set_negative(rsrp, magnitude(value));
    if (f.negative(11, value)) rsrq = magnitude(value);
    // The record's field is unsigned, so a negative SINR is stored as 0.
    if (f.num(13, value)) sinr = value < 0 ? 0 : value;
  } else if (has(answer, "WCDMA")) {
    const fields f(after_word(answer, "WCDMA"));
    int value = 0;
    f.num(0, mcc);
    f.num(1, mnc);
    f.hex(2, lac);
    f.hex(3, cell);
    set_text(cell_text, f.text(3));
    f.num(4, channel);
    if (f.negative(7, value)) set_negative(rscp, magnitude(value));
    if (f.negative(8, value)) ecio = magnitude(value);
    // The band is worked out from the channel read above: 10700 lies in 10562 to 10838 and gives
    // band 1.
    band_name(band_table::wcdma, wcdma_band(channel), band);
  } else if (has(answer, "GSM")) {
    const fields f(after_word(answer, "GSM"));
    // If the indicator is not read, this value matches neither '0' nor '1' and the ARFCN ranges
    // decide.
    char indicator = '\0';
    f.num(0, mcc);
    f.num(1, mnc);
    f.hex(2, lac);
    f.hex(3, cell);
    set_text(cell_text, f.text(3));
    f.num(5, channel);
    f.ch(6, indicator);
    band_name(band_table::gsm, gsm_band(indicator, channel), band);
  } else {
    set_text(band, "N/A");
  }

  // Everything the serving technology does not report is shown as 0 or empty.
  record.mcc = static_cast<uint32_t>(mcc);
  record.mnc = static_cast<uint32_t>(mnc);
  record.cell_id = cell;
  record.channel = static_cast<uint32_t>(channel);
  record.tac = tac;
  record.rsrq = rsrq;
  set_text(record.rsrp, rsrp);
  record.sinr = static_cast<uint32_t>(sinr);
  set_text(record.band_name, band);
  record.lac = lac;
  set_text(record.rscp, rscp);
  record.ecio = ecio;
  set_text(record.cell_id_text, cell_text);
}

void clear_secondary_carrier(cellular_info_t &record) {
  set_text(record.scc_band, "");
  record.scc_rssi = 0;
  record.scc_rsrp = 0;
  record.scc_rsrq = 0;
  record.scc_sinr = 0;
  record.scc_active = 0;
}

// Has three outcomes: an empty answer keeps the old carrier, an answer without "scc" clears it,
// and a line that does not parse to its end keeps it. Only one secondary carrier is read.
void read_qcainfo(cellular_info_t &record, std::string_view answer) {
  if (answer.empty()) return;
  const std::string_view p = from(answer, "\"scc\"");
  if (p.empty()) {
    clear_secondary_carrier(record);
    return;
  }
  scan s(p);
  std::string_view band_text;
  // Parsed into locals first, so a line cut short cannot leave the record half updated.
  int rsrp = 0, rsrq = 0, rssi = 0, sinr = 0;
  // "scc",<earfcn>,<bandwidth>,"LTE BAND <n>",<state>,<pci>,<rsrp>,<rsrq>,<rssi>,<sinr>
  if (!(s.lit("\"scc\",") && s.skip_num() && s.lit(",") && s.skip_num() && s.lit(",\"") &&
        s.until('"', band_text, 63) && s.lit("\",") && s.skip_num() && s.lit(",") && s.skip_num() &&
        s.lit(",") && s.num(rsrp) && s.lit(",") && s.num(rsrq) && s.lit(",") && s.num(rssi) && s.lit(",") &&
        s.num(sinr)))
    return;
  scan b(band_text);
  int number = 0;
  // Text other than "LTE BAND <n>" counts as band 0, and the measurements are still stored.
  if (!(b.lit("LTE BAND ") && b.num(number))) number = 0;
  band_name(band_table::lte, number, record.scc_band);
  record.scc_rssi = magnitude(rssi);
  record.scc_rsrp = magnitude(rsrp);
  record.scc_rsrq = magnitude(rsrq);
  record.scc_sinr = static_cast<uint32_t>(sinr);
  record.scc_active = 1;
}

}  // namespace plugin::netinfo
