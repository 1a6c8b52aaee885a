// Readers of the registration and signal answers; see netinfo_parse.h. Bounded by the views they get.
#include "netinfo_parse.h"

#include <climits>

#include "access_tech.h"

namespace plugin::netinfo {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- scanner ---------------------------------------------------------------------------------------

bool scan::lit(std::string_view pattern) {
  size_t at = pos_;
  for (char p : pattern) {
    if (is_blank(p)) {
      while (at < s_.size() && is_blank(s_[at])) ++at;
      continue;
    }
    if (at >= s_.size() || s_[at] != p) return false;
    ++at;
  }
  pos_ = at;
  return true;
}

bool scan::num(int &out, size_t width) {
  size_t at = pos_;
  while (at < s_.size() && is_blank(s_[at])) ++at;
  const size_t limit = width == 0 || s_.size() - at < width ? s_.size() : at + width;
  bool negative = false;
  if (at < limit && (s_[at] == '+' || s_[at] == '-')) {
    negative = s_[at] == '-';
    ++at;
  }
  const size_t first = at;
  long long v = 0;
  while (at < limit && is_digit(s_[at])) {
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (s_[at] - '0');
    ++at;
  }
  if (at == first) return false;
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  out = static_cast<int>(v);
  pos_ = at;
  return true;
}

bool scan::hex(uint32_t &out) {
  size_t at = pos_;
  while (at < s_.size() && is_blank(s_[at])) ++at;
  if (at + 2 < s_.size() && s_[at] == '0' && (s_[at + 1] == 'x' || s_[at + 1] == 'X') &&
      hex_value(s_[at + 2]) >= 0)
    at += 2;
  const size_t first = at;
  uint64_t v = 0;
  while (at < s_.size() && hex_value(s_[at]) >= 0) {
    v = v * 16 + static_cast<uint64_t>(hex_value(s_[at]));
    if (v > UINT32_MAX) v = UINT32_MAX;
    ++at;
  }
  if (at == first) return false;
  out = static_cast<uint32_t>(v);
  pos_ = at;
  return true;
}

bool scan::word(std::string_view &out, size_t max, char stop) {
  size_t at = pos_;
  while (at < s_.size() && is_blank(s_[at])) ++at;
  const size_t first = at;
  while (at < s_.size() && at - first < max && !is_blank(s_[at]) && (stop == '\0' || s_[at] != stop)) ++at;
  if (at == first) return false;
  out = s_.substr(first, at - first);
  pos_ = at;
  return true;
}

bool scan::until(char stop, std::string_view &out, size_t max) {
  size_t at = pos_;
  while (at < s_.size() && at - pos_ < max && s_[at] != stop) ++at;
  if (at == pos_) return false;
  out = s_.substr(pos_, at - pos_);
  pos_ = at;
  return true;
}

bool scan::ch(char &out) {
  if (pos_ >= s_.size()) return false;
  out = s_[pos_++];
  return true;
}

uint32_t leading_decimal(std::string_view digits) {
  size_t at = 0;
  while (at < digits.size() && is_blank(digits[at])) ++at;
  uint64_t v = 0;
  while (at < digits.size() && is_digit(digits[at])) {
    v = v * 10 + static_cast<uint64_t>(digits[at] - '0');
    if (v > INT_MAX) v = INT_MAX;
    ++at;
  }
  return static_cast<uint32_t>(v);
}

// ---- band names ------------------------------------------------------------------------------------

namespace {

struct named_band {
  int number;
  const char *name;
};

constexpr named_band kGsmBands[] = {
    {1, "T-GSM-380"},  {2, "T-GSM-410"}, {3, "GSM-450"},   {4, "GSM-480"},   {5, "GSM-710"},
    {6, "GSM-750"},    {7, "T-GSM-810"}, {8, "GSM-850"},   {9, "P-GSM-900"}, {10, "E-GSM-900"},
    {11, "R-GSM-900"}, {13, "DCS-1800"}, {14, "PCS-1900"}, {99, "GSM-900"},
};

// WCDMA bands with a name of their own; the numbers in kWcdmaNumbered are shown as "Band <n>".
constexpr named_band kWcdmaBands[] = {
    {0, "WCDMA"},         {1, "WCDMA2100"},     {2, "WCDMA1900PCS"},  {5, "WCDMA850"},      {8, "WCDMA900"},
    {33, "Band A lower"}, {34, "Band A upper"}, {35, "Band B lower"}, {36, "Band B upper"}, {37, "Band C"},
    {38, "Band D"},       {39, "Band E"},       {40, "Band F"},
};
constexpr int kWcdmaNumbered[] = {3, 4, 6, 7, 9, 10, 11, 12, 13, 14, 19, 20, 21, 22, 25, 26, 32};

constexpr int kNrBands[] = {1,  2,  3,  5,  7,  8,  12, 14, 18, 20, 25, 28, 29, 30, 34,
                            38, 39, 40, 41, 48, 50, 51, 65, 66, 70, 71, 74, 75, 76, 77,
                            78, 79, 80, 81, 82, 83, 84, 86, 89, 90, 91, 92, 93, 94, 95};

template <size_t N>
const char *find_name(const named_band (&table)[N], int number) {
  for (const auto &b : table)
    if (b.number == number) return b.name;
  return nullptr;
}
template <size_t N>
bool listed(const int (&table)[N], int number) {
  for (int n : table)
    if (n == number) return true;
  return false;
}

}  // namespace

void band_name(band_table table, int number, char (&out)[32]) {
  const char *name = nullptr;
  char numbered[32] = {0};
  switch (table) {
    case band_table::gsm:
      name = find_name(kGsmBands, number);
      break;
    case band_table::wcdma:
      name = find_name(kWcdmaBands, number);
      if (name == nullptr && listed(kWcdmaNumbered, number)) {
        snprintf(numbered, sizeof numbered, "Band %d", number);
        name = numbered;
      }
      break;
    case band_table::lte:
      if ((number >= 1 && number <= 14) || (number >= 17 && number <= 46)) {
        snprintf(numbered, sizeof numbered, "Band %d", number);
        name = numbered;
      }
      break;
    case band_table::nr:
      if (listed(kNrBands, number)) {
        snprintf(numbered, sizeof numbered, "Band n%d", number);
        name = numbered;
      }
      break;
  }
  set_text(out, name != nullptr ? std::string_view(name) : std::string_view("UNKNOWN"));
}

// ---- what every family reads the same way -----------------------------------------------------------

namespace {

struct access_technology {
  uint32_t number;
  const char *name;
  uint32_t service_type;
  bool nr_only;
};

constexpr access_technology kAccess[] = {
    {access_tech::gsm, "GSM", access_tech::gsm, false},
    {access_tech::wcdma, "WCDMA", access_tech::wcdma, false},
    {access_tech::edge, "EDGE", access_tech::gsm, false},
    {access_tech::hsdpa, "HSDPA", access_tech::wcdma, false},
    {access_tech::hsupa, "HSUPA", access_tech::wcdma, false},
    {access_tech::hspa, "HSPA", access_tech::wcdma, false},
    {access_tech::lte, "LTE", access_tech::lte, false},
    {access_tech::lte_cat_m1, "Cat M1", access_tech::lte_cat_m1, false},
    {access_tech::lte_cat_nb1, "Cat NB1", access_tech::lte_cat_nb1, false},
    {access_tech::nr, "NG-RAN", access_tech::nr, true},
    {access_tech::lte_nr, "E-UTRA-NR", access_tech::lte_nr, true},
};

// "<label> %d" from the first label on.
bool labelled_number(std::string_view text, std::string_view label, int &number) {
  const std::string_view p = from(text, label);
  if (p.empty()) return false;
  scan s(p);
  return s.lit(label) && s.num(number);
}

// "<label> %s (%d)": the number in parentheses after a hexadecimal text, and the text.
bool hex_and_decimal(std::string_view text, std::string_view label, int &number, std::string_view &hex) {
  const std::string_view p = from(text, label);
  if (p.empty()) return false;
  scan s(p);
  if (!(s.lit(label) && s.word(hex, 31))) return false;
  return s.lit(" (") && s.num(number);
}

// The two quotes around the first quoted text, the closing one fewer than `limit` characters after the
// opening one. False when there is no such text.
bool quoted(std::string_view text, std::string_view &inside, size_t limit = std::string_view::npos) {
  const size_t open = text.find('"');
  if (open == std::string_view::npos) return false;
  const size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos || close - open >= limit) return false;
  inside = text.substr(open + 1, close - open - 1);
  return true;
}

}  // namespace

