// Quectel EP06: identity and interface rows.
#include "ep06_parse.h"
#include "plugin.h"

using namespace plugin;

extern "C" {
// QMI network interface on 4, NMEA on 1, AT on 2, a second command port on 3.
PLUGIN_API extern const dev_attr_t dev_attr[] = {
    network_row(4),          serial_row(1, kGnssPort), serial_row(2, kAtPort),
    serial_row(3, kAuxPort), serial_row(0, kNoNode),   kEndRow,
};
}

namespace plugin {
const family kFamily = {"modem_ep06", ep06::kVendor, ep06::kProduct, true};
}
