// Readers of the registration and signal answers; see netinfo_parse.h. Bounded by the views they get.
#include "netinfo_parse.h"

#include <climits>

#include "access_tech.h"

namespace plugin::netinfo {

namespace {

// Turns AT answer text into record fields in layers. The scan methods consume text from one
// position that moves only when a step succeeds, so a failed step can be followed by another
// attempt at the same place. Small helpers find a label or a quoted text and scan from there, and
// the read_ functions store what was found. One order matters between readers: read_csq looks at
// the operator_name that read_cops leaves, so the operator answer has to be read first for a
// signal to be kept. The band tables stand apart and serve only band_name.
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
  // Work on a copy of the position: a mismatch halfway through the pattern then leaves pos_
  // untouched.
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
  // The width counts from the first non-blank character and includes a sign. Comparing the
  // remaining length first keeps at + width from wrapping for a huge width.
  const size_t limit = width == 0 || s_.size() - at < width ? s_.size() : at + width;
  bool negative = false;
  if (at < limit && (s_[at] == '+' || s_[at] == '-')) {
    negative = s_[at] == '-';
    ++at;
  }
  const size_t first = at;
  long long v = 0;
  while (at < limit && is_digit(s_[at])) {
    // Stop accumulating once v is past INT_MAX + 1, so a long digit run cannot overflow 64 bits.
    // That bound still lets -2147483648 be read exactly. The remaining digits are consumed all the
    // same, so the next step starts behind the whole number.
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (s_[at] - '0');
    ++at;
  }
  // A sign without digits is no number; out and the position stay as they were.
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
  // The prefix is skipped only when a hex digit follows it. In "0xg" just the "0" is read, giving
  // 0 and leaving the position at the "x".
  if (at + 2 < s_.size() && s_[at] == '0' && (s_[at + 1] == 'x' || s_[at + 1] == 'X') &&
      hex_value(s_[at + 2]) >= 0)
    at += 2;
  const size_t first = at;
  uint64_t v = 0;
  while (at < s_.size() && hex_value(s_[at]) >= 0) {
    v = v * 16 + static_cast<uint64_t>(hex_value(s_[at]));
    // Clamping at each digit keeps v * 16 within 64 bits however long the run is, and a saturated
    // value stays saturated.
    if (v > UINT32_MAX) v = UINT32_MAX;
    ++at;
  }
  if (at == first) return false;
  out = static_cast<uint32_t>(v);
  pos_ = at;
  return true;
}

// The view put in out points into the scanned text and lives only as long as that text. A word
// longer than max is split, not refused: the rest stays for the next step. The stop character is
// not consumed.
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

// Unlike word, leading blanks are kept as part of the text. Without a stop character the text runs
// to the end or to max; a stop character right at the position gives false, so an empty field
// counts as no match.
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

// No sign is accepted, so "-5" gives 0, the same as text without digits. Larger values saturate at
// INT_MAX, which keeps the result valid as an int too.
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
// Kept apart from the named bands because the number itself is the name; a number in neither table
// ends up as "UNKNOWN".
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

// An unlisted number is not an error: out is filled either way, so callers need no check of their
// own.
void band_name(band_table table, int number, char (&out)[32]) {
  const char *name = nullptr;
  // Declared outside the switch because name may point into it until the final copy.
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
      // Bands 15 and 16 fall in the gap and are shown as "UNKNOWN".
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

// Maps the number a module reports to a display name and to the service type stored for it.
// Several technologies share one service type: EDGE is stored as GSM, and the HSPA variants as
// WCDMA. Rows with nr_only apply only to families that set names_nr_access.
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

}  // namespace

// "<label> %d" from the first label on.
bool labelled_number(std::string_view text, std::string_view label, int &number) {
  // Only the first label is tried; if no number follows it, a later occurrence is not looked at.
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
  // The text is written to hex before the parentheses are checked, so callers must ignore it when
  // the result is false. For "1A2B (6699)" after the label, hex is "1A2B" and number 6699. A text
  // over 31 characters fails, as the cut leaves no "(" next.
  if (!(s.lit(label) && s.word(hex, 31))) return false;
  return s.lit(" (") && s.num(number);
}

// The two quotes around the first quoted text, the closing one fewer than `limit` characters after the
// opening one. False when there is no such text.
bool quoted(std::string_view text, std::string_view &inside, size_t limit) {
  const size_t open = text.find('"');
  if (open == std::string_view::npos) return false;
  const size_t close = text.find('"', open + 1);
  // The distance includes the opening quote, so a limit of 100 allows at most 98 characters
  // inside.
  if (close == std::string_view::npos || close - open >= limit) return false;
  inside = text.substr(open + 1, close - open - 1);
  return true;
}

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

  // Continue right behind the closing quote: opening quote, name and closing quote are skipped by
  // position, so a comma inside the name cannot be taken for the separator.
  scan s(answer.substr(open + 1 + name.size() + 1));
  int act = 0;
  // A missing or unreadable technology counts as 0 and goes through the table like a reported 0.
  if (!(s.lit(",") && s.num(act))) act = 0;

  const char *service_name = "";
  // Default for numbers without a usable row: the raw number is stored with an empty name. With
  // ",12" and names_nr_access false, service_type becomes 12 and service_name stays empty.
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
  // The colon in the searched text keeps the echoed "AT+CSQ" from matching.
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
  // The field holds the magnitude without its sign. For q = 20 the level is 2 * 20 - 113 = -73,
  // stored as 73, with csq 20 and signal_percent 20 * 100 / 31 = 64.
  record.rssi_dbm = static_cast<uint32_t>(level < 0 ? -level : level);
  // 99 is the standard's code for an unknown signal. It must be tested before the range check
  // below, which would otherwise show it as full strength.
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
  // For "+CREG: 2,1" the 2 is skipped and state becomes 1. A line with a single number fails at
  // the comma, so state is not written and the callers leave their field alone.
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

// Shares ps_reg_stat with read_cgreg, so when both are queried the later readable answer wins.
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
  // Only an empty answer keeps the old address. One without a quoted text, such as an error,
  // clears smsc.
  if (!quoted(answer, address)) address = {};
  set_text(record.smsc, address);
}

}  // namespace plugin::netinfo