void read_cops(cellular_info_t &record, std::string_view answer, const rules &family) {
  const size_t open = answer.find('"');
  if (open == std::string_view::npos) {
    // Only the selection mode: the module is on no network.
    if (family.cops_clears_without_operator && has(answer, "COPS: 0")) {
      record.service_type = 0;
      record.service_type_copy = 0;
      set_text(record.service_name, "");
      set_text(record.operator_name, "");
    }
    return;
  }
  std::string_view name;
  if (!quoted(answer, name, 100)) return;

  scan s(answer.substr(open + 1 + name.size() + 1));
  int act = 0;
  if (!(s.lit(",") && s.num(act))) act = 0;

  const char *service_name = "";
  uint32_t service_type = static_cast<uint32_t>(act);
  for (const auto &a : kAccess) {
    if (static_cast<int>(a.number) != act || (a.nr_only && !family.names_nr_access)) continue;
    service_name = a.name;
    service_type = a.service_type;
    break;
  }
  record.service_type = service_type;
  record.service_type_copy = service_type;
  set_text(record.service_name, service_name);
  set_text(record.operator_name, name);
}

void read_csq(cellular_info_t &record, std::string_view answer) {
  const size_t at = answer.find("+CSQ:");
  if (answer.empty() || at == std::string_view::npos || has(answer, "ERROR")) return;
  if (record.operator_name[0] == '\0') {
    // No network: whatever the module measures is not a usable signal.
    record.csq = 0;
    record.signal_percent = 0;
    record.rssi_dbm = 0;
    return;
  }
  scan s(answer.substr(at + 1));
  int q = 0;
  // A value that is no signal report (unreadable or negative) leaves the last known signal.
  if (!(s.lit("CSQ: ") && s.num(q)) || q < 0) return;
  // In 64 bits: a module may report any number, and 2q must not overflow on the way.
  const int64_t level = 2 * static_cast<int64_t>(q) - 113;
  record.rssi_dbm = static_cast<uint32_t>(level < 0 ? -level : level);
  if (q == 99) {
    record.csq = 0;
    record.signal_percent = 0;
  } else if (q > 31) {
    record.csq = 31;
    record.signal_percent = 100;
  } else {
    record.csq = static_cast<uint32_t>(q);
    record.signal_percent = static_cast<uint32_t>(q * 100 / 31);
  }
}

