// Quectel EP06: registration and signal queries. The serving cell comes from AT+QENG="servingcell"
// (one comma-separated line per technology), the secondary carrier from AT+QCAINFO? and the
// temperature from AT+QTEMP.
#include "netinfo.h"
#include "access_tech.h"
#include "ep06_parse.h"

using namespace plugin::netinfo;

namespace plugin::netinfo {
const rules kRules = {/*cops_clears_without_operator=*/true, /*names_nr_access=*/false};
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
  if (record != nullptr) read_qtemp(*record, ask(device, "AT+QTEMP\r", wait).text());
  return 0;
}

PLUGIN_API int get_sinr_band_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record != nullptr) read_qeng(*record, ask(device, "AT+QENG=\"servingcell\"\r", wait).text());
  return 0;
}

PLUGIN_API int get_scc_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record == nullptr) return 0;
  // Carrier aggregation exists only on LTE; on any other technology nothing is asked.
  if (record->service_type != plugin::access_tech::lte)
    clear_secondary_carrier(*record);
  else
    read_qcainfo(*record, ask(device, "AT+QCAINFO?\r", wait).text());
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
