// Sierra Wireless EM7565: identity and interface rows.
#include "em7565_parse.h"
#include "plugin.h"

using namespace plugin;

extern "C" {
// QMI network interface on 8, NMEA on 2, AT on 3.
PLUGIN_API extern const dev_attr_t dev_attr[] = {
    network_row(8), serial_row(2, kGnssPort), serial_row(3, kAtPort), serial_row(0, kNoNode), kEndRow,
};
}

namespace plugin {
const family kFamily = {"modem_em7565", em7565::kVendor, em7565::kProduct, false};
}
