// Sierra Wireless EM7565: start-up steps of the family.
#include "startup.h"

namespace plugin {
const startup_traits kStartup = {
    .sleeps_after_load = false,
    .logs_sim_status = false,
    .full_band_setup = true,
    .apn_syslog = false,
    .carrier_cleanup_module = {0, 0},
};
}  // namespace plugin
