// Sierra Wireless EM7565: the family's settings of the Sierra vendor module.
#include "sierra.h"

#include "em7565_parse.h"

namespace plugin::sierra {

const family_table kTable = {
    // Modes 3 and 4 first choose a technology, then the preference within it, 2 s later.
    .prefer =
        {
            .opens_syslog = false,
            .calls_scan_select = false,
            .steps =
                {
                    {BAND_CMD("AT!SELRAT=0\r"), {}},
                    {BAND_CMD("AT!SELRAT=2\r"), {}},
                    {BAND_CMD("AT!SELRAT=1\r"), {}},
                    {BAND_CMD("AT!SELRAT=2\r"), BAND_CMD("AT!SELRAT=4\r")},
                    {BAND_CMD("AT!SELRAT=1\r"), BAND_CMD("AT!SELRAT=3\r")},
                    {BAND_CMD("AT!SELRAT=6\r"), {}},
                },
        },
    .capability = [](uint16_t vendor, uint16_t product,
                     const cellular_info_t& /*record*/) { return band::em7565_capability(vendor, product); },
    .gstatus = em7565::kGstatus,
};

}  // namespace plugin::sierra
