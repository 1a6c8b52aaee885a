// Registration and signal queries shared by every family: the AT exchange and the queries every
// family sends the same way. What an answer means is read in netinfo_parse.cpp.
#include "netinfo.h"

#include <cstring>

namespace plugin::netinfo {

// ---- AT exchange -----------------------------------------------------------------------------------

answer ask_raw(const usb_device *device, const char *cmd, int len, int wait) {
  const at::port port = at::port_of(device);
  if (port.empty()) {
    // Slot 0 has not found the module's ports (yet): nothing to ask.
    plugin::log("no AT port for %.*s", len > 2 ? len - 2 : 0, cmd);
    return answer{};
  }
  return at::ask_raw(port, cmd, len, wait);
}

// ---- shared query steps ----------------------------------------------------------------------------

void query_creg(cellular_info_t *record, const usb_device *device, int wait) {
  read_creg(*record, ask(device, "AT+CREG?\r", wait).text());
}

void query_cgreg(cellular_info_t *record, const usb_device *device, int wait) {
  read_cgreg(*record, ask(device, "AT+CGREG?\r", wait).text());
}

}  // namespace plugin::netinfo

// ---- queries every family sends the same way ---------------------------------------------------------

using namespace plugin::netinfo;

extern "C" {

PLUGIN_API int get_cops_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record != nullptr) read_cops(*record, ask(device, "AT+COPS?\r", wait).text(), kRules);
  return 0;
}

PLUGIN_API int get_csq_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record != nullptr) read_csq(*record, ask(device, "AT+CSQ\r", wait).text());
  return 0;
}

PLUGIN_API int get_ps_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record != nullptr) read_cgatt(*record, ask(device, "AT+CGATT?\r", wait).text());
  return 0;
}

PLUGIN_API int get_smsc_info(cellular_info_t *record, usb_device *device, int wait) {
  if (record != nullptr) read_csca(*record, ask(device, "AT+CSCA?\r", wait).text());
  return 0;
}

}  // extern "C"
