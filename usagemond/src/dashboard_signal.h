// The cellular side's signal values of one SIM as every part of usagemond takes them (the signal
// monitor and the metrics file), so that the dashboard and a fleet's monitoring never disagree.
//
// RSRP and RSCP: each SIM has an integer key of its own holding the magnitude (CSID_RSRP + s,
// CSID_RSCP + s), but the cellular host publishes these two only as text, once for the modem
// (CSID_RSRP_TEXT and CSID_RSCP_TEXT: "-115.00", "-93"), which describes the SIM the modem is serving. So a
// SIM's value is its integer key when that holds a magnitude, and otherwise, for the SIM in use, the
// modem's text key read as a magnitude. A SIM not in use never takes the modem's text: that value is
// another SIM's.
#pragma once

#include "cellrouter/keys.h"

namespace usagemond {

inline constexpr int kSignalSims = 2;
inline constexpr unsigned kSimStateKey = CSID_SIM_STATE;  // + s: non-zero while SIM s + 1 is up
inline constexpr unsigned kRsrpKey = CSID_RSRP;           // + s: RSRP magnitude (dBm)
inline constexpr unsigned kRscpKey = CSID_RSCP;           // + s: RSCP magnitude (dBm)
inline constexpr unsigned kRsrpTextKey = CSID_RSRP_TEXT;  // the modem's RSRP as text
inline constexpr unsigned kRscpTextKey = CSID_RSCP_TEXT;  // the modem's RSCP as text
inline constexpr unsigned kTemperatureKey =
    CSID_TEMPERATURE;  // the module's temperature (°C, two's complement)

// The SIM the modem serves: the first whose state key is non-zero; -1 when none is up.
int serving_sim(int handle);

// RSRP and RSCP magnitudes of SIM s (positive dBm; 0 = unknown) by the rule above; serving is
// serving_sim()'s answer.
int sim_rsrp(int handle, int s, int serving);
int sim_rscp(int handle, int s, int serving);

// The module temperature in °C: the key holds a signed 32-bit value in an unsigned slot (a module
// below 0 °C is normal for a router outdoors). False when the key is not set.
bool module_temperature(int handle, int* celsius);

}  // namespace usagemond
