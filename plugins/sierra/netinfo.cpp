// Sierra Wireless MC7455 and MC7430: registration and signal queries. The serving cell, its measures and the
// module temperature come from the status report AT!GSTATUS?; MCC and MNC from the numeric operator form.
#include "netinfo.h"

using namespace plugin::netinfo;

namespace plugin::netinfo {
const rules kRules = {/*cops_clears_without_operator=*/false, /*names_nr_access=*/false};
}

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
  if (record != nullptr) query_chip_temperature(record, device, wait);
  return 0;
}

// The status report is slow to come; it always gets the Sierra wait, whatever the caller's.
PLUGIN_API int get_sinr_band_info(cellular_info_t *record, usb_device *device, int /*wait*/) {
  if (record != nullptr) query_gstatus(record, device, gstatus_form::mc74xx);
  return 0;
}

PLUGIN_API int get_mcc_mnc_info(cellular_info_t *record, usb_device *device, int /*wait*/) {
  if (record != nullptr) query_numeric_operator(record, device);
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
