// Sierra Wireless MC7455 / MC7430: identity and interface rows.
#include "mc74xx_parse.h"
#include "plugin.h"

using namespace plugin;

extern "C" {
// QMI network interface on 8, a second command port on 1, NMEA on 2, AT on 3.
PLUGIN_API extern const dev_attr_t dev_attr[] = {
    network_row(8),         serial_row(1, kAuxPort), serial_row(2, kGnssPort),
    serial_row(3, kAtPort), serial_row(0, kNoNode),  kEndRow,
};
}

namespace plugin {
const family kFamily = {"modem_mc74xx", mc74xx::kVendor, mc74xx::kProduct, false};
}
