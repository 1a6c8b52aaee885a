// Readers of the registration and signal answers the modules give. Each one takes the answer as the AT
// channel copied it (echo included) and writes what it implies into a record; nothing here sends a
// command or logs. The queries (netinfo.cpp and modem_<family>/netinfo.cpp) decide what is asked when.
// The readers of one vendor's or one family's own answers sit with it (<vendor>/<vendor>_parse.h,
// modem_<family>/<family>_parse.h).
//
// Answers come from the modem, so they are read with the bounded scanner below (the scanf-like rules the
// module formats were written for, over a string_view) and every text is cut to its field. An empty
// answer (the module said nothing) leaves the record as it was: it shows the last known state of the
// connection.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <string_view>

#include "modemkit/cellular_info.h"

namespace plugin::netinfo {

// ---- bounded scanner -------------------------------------------------------------------------------
// Reads a text the way the module formats are written (scanf conversions), never past its end:
// a blank in a literal matches any run of blanks (none included), numbers skip leading blanks.
class scan {
 public:
  explicit scan(std::string_view text) : s_(text) {}

  // Literal text; false (position unchanged) when it does not match.
  bool lit(std::string_view pattern);
  // %d with an optional width (0 = none); out of range values saturate.
  bool num(int &out, size_t width = 0);
  bool skip_num() {
    int ignored = 0;
    return num(ignored);
  }
  // %x: hexadecimal, an optional 0x prefix; saturates at 0xFFFFFFFF.
  bool hex(uint32_t &out);
  // %Ns: a run of non-blank characters, at most `max`; it also ends at `stop` when given.
  bool word(std::string_view &out, size_t max, char stop = '\0');
  // %[^c]: the characters up to `stop` (at least one), at most `max`.
  bool until(char stop, std::string_view &out, size_t max);
  // %c: the next character, blanks included.
  bool ch(char &out);

  std::string_view rest() const { return s_.substr(pos_); }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// The text from the first `needle` on; empty when it is not there.
inline std::string_view from(std::string_view text, std::string_view needle) {
  const size_t at = text.find(needle);
  return at == std::string_view::npos ? std::string_view{} : text.substr(at);
}
inline bool has(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// Leading decimal digits as a number (0 when there are none), as a module's digit strings are read.
uint32_t leading_decimal(std::string_view digits);

// ---- band names of the serving cell ----------------------------------------------------------------
enum class band_table { gsm, wcdma, lte, nr };
// Writes the display name of band `number` ("Band 7", "WCDMA2100", "Band n78", "UNKNOWN") into `out`.
void band_name(band_table table, int number, char (&out)[32]);

// ---- record helpers --------------------------------------------------------------------------------
// Copies at most N-1 characters and terminates the field.
template <size_t N>
void set_text(char (&field)[N], std::string_view text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (size_t i = 0; i < n; ++i) field[i] = text[i];
  for (size_t i = n; i < N; ++i) field[i] = '\0';
}
// "-" followed by the magnitude, the form the record keeps dBm values in.
template <size_t N>
void set_negative(char (&field)[N], uint32_t magnitude) {
  char text[16];
  const int n = snprintf(text, sizeof text, "-%u", magnitude);
  set_text(field, std::string_view(text, n > 0 ? static_cast<size_t>(n) : 0));
}
inline uint32_t magnitude(int v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// ---- pieces of the module formats -------------------------------------------------------------------
// "<label> %d" from the first label on.
bool labelled_number(std::string_view text, std::string_view label, int &number);
// "<label> %s (%d)": the number in parentheses after a hexadecimal text, and the text.
bool hex_and_decimal(std::string_view text, std::string_view label, int &number, std::string_view &hex);
// The two quotes around the first quoted text, the closing one fewer than `limit` characters after the
// opening one. False when there is no such text.
bool quoted(std::string_view text, std::string_view &inside, size_t limit = std::string_view::npos);

// ---- what every family reads the same way -----------------------------------------------------------
struct rules {
  // An operator answer with only the selection mode ("+COPS: 0") clears the operator fields.
  bool cops_clears_without_operator;
  // The family names the 5G access technologies 12 ("NG-RAN") and 13 ("E-UTRA-NR").
  bool names_nr_access;
};

// AT+COPS?: operator name and access technology (service_type, its copy, service_name, operator_name).
void read_cops(cellular_info_t &record, std::string_view answer, const rules &family);
// AT+CSQ: csq, signal_percent, rssi_dbm (zeros while operator_name is empty).
void read_csq(cellular_info_t &record, std::string_view answer);
// "<prefix> %*d,%d": the registration state after the reporting mode. False when it is not there.
bool registration_state(std::string_view answer, std::string_view prefix, int &state);
// AT+CREG? into creg_stat; AT+CGREG? / AT+CEREG? into ps_reg_stat.
void read_creg(cellular_info_t &record, std::string_view answer);
void read_cgreg(cellular_info_t &record, std::string_view answer);
void read_cereg(cellular_info_t &record, std::string_view answer);
// AT+CGATT? into ps_attached; AT+CSCA? into smsc.
void read_cgatt(cellular_info_t &record, std::string_view answer);
void read_csca(cellular_info_t &record, std::string_view answer);

}  // namespace plugin::netinfo
