// Sierra Wireless MC7455 / MC7430: start-up steps and GNSS command set of the family.
#include "startup.h"

namespace plugin {
// { sleeps_after_load, logs_sim_status, full_band_setup, apn_syslog }
const startup_traits kStartup = {false, false, true, true};
}  // namespace plugin

// The plug-in's own preferred-mode choices (band and network-mode module).
extern "C" int set_prefer_mode_ui_show(cellular_info_t *record);
int plugin::startup_prefer_mode_ui_show(cellular_info_t *record) { return set_prefer_mode_ui_show(record); }

extern "C" void GetBandCapabilityToOperator(usb_device *device);

void plugin::startup_band_capability(usb_device *device) { GetBandCapabilityToOperator(device); }

extern "C" {
PLUGIN_API int set_gnss(usb_device *device) { return plugin::set_gnss_sierra(device); }

// The EC25 carrier configuration clean-up, offered by this plug-in by name.
PLUGIN_API int set_disable_quectel_auto_apn(usb_device *device) {
  return plugin::disable_quectel_auto_apn(device);
}
}
