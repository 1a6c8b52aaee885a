// Sierra Wireless EM7565: identity and interface rows.
#include "em7565_parse.h"
#include "plugin.h"

extern "C" {
// QMI network interface on 8, NMEA on 2, AT on 3.
PLUGIN_API extern const dev_attr_t dev_attr[] = {
    {8, 4, 5}, {2, 2, 10}, {3, 2, 3}, {0, 2, 0}, {0, 0, 0},
};
}

namespace plugin {
const family kFamily = {"modem_em7565", em7565::kVendor, em7565::kProduct, false};
}
