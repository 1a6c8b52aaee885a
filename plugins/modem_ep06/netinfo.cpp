// Quectel EP06: registration and signal queries. The serving cell comes from AT+QENG="servingcell"
// (one comma-separated line per technology), the secondary carrier from AT+QCAINFO? and the
// temperature from AT+QTEMP.
#include "netinfo.h"

using namespace plugin::netinfo;

namespace plugin::netinfo {
const rules kRules = {/*cops_clears_without_operator=*/true, /*names_nr_access=*/false};
}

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
    size_t pos = 0;
    for (int i = 0;; ++i) {
      pos = line_.find(',', i == 0 ? 0 : pos + 1);
      if (pos == std::string_view::npos) return {};
      if (i == n) return line_.substr(pos);
    }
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

void clear_secondary_carrier(cellular_info_t *record) {
  set_text(record->scc_band, "");
  record->scc_rssi = 0;
  record->scc_rsrp = 0;
  record->scc_rsrq = 0;
  record->scc_sinr = 0;
  record->scc_active = 0;
}

}  // namespace

extern "C" {

PLUGIN_API int get_creg_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record != nullptr) query_creg(record, device, wait);
  return 0;
}

PLUGIN_API int get_cgreg_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record != nullptr) query_cgreg(record, device, wait);
  return 0;
}

PLUGIN_API int get_temperature_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  const answer a = ask(device, "AT+QTEMP\r", wait);
  if (a.empty()) return 0;
  // Several sensors; the first is the one shown.
  const std::string_view p = from(a.text(), "+QTEMP:");
  scan s(p);
  int degrees = 0;
  if (p.empty() || !(s.lit("+QTEMP: ") && s.num(degrees))) degrees = 0;
  record->temperature = static_cast<uint32_t>(degrees);
  return 0;
}

PLUGIN_API int get_sinr_band_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  const answer a = ask(device, "AT+QENG=\"servingcell\"\r", wait);
  if (a.empty()) return 0;
  const std::string_view t = a.text();

  int mcc = 0, mnc = 0, channel = 0, rsrq = 0, sinr = 0;
  uint32_t cell = 0, tac = 0, lac = 0, ecio = 0;
  char rsrp[32] = {0}, rscp[32] = {0}, cell_text[32] = {0}, band[32] = {0};

  // LTE and its machine-type variants share one line layout.
  std::string_view line;
  bool lte = false;
  for (const char *w : {"LTE", "CAT-NB", "CAT-M"}) {
    if (has(t, w)) {
      line = after_word(t, w);
      lte = true;
      break;
    }
  }

  if (lte) {
    const fields f(line);
    int number = 0, value = 0;
    f.num(1, mcc);
    f.num(2, mnc);
    f.hex(3, cell);
    set_text(cell_text, f.text(3));
    f.num(5, channel);
    if (!f.num(6, number)) number = 0;
    band_name(band_table::lte, number, band);
    f.hex(9, tac);
    if (f.negative(10, value)) set_negative(rsrp, static_cast<long>(magnitude(value)));
    if (f.negative(11, value)) rsrq = static_cast<int>(magnitude(value));
    if (f.num(13, value)) sinr = value < 0 ? 0 : value;
  } else if (has(t, "WCDMA")) {
    const fields f(after_word(t, "WCDMA"));
    int value = 0;
    f.num(0, mcc);
    f.num(1, mnc);
    f.hex(2, lac);
    f.hex(3, cell);
    set_text(cell_text, f.text(3));
    f.num(4, channel);
    if (f.negative(7, value)) set_negative(rscp, static_cast<long>(magnitude(value)));
    if (f.negative(8, value)) ecio = magnitude(value);
    band_name(band_table::wcdma, wcdma_band(channel), band);
  } else if (has(t, "GSM")) {
    const fields f(after_word(t, "GSM"));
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
  record->mcc = static_cast<uint32_t>(mcc);
  record->mnc = static_cast<uint32_t>(mnc);
  record->cell_id = cell;
  record->channel = static_cast<uint32_t>(channel);
  record->tac = tac;
  record->rsrq = static_cast<uint32_t>(rsrq);
  set_text(record->rsrp, rsrp);
  record->sinr = static_cast<uint32_t>(sinr);
  set_text(record->band_name, band);
  record->lac = lac;
  set_text(record->rscp, rscp);
  record->ecio = ecio;
  set_text(record->cell_id_text, cell_text);
  return 0;
}

PLUGIN_API int get_scc_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  // Carrier aggregation exists only on LTE; on any other technology nothing is asked.
  if (record->service_type != 7) {
    clear_secondary_carrier(record);
    return 0;
  }
  const answer a = ask(device, "AT+QCAINFO?\r", wait);
  if (a.empty()) return 0;
  const std::string_view p = from(a.text(), "\"scc\"");
  if (p.empty()) {
    clear_secondary_carrier(record);
    return 0;
  }
  scan s(p);
  std::string_view band_text;
  int rsrp = 0, rsrq = 0, rssi = 0, sinr = 0;
  if (!(s.lit("\"scc\",") && s.skip_num() && s.lit(",") && s.skip_num() && s.lit(",\"") &&
        s.until('"', band_text, 63) && s.lit("\",") && s.skip_num() && s.lit(",") && s.skip_num() && s.lit(",") &&
        s.num(rsrp) && s.lit(",") && s.num(rsrq) && s.lit(",") && s.num(rssi) && s.lit(",") && s.num(sinr)))
    return 0;
  scan b(band_text);
  int number = 0;
  if (!(b.lit("LTE BAND ") && b.num(number))) number = 0;
  band_name(band_table::lte, number, record->scc_band);
  record->scc_rssi = magnitude(rssi);
  record->scc_rsrp = magnitude(rsrp);
  record->scc_rsrq = magnitude(rsrq);
  record->scc_sinr = static_cast<uint32_t>(sinr);
  record->scc_active = 1;
  return 0;
}

PLUGIN_API int get_ser_info(cellular_info_t *record, usb_device *device, int wait) {
  // The operator query sets the access technology the later queries choose their commands by.
  get_cops_info(record, device, wait);
  get_creg_info(record, device, wait);
  get_cgreg_info(record, device, wait);
  get_csq_info(record, device, wait);
  get_temperature_info(record, device, wait);
  get_sinr_band_info(record, device, wait);
  get_ps_info(record, device, wait);
  get_smsc_info(record, device, wait);
  get_scc_info(record, device, wait);
  return 0;
}

}  // extern "C"
