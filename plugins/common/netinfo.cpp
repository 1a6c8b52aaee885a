// Registration and signal queries shared by the four families: the scanner the answers are read with,
// the serving-band names, the AT exchange, and the queries every family sends the same way.
#include "netinfo.h"

#include <climits>
#include <cstring>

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

void scan::skip_blanks() {
  while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
}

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
  if (at + 2 < s_.size() && s_[at] == '0' && (s_[at + 1] == 'x' || s_[at + 1] == 'X') && hex_value(s_[at + 2]) >= 0)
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
    {1, "T-GSM-380"},  {2, "T-GSM-410"}, {3, "GSM-450"},    {4, "GSM-480"},   {5, "GSM-710"},
    {6, "GSM-750"},    {7, "T-GSM-810"}, {8, "GSM-850"},    {9, "P-GSM-900"}, {10, "E-GSM-900"},
    {11, "R-GSM-900"}, {13, "DCS-1800"}, {14, "PCS-1900"},  {99, "GSM-900"},
};

// WCDMA bands with a name of their own; the numbers in kWcdmaNumbered are shown as "Band <n>".
constexpr named_band kWcdmaBands[] = {
    {0, "WCDMA"},         {1, "WCDMA2100"},     {2, "WCDMA1900PCS"},  {5, "WCDMA850"},
    {8, "WCDMA900"},      {33, "Band A lower"}, {34, "Band A upper"}, {35, "Band B lower"},
    {36, "Band B upper"}, {37, "Band C"},       {38, "Band D"},       {39, "Band E"},
    {40, "Band F"},
};
constexpr int kWcdmaNumbered[] = {3, 4, 6, 7, 9, 10, 11, 12, 13, 14, 19, 20, 21, 22, 25, 26, 32};

constexpr int kNrBands[] = {1,  2,  3,  5,  7,  8,  12, 14, 18, 20, 25, 28, 29, 30, 34, 38, 39, 40, 41,
                            48, 50, 51, 65, 66, 70, 71, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 86,
                            89, 90, 91, 92, 93, 94, 95};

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

// ---- AT exchange -----------------------------------------------------------------------------------

answer::answer() : buf_(new char[ATCMD_CALLER_BUF]()) {}

answer ask_raw(const usb_device *device, const char *cmd, int len, int wait) {
  answer a;
  const dev_node_t *node =
      device != nullptr && device->dev_ops != nullptr ? device->dev_ops->dev_node : nullptr;
  if (node == nullptr || node->at_port[0] == '\0') {
    plugin::log("no AT port for the query, %.*s not sent", len > 1 ? len - 2 : 0, cmd);
    return a;
  }
  char port[sizeof node->at_port + 1] = {0};
  std::memcpy(port, node->at_port, sizeof node->at_port);
  ATcmd(port, cmd, len, a.buf_.get(), ATCMD_CALLER_BUF, wait, 0);
  a.buf_[ATCMD_CALLER_BUF - 1] = '\0';
  a.text_ = std::string_view(a.buf_.get(), strnlen(a.buf_.get(), ATCMD_CALLER_BUF));
  return a;
}

// ---- shared query steps ----------------------------------------------------------------------------

namespace {

// "<prefix> %*d,%d": the state after the mode of a registration answer.
bool registration_state(std::string_view text, std::string_view prefix, int &state) {
  const std::string_view p = from(text, prefix);
  if (p.empty()) return false;
  scan s(p);
  return s.lit(prefix) && s.lit(" ") && s.skip_num() && s.lit(",") && s.num(state);
}

// "<label> %s (%d)": the number in parentheses after a hexadecimal text; the text too when wanted.
bool hex_and_decimal(std::string_view text, std::string_view label, int &number, std::string_view *hex_text) {
  const std::string_view p = from(text, label);
  if (p.empty()) return false;
  scan s(p);
  std::string_view hex;
  if (!(s.lit(label) && s.word(hex, 31))) return false;
  if (hex_text != nullptr) *hex_text = hex;
  return s.lit(" (") && s.num(number);
}

// "<label> %d" from the first label on.
bool labelled_number(std::string_view text, std::string_view label, int &number) {
  const std::string_view p = from(text, label);
  if (p.empty()) return false;
  scan s(p);
  return s.lit(label) && s.num(number);
}

}  // namespace

