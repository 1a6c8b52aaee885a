// Sierra Wireless MC7455 / MC7430: identity and interface rows.
#include "mc74xx_parse.h"
#include "plugin.h"

extern "C" {
// QMI network interface on 8, a second command port on 1, NMEA on 2, AT on 3.
PLUGIN_API extern const dev_attr_t dev_attr[] = {
    {.interface = 8, .driver_type = plugin::kQmiDriver, .role = plugin::kNetwork},
    {.interface = 1, .driver_type = plugin::kSerialDriver, .role = plugin::kAuxPort},
    {.interface = 2, .driver_type = plugin::kSerialDriver, .role = plugin::kGnssPort},
    {.interface = 3, .driver_type = plugin::kSerialDriver, .role = plugin::kAtPort},
    {.interface = 0, .driver_type = plugin::kSerialDriver, .role = plugin::kNoNode},
    {0, 0, 0},  // end of the rows
};
}

namespace plugin {
const family kFamily = {"modem_mc74xx", mc74xx::kVendor, mc74xx::kProduct, false};
}
