// The eleven monitors, one module each; the scheduler's table names their operations.
#pragma once

#include "dashboard_scheduler.h"

namespace usagemond {

extern const monitor_ops cpu_usage_ops;         // dashboard_cpu
extern const monitor_ops mem_usage_ops;         // dashboard_mem
extern const monitor_ops wan_traffic_ops;       // dashboard_wan
extern const monitor_ops bond_traffic_ops;      // dashboard_bond
extern const monitor_ops lan_traffic_ops;       // dashboard_lan
extern const monitor_ops wifi_24g_traffic_ops;  // dashboard_wifi_24g
extern const monitor_ops wifi_5g_traffic_ops;   // dashboard_wifi_5g
extern const monitor_ops aptraffic_ops;         // dashboard_ap
extern const monitor_ops aptraffic_allap_ops;   // dashboard_allap
extern const monitor_ops current_traffic_ops;   // dashboard_current
extern const monitor_ops sim_strquality_ops;    // dashboard_simsq

}  // namespace usagemond
