// Quectel EC2x family (EC25 variants, EC20, EG25-G) and SIMCom SIM8200: identity and interface rows.
#include "ec2x_parse.h"
#include "plugin.h"

extern "C" {
// QMI network interface on 4, NMEA on 3, AT on 2; interface 0 only needs the serial driver.
PLUGIN_API extern const dev_attr_t dev_attr[] = {
    {.interface = 4, .driver_type = plugin::kQmiDriver, .role = plugin::kNetwork},
    {.interface = 3, .driver_type = plugin::kSerialDriver, .role = plugin::kGnssPort},
    {.interface = 2, .driver_type = plugin::kSerialDriver, .role = plugin::kAtPort},
    {.interface = 0, .driver_type = plugin::kSerialDriver, .role = plugin::kNoNode},
    {0, 0, 0},  // end of the rows
};
}

namespace plugin {
const family kFamily = {"modem_ec2x", ec2x::kVendor, ec2x::kProduct, true};
}