void query_creg(cellular_info_t *record, const usb_device *device, int wait) {
  const answer a = ask(device, "AT+CREG?\r", wait);
  int state = 0;
  if (!a.empty() && registration_state(a.text(), "+CREG:", state)) record->creg_stat = static_cast<uint32_t>(state);
}

void query_cgreg(cellular_info_t *record, const usb_device *device, int wait) {
  const answer a = ask(device, "AT+CGREG?\r", wait);
  int state = 0;
  if (!a.empty() && registration_state(a.text(), "+CGREG:", state))
    record->ps_reg_stat = static_cast<uint32_t>(state);
}

void query_chip_temperature(cellular_info_t *record, const usb_device *device, int wait) {
  const answer a = ask(device, "AT+ZCHIPTEMP?\r", wait);
  if (a.empty()) return;
  // Tenths of a degree; the record keeps whole degrees, cut toward zero.
  int tenths = 0;
  if (!labelled_number(a.text(), "+ZCHIPTEMP:", tenths)) tenths = 0;
  record->temperature = static_cast<uint32_t>(tenths / 10);
}

void query_gstatus(cellular_info_t *record, const usb_device *device, gstatus_form form) {
  const answer a = ask(device, "AT!GSTATUS?\r", kSierraWait);
  const std::string_view g = from(a.text(), "!GSTATUS:");
  if (g.empty()) return;
  const uint32_t t = record->service_type_copy;

  int temperature = 0;
  if (!labelled_number(g, "Temperature:", temperature)) temperature = 0;
  record->temperature = static_cast<uint32_t>(temperature);

  int cell = 0;
  bool have_cell = false;
  {
    std::string_view cell_text;
    have_cell = hex_and_decimal(g, "Cell ID:", cell, &cell_text);
    if (!cell_text.empty()) set_text(record->cell_id_text, cell_text);
    if (have_cell) record->cell_id = static_cast<uint32_t>(cell);
  }

  if (t == 7) {
    char band[32] = {0};
    {
      const std::string_view p = from(g, "LTE band:");
      if (!p.empty()) {
        scan s(p);
        int number = 0;
        if (!(s.lit("LTE band: B") && s.num(number))) number = 0;
        band_name(band_table::lte, number, band);
      }
    }
    char rsrp[32] = {0};
    {
      const std::string_view label = form == gstatus_form::mc74xx ? "RSRP (dBm):" : "RSRP:";
      int value = 0;
      if (has(g, "PCC RxM") && labelled_number(g, label, value)) set_negative(rsrp, static_cast<long>(magnitude(value)));
    }
    int rsrq = 0;
    if (!labelled_number(g, "RSRQ (dB):", rsrq)) rsrq = 0;
    int sinr = 0;
    if (!labelled_number(g, "SINR (dB):", sinr)) sinr = 0;
    int tac = 0;
    if (!hex_and_decimal(g, "TAC:", tac, nullptr)) tac = 0;

    record->cell_id = have_cell ? static_cast<uint32_t>(cell) : 0;
    record->channel = 0;
    record->tac = static_cast<uint32_t>(tac);
    record->rsrq = magnitude(rsrq);
    set_text(record->rsrp, rsrp);
    record->sinr = static_cast<uint32_t>(sinr);
    set_text(record->band_name, band);
    record->lac = 0;
    set_text(record->rscp, "");
    record->ecio = 0;
    if (form == gstatus_form::mc74xx) {
      record->mcc = 0;
      record->mnc = 0;
    }
  } else if (t == 2) {
    int channel = 0;
    if (labelled_number(g, "WCDMA channel:", channel)) record->channel = static_cast<uint32_t>(channel);
    int lac = 0;
    if (hex_and_decimal(g, "LAC:", lac, nullptr)) record->lac = static_cast<uint32_t>(lac);
  }
}

void query_numeric_operator(cellular_info_t *record, const usb_device *device) {
  ask(device, "AT+COPS=3,2\r", kSierraWait);
  const answer a = ask(device, "AT+cops?\r", kSierraWait);
  if (!a.empty()) {
    uint32_t mcc = 0;
    uint32_t mnc = 0;
    const std::string_view t = a.text();
    if (has(t, ",2,")) {
      const size_t open = t.find('"');
      const size_t close = open == std::string_view::npos ? open : t.find('"', open + 1);
      if (close != std::string_view::npos && close - open < 100) {
        const std::string_view code = t.substr(open + 1, close - open - 1);
        mcc = leading_decimal(code.substr(0, 3));
        mnc = leading_decimal(code.size() > 3 ? code.substr(3) : std::string_view{});
      }
    }
    record->mcc = mcc;
    record->mnc = mnc;
  }
  // Back to the long alphanumeric names the operator query of the poll reads.
  ask(device, "AT+COPS=3,0\r", kSierraWait);
}

}  // namespace plugin::netinfo

