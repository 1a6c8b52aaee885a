// Quectel EP06: identity and interface rows.
#include "ep06_parse.h"
#include "plugin.h"

extern "C" {
// QMI network interface on 4, NMEA on 1, AT on 2, a second command port on 3.
PLUGIN_API extern const dev_attr_t dev_attr[] = {
    {.interface = 4, .driver_type = plugin::kQmiDriver, .role = plugin::kNetwork},
    {.interface = 1, .driver_type = plugin::kSerialDriver, .role = plugin::kGnssPort},
    {.interface = 2, .driver_type = plugin::kSerialDriver, .role = plugin::kAtPort},
    {.interface = 3, .driver_type = plugin::kSerialDriver, .role = plugin::kAuxPort},
    {.interface = 0, .driver_type = plugin::kSerialDriver, .role = plugin::kNoNode},
    {0, 0, 0},  // end of the rows
};
}

namespace plugin {
const family kFamily = {"modem_ep06", ep06::kVendor, ep06::kProduct, true};
}
