// Registration and signal queries: what the four families share.
//
// Every query takes the caller's record, the device and the AT wait, sends its command on the device's
// AT port and writes what the answer implies into the record. Answers come from the modem, so they are
// read with the bounded scanner below (the scanf-like rules the module formats were written for, over a
// string_view), and every text is cut to its field.
//
// A query that gets no answer at all leaves its fields as they were: the record shows the last known
// state of the connection.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "plugin.h"

extern "C" {

// Exported by every plug-in (defined once, in common/netinfo.cpp).
PLUGIN_API int get_cops_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_csq_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_ps_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_smsc_info(cellular_info_t *record, usb_device *device, int wait);
// Exported by every plug-in, each family with its own commands (modem_<family>/netinfo.cpp).
PLUGIN_API int get_creg_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_temperature_info(cellular_info_t *record, usb_device *device, int wait);
// Exported only by the families whose lists name them.
PLUGIN_API int get_cereg_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_cgreg_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_network_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_sinr_band_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_scc_info(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_mcc_mnc(cellular_info_t *record, usb_device *device, int wait);
PLUGIN_API int get_mcc_mnc_info(cellular_info_t *record, usb_device *device, int wait);

}  // extern "C"

namespace plugin::netinfo {

// ---- family rules the shared queries follow (defined in modem_<family>/netinfo.cpp) ---------------
struct rules {
  // An operator answer with only the selection mode ("+COPS: 0") clears the operator fields.
  bool cops_clears_without_operator;
  // The family names the 5G access technologies 12 ("NG-RAN") and 13 ("E-UTRA-NR").
  bool names_nr_access;
};
extern const rules kRules;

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
  void skip_blanks();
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
void set_negative(char (&field)[N], long magnitude) {
  char text[24];
  const int n = snprintf(text, sizeof text, "-%ld", magnitude);
  set_text(field, std::string_view(text, n > 0 ? static_cast<size_t>(n) : 0));
}
inline uint32_t magnitude(int v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// ---- AT exchange -----------------------------------------------------------------------------------
// One answer: the caller-sized buffer the channel fills, viewed up to its terminator.
class answer {
 public:
  answer();
  std::string_view text() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  friend answer ask_raw(const usb_device *device, const char *cmd, int len, int wait);
  std::unique_ptr<char[]> buf_;
  std::string_view text_;
};

answer ask_raw(const usb_device *device, const char *cmd, int len, int wait);
// Sends the literal with its NUL byte counted, as every AT command of the plug-ins is sent, on the
// device's AT port; mode 0 (the first answer found).
template <size_t N>
answer ask(const usb_device *device, const char (&cmd)[N], int wait) {
  return ask_raw(device, cmd, static_cast<int>(N), wait);
}

// ---- shared query steps (the exported forms differ per family) --------------------------------------
// AT+CREG? into creg_stat.
void query_creg(cellular_info_t *record, const usb_device *device, int wait);
// AT+CGREG? into ps_reg_stat.
void query_cgreg(cellular_info_t *record, const usb_device *device, int wait);
// AT+ZCHIPTEMP? of the Sierra modules (tenths of a degree) into temperature.
void query_chip_temperature(cellular_info_t *record, const usb_device *device, int wait);
// AT!GSTATUS? of the Sierra modules: temperature, cell identity and the serving-cell measures.
enum class gstatus_form { mc74xx, em7565 };
void query_gstatus(cellular_info_t *record, const usb_device *device, gstatus_form form);
// Numeric operator (AT+COPS=3,2 / AT+cops? / AT+COPS=3,0) into mcc and mnc.
void query_numeric_operator(cellular_info_t *record, const usb_device *device);

// Fixed wait of the Sierra status and numeric operator queries.
inline constexpr int kSierraWait = 5;

}  // namespace plugin::netinfo