bool registration_state(std::string_view answer, std::string_view prefix, int &state) {
  const std::string_view p = from(answer, prefix);
  if (p.empty()) return false;
  scan s(p);
  return s.lit(prefix) && s.lit(" ") && s.skip_num() && s.lit(",") && s.num(state);
}

void read_creg(cellular_info_t &record, std::string_view answer) {
  int state = 0;
  if (registration_state(answer, "+CREG:", state)) record.creg_stat = static_cast<uint32_t>(state);
}

void read_cgreg(cellular_info_t &record, std::string_view answer) {
  int state = 0;
  if (registration_state(answer, "+CGREG:", state)) record.ps_reg_stat = static_cast<uint32_t>(state);
}

void read_cereg(cellular_info_t &record, std::string_view answer) {
  int state = 0;
  if (registration_state(answer, "+CEREG:", state)) record.ps_reg_stat = static_cast<uint32_t>(state);
}

void read_cgatt(cellular_info_t &record, std::string_view answer) {
  int attached = 0;
  if (labelled_number(answer, "+CGATT:", attached)) record.ps_attached = static_cast<uint32_t>(attached);
}

void read_csca(cellular_info_t &record, std::string_view answer) {
  if (answer.empty()) return;
  std::string_view address;
  if (!quoted(answer, address)) address = {};
  set_text(record.smsc, address);
}

