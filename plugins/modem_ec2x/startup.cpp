// Quectel EC2x / SIMCom SIM8200: start-up steps of the family.
#include "startup.h"

namespace plugin {
const startup_traits kStartup = {
    .sleeps_after_load = true,  // the EC2x needs 3 s after its ports are published
    .logs_sim_status = true,
    .full_band_setup = false,
    .apn_syslog = false,
    .carrier_cleanup_module = {0, 0},
};
}  // namespace plugin

extern "C" void GetBandCapabilityToOperator(cellular_info_t *record, usb_device *device);

void plugin::startup_band_capability(usb_device *device) {
  GetBandCapabilityToOperator(&cellular_info, device);
}
