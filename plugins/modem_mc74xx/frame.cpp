// Sierra Wireless MC7455 / MC7430: identity and interface rows.
#include "mc74xx_parse.h"
#include "plugin.h"

extern "C" {
// QMI network interface on 8, a second command port on 1, NMEA on 2, AT on 3.
PLUGIN_API extern const dev_attr_t dev_attr[] = {
    {8, 4, 5}, {1, 2, 2}, {2, 2, 10}, {3, 2, 3}, {0, 2, 0}, {0, 0, 0},
};
}

namespace plugin {
const family kFamily = {"modem_mc74xx", mc74xx::kVendor, mc74xx::kProduct, false};
}
