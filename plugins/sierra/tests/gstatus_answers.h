// Status reports (AT!GSTATUS?) as the Sierra modules print them, for the Sierra reader's tests and the
// bounds test of every reader.
#pragma once

#include <string>

#include "parse_fixture.h"

namespace sierra_test {

using parse_test::at;

// AT!GSTATUS? of an MC7455 on LTE, as the module prints it (tabs between the two columns).
inline std::string gstatus_lte(const std::string &band_line, const std::string &rsrp_lines) {
  return at("AT!GSTATUS?",
            {"!GSTATUS: ", "Current Time:  1234\t\tTemperature: 38",
             "Reset Counter: 1\t\tMode:        ONLINE         ",
             "System mode:   LTE        \tPS state:    Attached     ", band_line,
             "LTE Rx chan:   1275\t\tLTE Tx chan: 19275", "LTE CA state:  NOT ASSIGNED",
             "EMM state:     Registered     \tNormal Service ", "RRC state:     RRC Idle      ",
             "IMS reg state: No Srv  \t\t", "", rsrp_lines, "Tx Power:      0\t\tTAC:         2b5c (11100)",
             "RSRQ (dB):     -10.0\t\tCell ID:     0123abcd (19114957)", "SINR (dB):      12.4", ""});
}
inline const std::string kMcRsrp =
    "PCC RxM RSSI:  -65\t\tRSRP (dBm):  -95\r\n\r\nPCC RxD RSSI:  -66\t\tRSRP (dBm):  -96";
inline const std::string kEmRsrp =
    "PCC RxM RSSI:  -60\t\tPCC RxM RSRP:  -88\r\n\r\nPCC RxD RSSI:  -63\t\tPCC RxD RSRP:  -91";

inline const std::string kGstatusWcdma =
    at("AT!GSTATUS?", {"!GSTATUS: ", "Current Time:  4321\t\tTemperature: 41",
                       "Reset Counter: 1\t\tMode:        ONLINE         ",
                       "System mode:   WCDMA      \tPS state:    Attached     ", "WCDMA band:    WCDMA 2100",
                       "WCDMA channel: 10713", "GMM (PS) state:REGISTERED     \tNORMAL_SERVICE",
                       "MM (CS) state: IDLE           \tNORMAL_SERVICE", "",
                       "WCDMA L1 state:L1M_PCH_SLEEP  \tLAC:         "
                       "2f1a (12058)",
                       "RRC state:     DISCONNECTED   \tCell ID:     008b3c21 (9124897)",
                       "RxM RSSI C0:   -71\t\tRxD RSSI C0:  -73", ""});

}  // namespace sierra_test
