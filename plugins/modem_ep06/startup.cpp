// Quectel EP06: start-up steps and GNSS command set of the family.
#include "startup.h"

namespace plugin {
// { sleeps_after_load, logs_sim_status, full_band_setup, apn_syslog }
const startup_traits kStartup = {false, false, true, false};
}  // namespace plugin

extern "C" int set_prefer_mode_ui_show(cellular_info_t *record) PLUGIN_PENDING;

int plugin::startup_prefer_mode_ui_show(cellular_info_t *record) {
  if (&set_prefer_mode_ui_show == nullptr) {
    log("init_modem_start: set_prefer_mode_ui_show is not provided by this plug-in");
    return 0;
  }
  return set_prefer_mode_ui_show(record);
}

extern "C" void GetBandCapabilityToOperator(usb_device *device) PLUGIN_PENDING;

int plugin::startup_band_capability(usb_device *device) {
  if (&GetBandCapabilityToOperator == nullptr) {
    log("init_modem_start: GetBandCapabilityToOperator is not provided by this plug-in");
    return 0;
  }
  GetBandCapabilityToOperator(device);
  return 0;
}

extern "C" {
PLUGIN_API int set_gnss(usb_device *device) { return plugin::set_gnss_quectel(device); }

// The EC25 carrier configuration clean-up, offered by this plug-in by name.
PLUGIN_API int set_disable_quectel_auto_apn(usb_device *device) { return plugin::disable_quectel_auto_apn(device); }
}
