// Sierra Wireless: registration and signal queries. The serving cell, its measures and the module
// temperature come from the status report AT!GSTATUS?; MCC and MNC from the numeric operator form.
#include "netinfo.h"
#include "sierra.h"

using namespace plugin::netinfo;

namespace plugin::netinfo {
const rules kRules = {/*cops_clears_without_operator=*/false, /*names_nr_access=*/false};
}

namespace {

// Fixed wait of the status and numeric operator queries.
constexpr int kSierraWait = 5;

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

// AT+ZCHIPTEMP? (tenths of a degree).
PLUGIN_API int get_temperature_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record != nullptr) read_zchiptemp(*record, ask(device, "AT+ZCHIPTEMP?\r", wait).text());
  return 0;
}

// The status report is slow to come; it always gets the Sierra wait, whatever the caller's.
PLUGIN_API int get_sinr_band_info(cellular_info_t *record, usb_device *device, int /*wait*/) {
  if (record != nullptr)
    read_gstatus(*record, ask(device, "AT!GSTATUS?\r", kSierraWait).text(), plugin::sierra::kTable.gstatus);
  return 0;
}

// The numeric operator form (AT+COPS=3,2 / AT+cops? / AT+COPS=3,0) into mcc and mnc.
PLUGIN_API int get_mcc_mnc_info(cellular_info_t *record, usb_device *device, int /*wait*/) {
  if (record == nullptr) return 0;
  ask(device, "AT+COPS=3,2\r", kSierraWait);
  read_numeric_operator(*record, ask(device, "AT+cops?\r", kSierraWait).text());
  // Back to the long alphanumeric names the operator query of the poll reads.
  ask(device, "AT+COPS=3,0\r", kSierraWait);
  return 0;
}

PLUGIN_API int get_ser_info(cellular_info_t *record, usb_device *device, int wait) {
  // The operator query sets the access technology the later queries choose their commands by; the
  // temperature comes with the status report.
  get_cops_info(record, device, wait);
  get_creg_info(record, device, wait);
  get_cgreg_info(record, device, wait);
  get_csq_info(record, device, wait);
  get_sinr_band_info(record, device, wait);
  get_mcc_mnc_info(record, device, wait);
  get_ps_info(record, device, wait);
  get_smsc_info(record, device, wait);
  return 0;
}

}  // extern "C"
