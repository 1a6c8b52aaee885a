// wifi_24g_traffic: the 2.4 GHz band's VAPs.
#include "cellrouter/keys.h"
#include "dashboard_monitors.h"
#include "dashboard_wifi.h"

namespace usagemond {
namespace {

// Describes the band tagged "24" for the shared monitor; the values are positional and must follow
// the field order of wifi_band.
constexpr wifi_band kBand{
    "dashboard_wifi_24g",
    CSID_WIFI_24G_IFNAME,
    "24",
    doc_set{"dashboard_wifi_24g", "/tmp/dashboard/wifi_24g_traffic_%s_0_tmp.xml",
            "/tmp/dashboard/wifi_24g_traffic_%s_0.xml", "/usr/www/wifi_24g_traffic_%s_0.xml", 72},
    "wifi_24g_traffic",
    6,
    true};

}  // namespace

// Naming ops here instantiates the template for this kBand.
const monitor_ops wifi_24g_traffic_ops = wifi_monitor<kBand>::ops;

}  // namespace usagemond
