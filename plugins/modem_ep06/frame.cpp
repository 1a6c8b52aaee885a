// Quectel EP06: identity and interface rows.
#include "ep06_parse.h"
#include "plugin.h"

extern "C" {
// QMI network interface on 4, NMEA on 1, AT on 2, a second command port on 3.
PLUGIN_API extern const dev_attr_t dev_attr[] = {
    {4, 4, 5}, {1, 2, 10}, {2, 2, 3}, {3, 2, 2}, {0, 2, 0}, {0, 0, 0},
};
}

namespace plugin {
const family kFamily = {"modem_ep06", ep06::kVendor, ep06::kProduct, true};
}
