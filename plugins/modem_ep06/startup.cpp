// Quectel EP06: start-up steps of the family.
#include "startup.h"

namespace plugin {
const startup_traits kStartup = {
    .sleeps_after_load = false,
    .logs_sim_status = false,
    .full_band_setup = true,
    .apn_syslog = false,
    .carrier_cleanup_module = {0x2C7C, 0x0125},  // the EC25
};
}  // namespace plugin

extern "C" void GetBandCapabilityToOperator(usb_device *device);

void plugin::startup_band_capability(usb_device *device) { GetBandCapabilityToOperator(device); }

extern "C" {
// The EC25 carrier configuration clean-up, offered by this plug-in by name.
PLUGIN_API int set_disable_quectel_auto_apn(usb_device *device) { return plugin::disable_auto_apn(device); }
}