// ---- Quectel EC2x / SIMCom SIM8200 -------------------------------------------------------------------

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
  if (answer.empty()) return;
  // The sensor lines follow the echo.
  const size_t echo = answer.find("AT^TEMP");
  if (echo != std::string_view::npos) answer = answer.substr(echo + 7);
  int degrees = 0;
  if (!labelled_number(answer, "TSENS:", degrees)) degrees = 0;
  record.temperature = static_cast<uint32_t>(degrees);
}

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
  std::string_view text;
  // The first cell's RSRP as the module prints it ("-098.30"), at most 7 characters.
  if (s.lit("$QCRSRP: ") && s.skip_num() && s.lit(",") && s.skip_num() && s.lit(",\"") &&
      s.word(text, 7, '"'))
    set_text(record.rsrp, text);
}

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
  if (!labelled_number(answer, "Active band:", number)) {
    set_text(record.band_name, "N/A");
  } else if (table == nullptr) {
    set_text(record.band_name, "UNKNOWN");
  } else {
    band_name(*table, number, record.band_name);
  }
}

void read_imsi_home(cellular_info_t &record, std::string_view imsi) {
  scan s(imsi);
  int mcc = 0, mnc = 0;
  if (!s.num(mcc, 3)) return;
  record.mcc = static_cast<uint32_t>(mcc);
  if (s.num(mnc, 2)) record.mnc = static_cast<uint32_t>(mnc);
}

// ---- Quectel EP06 ------------------------------------------------------------------------------------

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
  if (indicator == '0') return 13;
  if (indicator == '1') return 14;
  if ((arfcn >= 955 && arfcn <= 1023) || (arfcn >= 0 && arfcn <= 124)) return 10;
  if (arfcn >= 128 && arfcn <= 251) return 8;
  return 0;
}

}  // namespace

void read_qtemp(cellular_info_t &record, std::string_view answer) {
  if (answer.empty()) return;
  int degrees = 0;
  if (!labelled_number(answer, "+QTEMP:", degrees)) degrees = 0;
  record.temperature = static_cast<uint32_t>(degrees);
}

