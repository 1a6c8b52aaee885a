// Quectel EC2x family (EC25 variants, EC20, EG25-G) and SIMCom SIM8200: identity and interface rows.
#include "ec2x_parse.h"
#include "plugin.h"

using namespace plugin;

extern "C" {
// QMI network interface on 4, NMEA on 3, AT on 2; interface 0 only needs the serial driver.
PLUGIN_API extern const dev_attr_t dev_attr[] = {
    network_row(4), serial_row(3, kGnssPort), serial_row(2, kAtPort), serial_row(0, kNoNode), kEndRow,
};
}

namespace plugin {
const family kFamily = {"modem_ec2x", ec2x::kVendor, ec2x::kProduct, true};
}
