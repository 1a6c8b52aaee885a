// Quectel EC2x and SIMCom SIM8200: registration and signal queries. The EC25 family answers the
// Qualcomm measurement commands ($QCSQ, $QCRSRP, $QCRSRQ) and ^ABAND for the serving band; the
// registration query asks for the location form (=2) so the LAC or TAC comes with the state.
#include <cstring>

#include "netinfo.h"

using namespace plugin::netinfo;

namespace plugin::netinfo {
const rules kRules = {/*cops_clears_without_operator=*/true, /*names_nr_access=*/true};
}

namespace {

bool lte_like(uint32_t t) { return t == 7 || t == 12 || t == 13; }

// "<prefix> %*d,%d,\"%x\",": the state and, when present, the hexadecimal area code.
void state_and_area(std::string_view text, std::string_view prefix, int &state, bool &have_state, uint32_t &area,
                    bool &have_area) {
  const std::string_view p = from(text, prefix);
  if (p.empty()) return;
  scan s(p);
  if (!(s.lit(prefix) && s.lit(" ") && s.skip_num() && s.lit(",") && s.num(state))) return;
  have_state = true;
  if (s.lit(",\"") && s.hex(area)) have_area = true;
}

// The serving band from ^ABAND, named with `table`; `table` empty names every band "UNKNOWN".
void active_band(cellular_info_t *record, usb_device *device, int wait, const band_table *table) {
  const answer a = ask(device, "AT^ABAND?\r", wait);
  if (a.empty()) return;
  const std::string_view p = from(a.text(), "Active band");
  scan s(p);
  int number = 0;
  if (p.empty() || !(s.lit("Active band: ") && s.num(number))) {
    set_text(record->band_name, "N/A");
    return;
  }
  if (table == nullptr) {
    set_text(record->band_name, "UNKNOWN");
    return;
  }
  band_name(*table, number, record->band_name);
}

}  // namespace

extern "C" {

PLUGIN_API int get_creg_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  const std::string_view model(record->model_name, strnlen(record->model_name, sizeof record->model_name));
  const uint32_t t = record->service_type;

  ask(device, "AT+CREG=2\r", wait);
  const answer c = ask(device, "AT+CREG?\r", wait);
  if (c.empty()) return 0;
  int circuit = 0;
  {
    bool have = false, have_lac = false;
    uint32_t unused = 0;
    state_and_area(c.text(), "+CREG:", circuit, have, unused, have_lac);
    if (!have) circuit = 0;
  }

  int packet = 0;
  bool have_packet = false;
  if (has(model, "SIMCOM_SIM8200")) {
    // The SIM8200 keeps its own reporting form; only the state is read.
    if (t == 2 || lte_like(t)) {
      const answer g = t == 2 ? ask(device, "AT+CGREG?\r", wait) : ask(device, "AT+CEREG?\r", wait);
      if (g.empty()) return 0;
      bool have_area = false;
      uint32_t unused = 0;
      state_and_area(g.text(), t == 2 ? "+CGREG:" : "+CEREG:", packet, have_packet, unused, have_area);
    }
  } else if (t == 2) {
    ask(device, "AT+CGREG=2\r", wait);
    const answer g = ask(device, "AT+CGREG?\r", wait);
    if (g.empty()) return 0;
    uint32_t lac = 0;
    bool have_lac = false;
    state_and_area(g.text(), "+CGREG:", packet, have_packet, lac, have_lac);
    if (have_lac) {
      plugin::log("get_cgreg_info  lac =%d!!", static_cast<int>(lac));
      record->lac = lac;
    }
  } else if (lte_like(t)) {
    ask(device, "AT+CEREG=2\r", wait);
    const answer g = ask(device, "AT+CEREG?\r", wait);
    if (g.empty()) return 0;
    uint32_t tac = 0;
    bool have_tac = false;
    state_and_area(g.text(), "+CEREG:", packet, have_packet, tac, have_tac);
    if (have_tac) record->tac = tac;
  }
  record->creg_stat = static_cast<uint32_t>(circuit);
  record->ps_reg_stat = have_packet ? static_cast<uint32_t>(packet) : 0;
  return 0;
}

