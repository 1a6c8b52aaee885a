// Sierra Wireless EM7565: start-up steps and GNSS command set of the family.
#include "startup.h"

namespace plugin {
// { sleeps_after_load, logs_sim_status, full_band_setup, apn_syslog }
const startup_traits kStartup = {false, false, true, false};
}  // namespace plugin

#include "wwanhost.h"

// This family offers no preferred-mode choices of its own: the host marks them.
int plugin::startup_prefer_mode_ui_show(cellular_info_t *record) { return set_prefer_mode_ui_show(record); }

extern "C" void GetBandCapabilityToOperator(usb_device *device);

void plugin::startup_band_capability(usb_device *device) { GetBandCapabilityToOperator(device); }

extern "C" {
PLUGIN_API int set_gnss(usb_device *device) { return plugin::set_gnss_sierra(device); }
}
