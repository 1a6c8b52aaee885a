// Quectel EC2x and SIMCom SIM8200: registration and signal queries. The EC25 family answers the
// Qualcomm measurement commands ($QCSQ, $QCRSRP, $QCRSRQ) and ^ABAND for the serving band; the
// registration query asks for the location form (=2) so the LAC or TAC comes with the state.
#include "netinfo.h"
#include "ec2x_parse.h"

#include <cstring>

#include "access_tech.h"

using namespace plugin::netinfo;
namespace access_tech = plugin::access_tech;

namespace plugin::netinfo {
const rules kRules = {/*cops_clears_without_operator=*/true, /*names_nr_access=*/true};
}

namespace {

bool lte_like(uint32_t t) {
  return t == access_tech::lte || t == access_tech::nr || t == access_tech::lte_nr;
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
  const state_area circuit = registration_area(c.text(), "+CREG:");

  state_area packet;
  if (has(model, "SIMCOM_SIM8200")) {
    // The SIM8200 keeps its own reporting form; only the state is read.
    if (t == access_tech::wcdma || lte_like(t)) {
      const answer g =
          t == access_tech::wcdma ? ask(device, "AT+CGREG?\r", wait) : ask(device, "AT+CEREG?\r", wait);
      if (g.empty()) return 0;
      packet = registration_area(g.text(), t == access_tech::wcdma ? "+CGREG:" : "+CEREG:");
    }
  } else if (t == access_tech::wcdma) {
    ask(device, "AT+CGREG=2\r", wait);
    const answer g = ask(device, "AT+CGREG?\r", wait);
    if (g.empty()) return 0;
    packet = registration_area(g.text(), "+CGREG:");
    if (packet.have_area) {
      plugin::log("get_cgreg_info  lac =%d!!", static_cast<int>(packet.area));
      record->lac = packet.area;
    }
  } else if (lte_like(t)) {
    ask(device, "AT+CEREG=2\r", wait);
    const answer g = ask(device, "AT+CEREG?\r", wait);
    if (g.empty()) return 0;
    packet = registration_area(g.text(), "+CEREG:");
    if (packet.have_area) record->tac = packet.area;
  }
  record->creg_stat = static_cast<uint32_t>(circuit.state);
  record->ps_reg_stat = static_cast<uint32_t>(packet.state);
  return 0;
}

PLUGIN_API int get_cereg_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record != nullptr) read_cereg(*record, ask(device, "AT+CEREG?\r", wait).text());
  return 0;
}

PLUGIN_API int get_temperature_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record != nullptr) read_tsens(*record, ask(device, "AT^TEMP?\r", wait).text());
  return 0;
}

PLUGIN_API int get_network_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  const uint32_t t = record->service_type;
  if (t == access_tech::wcdma) {
    read_qcsq(*record, ask(device, "AT$QCSQ\r", wait).text());
    const band_table wcdma = band_table::wcdma;
    read_aband(*record, ask(device, "AT^ABAND?\r", wait).text(), &wcdma);
    return 0;
  }
  if (lte_like(t)) {
    read_qcrsrp(*record, ask(device, "AT$QCRSRP?\r", wait).text());
    read_qcrsrq(*record, ask(device, "AT$QCRSRQ?\r", wait).text());
  }
  // The band number means a band of the serving technology; other technologies are not named.
  band_table table = band_table::lte;
  bool named = true;
  if (t == access_tech::gsm)
    table = band_table::gsm;
  else if (t == access_tech::lte || t == access_tech::lte_nr)
    table = band_table::lte;
  else if (t == access_tech::nr)
    table = band_table::nr;
  else
    named = false;
  read_aband(*record, ask(device, "AT^ABAND?\r", wait).text(), named ? &table : nullptr);
  return 0;
}

PLUGIN_API int get_mcc_mnc(cellular_info_t *record, usb_device * /*device*/, int /*wait*/) {
  // The home network is the head of the SIM's IMSI that the identity queries read into our own record.
  if (record != nullptr)
    read_imsi_home(*record, std::string_view(cellular_info.imsi,
                                             strnlen(cellular_info.imsi, sizeof cellular_info.imsi)));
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
