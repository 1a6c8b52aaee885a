// Sierra Wireless EM7565: identity and interface rows.
#include "em7565_parse.h"
#include "plugin.h"

extern "C" {
// QMI network interface on 8, NMEA on 2, AT on 3.
PLUGIN_API extern const dev_attr_t dev_attr[] = {
    {.interface = 8, .driver_type = plugin::kQmiDriver, .role = plugin::kNetwork},
    {.interface = 2, .driver_type = plugin::kSerialDriver, .role = plugin::kGnssPort},
    {.interface = 3, .driver_type = plugin::kSerialDriver, .role = plugin::kAtPort},
    {.interface = 0, .driver_type = plugin::kSerialDriver, .role = plugin::kNoNode},
    {0, 0, 0},  // end of the rows
};
}

namespace plugin {
const family kFamily = {"modem_em7565", em7565::kVendor, em7565::kProduct, false};
}