void read_qeng(cellular_info_t &record, std::string_view answer) {
  if (answer.empty()) return;
  int mcc = 0, mnc = 0, channel = 0, sinr = 0;
  uint32_t cell = 0, tac = 0, lac = 0, ecio = 0, rsrq = 0;
  char rsrp[32] = {0}, rscp[32] = {0}, cell_text[32] = {0}, band[32] = {0};

  // LTE and its machine-type variants share one line layout.
  std::string_view lte;
  bool on_lte = false;
  for (const char *w : {"LTE", "CAT-NB", "CAT-M"}) {
    if (has(answer, w)) {
      lte = after_word(answer, w);
      on_lte = true;
      break;
    }
  }
  if (on_lte) {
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
    band_name(band_table::wcdma, wcdma_band(channel), band);
  } else if (has(answer, "GSM")) {
    const fields f(after_word(answer, "GSM"));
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

void read_qcainfo(cellular_info_t &record, std::string_view answer) {
  if (answer.empty()) return;
  const std::string_view p = from(answer, "\"scc\"");
  if (p.empty()) {
    clear_secondary_carrier(record);
    return;
  }
  scan s(p);
  std::string_view band_text;
  int rsrp = 0, rsrq = 0, rssi = 0, sinr = 0;
  // "scc",<earfcn>,<bandwidth>,"LTE BAND <n>",<state>,<pci>,<rsrp>,<rsrq>,<rssi>,<sinr>
  if (!(s.lit("\"scc\",") && s.skip_num() && s.lit(",") && s.skip_num() && s.lit(",\"") &&
        s.until('"', band_text, 63) && s.lit("\",") && s.skip_num() && s.lit(",") && s.skip_num() &&
        s.lit(",") && s.num(rsrp) && s.lit(",") && s.num(rsrq) && s.lit(",") && s.num(rssi) && s.lit(",") &&
        s.num(sinr)))
    return;
  scan b(band_text);
  int number = 0;
  if (!(b.lit("LTE BAND ") && b.num(number))) number = 0;
  band_name(band_table::lte, number, record.scc_band);
  record.scc_rssi = magnitude(rssi);
  record.scc_rsrp = magnitude(rsrp);
  record.scc_rsrq = magnitude(rsrq);
  record.scc_sinr = static_cast<uint32_t>(sinr);
  record.scc_active = 1;
}

// ---- Sierra Wireless ---------------------------------------------------------------------------------

void read_zchiptemp(cellular_info_t &record, std::string_view answer) {
  if (answer.empty()) return;
  int tenths = 0;
  if (!labelled_number(answer, "+ZCHIPTEMP:", tenths)) tenths = 0;
  record.temperature = static_cast<uint32_t>(tenths / 10);
}

void read_gstatus(cellular_info_t &record, std::string_view answer, gstatus_form form) {
  const std::string_view g = from(answer, "!GSTATUS:");
  if (g.empty()) return;
  const uint32_t t = record.service_type_copy;

  int temperature = 0;
  if (!labelled_number(g, "Temperature:", temperature)) temperature = 0;
  record.temperature = static_cast<uint32_t>(temperature);

  int cell = 0;
  std::string_view cell_text;
  const bool have_cell = hex_and_decimal(g, "Cell ID:", cell, cell_text);
  if (!cell_text.empty()) set_text(record.cell_id_text, cell_text);
  if (have_cell) record.cell_id = static_cast<uint32_t>(cell);

  if (t == access_tech::lte) {
    char band[32] = {0};
    if (has(g, "LTE band:")) {
      scan s(from(g, "LTE band:"));
      int number = 0;
      if (!(s.lit("LTE band: B") && s.num(number))) number = 0;
      band_name(band_table::lte, number, band);
    }
    char rsrp[32] = {0};
    {
      const std::string_view label = form == gstatus_form::mc74xx ? "RSRP (dBm):" : "RSRP:";
      int value = 0;
      if (has(g, "PCC RxM") && labelled_number(g, label, value)) set_negative(rsrp, magnitude(value));
    }
    int rsrq = 0;
    if (!labelled_number(g, "RSRQ (dB):", rsrq)) rsrq = 0;
    int sinr = 0;
    if (!labelled_number(g, "SINR (dB):", sinr)) sinr = 0;
    int tac = 0;
    std::string_view tac_text;
    if (!hex_and_decimal(g, "TAC:", tac, tac_text)) tac = 0;

    record.cell_id = have_cell ? static_cast<uint32_t>(cell) : 0;
    record.channel = 0;
    record.tac = static_cast<uint32_t>(tac);
    record.rsrq = magnitude(rsrq);
    set_text(record.rsrp, rsrp);
    record.sinr = static_cast<uint32_t>(sinr);
    set_text(record.band_name, band);
    record.lac = 0;
    set_text(record.rscp, "");
    record.ecio = 0;
    if (form == gstatus_form::mc74xx) {
      record.mcc = 0;
      record.mnc = 0;
    }
  } else if (t == access_tech::wcdma) {
    int channel = 0;
    if (labelled_number(g, "WCDMA channel:", channel)) record.channel = static_cast<uint32_t>(channel);
    int lac = 0;
    std::string_view lac_text;
    if (hex_and_decimal(g, "LAC:", lac, lac_text)) record.lac = static_cast<uint32_t>(lac);
  }
}

void read_numeric_operator(cellular_info_t &record, std::string_view answer) {
  if (answer.empty()) return;
  uint32_t mcc = 0, mnc = 0;
  std::string_view code;
  if (has(answer, ",2,") && quoted(answer, code, 100)) {
    mcc = leading_decimal(code.substr(0, 3));
    mnc = leading_decimal(code.size() > 3 ? code.substr(3) : std::string_view{});
  }
  record.mcc = mcc;
  record.mnc = mnc;
}

}  // namespace plugin::netinfo