PLUGIN_API int get_cereg_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  const answer a = ask(device, "AT+CEREG?\r", wait);
  const std::string_view p = from(a.text(), "+CEREG:");
  scan s(p);
  int state = 0;
  if (!p.empty() && s.lit("+CEREG: ") && s.skip_num() && s.lit(",") && s.num(state))
    record->ps_reg_stat = static_cast<uint32_t>(state);
  return 0;
}

PLUGIN_API int get_temperature_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  const answer a = ask(device, "AT^TEMP?\r", wait);
  if (a.empty()) return 0;
  std::string_view t = a.text();
  // The sensor lines follow the echo.
  const size_t echo = t.find("AT^TEMP");
  if (echo != std::string_view::npos) t = t.substr(echo + 7);
  const std::string_view p = from(t, "TSENS:");
  scan s(p);
  int degrees = 0;
  if (p.empty() || !(s.lit("TSENS: ") && s.num(degrees))) degrees = 0;
  record->temperature = static_cast<uint32_t>(degrees);
  return 0;
}

PLUGIN_API int get_network_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  const uint32_t t = record->service_type;
  if (t == 2) {
    const answer q = ask(device, "AT$QCSQ\r", wait);
    const std::string_view p = from(q.text(), "$QCSQ :");
    scan s(p);
    int rscp = 0, ecio = 0;
    // Modules print a blank before the first value; the pattern's blank takes it or none.
    if (!p.empty() && s.lit("$QCSQ : -") && s.num(rscp) && s.lit(",-") && s.num(ecio)) {
      set_negative(record->rscp, static_cast<long>(magnitude(rscp)));
      record->ecio = magnitude(ecio);
    }
    const band_table wcdma = band_table::wcdma;
    active_band(record, device, wait, &wcdma);
    return 0;
  }
  if (lte_like(t)) {
    {
      const answer a = ask(device, "AT$QCRSRP?\r", wait);
      const std::string_view p = from(a.text(), "$QCRSRP:");
      scan s(p);
      int cell = 0, channel = 0;
      std::string_view text;
      if (!p.empty() && s.lit("$QCRSRP: ") && s.num(cell) && s.lit(",") && s.num(channel) && s.lit(",\"") &&
          s.word(text, 7, '"'))
        set_text(record->rsrp, text);
    }
    {
      const answer a = ask(device, "AT$QCRSRQ?\r", wait);
      const std::string_view p = from(a.text(), "$QCRSRQ:");
      scan s(p);
      int cell = 0, channel = 0, rsrq = 0;
      if (!p.empty() && s.lit("$QCRSRQ: ") && s.num(cell) && s.lit(",") && s.num(channel) && s.lit(",\"-") &&
          s.num(rsrq, 3))
        record->rsrq = magnitude(rsrq);
    }
  }
  band_table table = band_table::lte;
  const band_table *named = nullptr;
  if (t == 0) {
    table = band_table::gsm;
    named = &table;
  } else if (t == 7 || t == 13) {
    table = band_table::lte;
    named = &table;
  } else if (t == 12) {
    table = band_table::nr;
    named = &table;
  }
  active_band(record, device, wait, named);
  return 0;
}

PLUGIN_API int get_mcc_mnc(cellular_info_t *record, usb_device * /*device*/, int /*wait*/) {
  if (record == nullptr) return 0;
  // The home network is the head of the SIM's IMSI that the identity queries read into our own record.
  const std::string_view imsi(cellular_info.imsi, strnlen(cellular_info.imsi, sizeof cellular_info.imsi));
  scan s(imsi);
  int mcc = 0, mnc = 0;
  if (s.num(mcc, 3)) {
    record->mcc = static_cast<uint32_t>(mcc);
    if (s.num(mnc, 2)) record->mnc = static_cast<uint32_t>(mnc);
  }
  return 0;
}

PLUGIN_API int get_ser_info(cellular_info_t *record, usb_device *device, int wait) {
  // The operator query sets the access technology the later queries choose their commands by.
  get_cops_info(record, device, wait);
  get_creg_info(record, device, wait);
  get_csq_info(record, device, wait);
  get_network_info(record, device, wait);
  get_temperature_info(record, device, wait);
  get_mcc_mnc(record, device, wait);
  get_ps_info(record, device, wait);
  get_smsc_info(record, device, wait);
  return 0;
}

}  // extern "C"
