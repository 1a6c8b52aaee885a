// wifi_5g_traffic: the 5 GHz band's VAPs.
#include "cellrouter/keys.h"
#include "dashboard_monitors.h"
#include "dashboard_wifi.h"

namespace usagemond {
namespace {

// Describes the band tagged "50" for the shared monitor, with its own files and start code 7, in
// wifi_band's field order.
constexpr wifi_band kBand{
    "dashboard_wifi_5g",
    CSID_WIFI_5G_IFNAME,
    "50",
    doc_set{"dashboard_wifi_5g", "/tmp/dashboard/wifi_5g_traffic_%s_0_tmp.xml",
            "/tmp/dashboard/wifi_5g_traffic_%s_0.xml", "/usr/www/wifi_5g_traffic_%s_0.xml", 72},
    "wifi_5g_traffic",
    7,
    false};

}  // namespace

// This kBand is a distinct object, hence a separate buffer.
const monitor_ops wifi_5g_traffic_ops = wifi_monitor<kBand>::ops;

}  // namespace usagemond