// ---- queries every family sends the same way ---------------------------------------------------------

using namespace plugin::netinfo;

namespace {

struct access_technology {
  int number;
  const char *name;
  uint32_t service_type;
  bool nr_only;
};

constexpr access_technology kAccess[] = {
    {0, "GSM", 0, false},    {2, "WCDMA", 2, false},   {3, "EDGE", 0, false},     {4, "HSDPA", 2, false},
    {5, "HSUPA", 2, false},  {6, "HSPA", 2, false},    {7, "LTE", 7, false},      {8, "Cat M1", 8, false},
    {9, "Cat NB1", 9, false}, {12, "NG-RAN", 12, true}, {13, "E-UTRA-NR", 13, true},
};

}  // namespace

extern "C" {

PLUGIN_API int get_cops_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  const answer a = ask(device, "AT+COPS?\r", wait);
  const std::string_view t = a.text();
  const size_t open = t.find('"');
  if (open == std::string_view::npos) {
    // Only the selection mode: the module is on no network.
    if (kRules.cops_clears_without_operator && has(t, "COPS: 0")) {
      record->service_type = 0;
      record->service_type_copy = 0;
      set_text(record->service_name, "");
      set_text(record->operator_name, "");
    }
    return 0;
  }
  const size_t close = t.find('"', open + 1);
  if (close == std::string_view::npos || close - open >= 100) return 0;
  const std::string_view name = t.substr(open + 1, close - open - 1);

  scan s(t.substr(close + 1));
  int act = 0;
  if (!(s.lit(",") && s.num(act))) act = 0;

  const char *service_name = "";
  uint32_t service_type = static_cast<uint32_t>(act);
  for (const auto &a_t : kAccess) {
    if (a_t.number != act || (a_t.nr_only && !kRules.names_nr_access)) continue;
    service_name = a_t.name;
    service_type = a_t.service_type;
    break;
  }
  record->service_type = service_type;
  record->service_type_copy = service_type;
  set_text(record->service_name, service_name);
  set_text(record->operator_name, name);
  return 0;
}

PLUGIN_API int get_csq_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  const answer a = ask(device, "AT+CSQ\r", wait);
  const std::string_view t = a.text();
  const size_t at = t.find("+CSQ:");
  if (t.empty() || at == std::string_view::npos || has(t, "ERROR")) return 0;
  if (record->operator_name[0] == '\0') {
    // No network: whatever the module measures is not a usable signal.
    record->csq = 0;
    record->signal_percent = 0;
    record->rssi_dbm = 0;
    return 0;
  }
  scan s(t.substr(at + 1));
  int q = 0;
  // A value that is not a signal report (unreadable or negative) leaves the last known signal.
  if (!(s.lit("CSQ: ") && s.num(q)) || q < 0) return 0;
  record->rssi_dbm = magnitude(2 * q - 113);
  if (q == 99) {
    record->csq = 0;
    record->signal_percent = 0;
  } else if (q > 31) {
    record->csq = 31;
    record->signal_percent = 100;
  } else {
    record->csq = static_cast<uint32_t>(q);
    record->signal_percent = static_cast<uint32_t>(q * 100 / 31);
  }
  return 0;
}

PLUGIN_API int get_ps_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  const answer a = ask(device, "AT+CGATT?\r", wait);
  const std::string_view p = from(a.text(), "+CGATT:");
  scan s(p);
  int attached = 0;
  if (!p.empty() && s.lit("+CGATT: ") && s.num(attached)) record->ps_attached = static_cast<uint32_t>(attached);
  return 0;
}

PLUGIN_API int get_smsc_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  const answer a = ask(device, "AT+CSCA?\r", wait);
  if (a.empty()) return 0;
  const std::string_view t = a.text();
  const size_t open = t.find('"');
  const size_t close = open == std::string_view::npos ? open : t.find('"', open + 1);
  set_text(record->smsc, close == std::string_view::npos ? std::string_view{} : t.substr(open + 1, close - open - 1));
  return 0;
}

}  // extern "C"
