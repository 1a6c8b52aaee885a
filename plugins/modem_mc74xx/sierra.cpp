// Sierra Wireless MC7455 / MC7430: the family's settings of the Sierra vendor module.
#include "sierra.h"

#include "mc74xx_parse.h"

namespace plugin::sierra {

const family_table kTable = {
    // Only modes 0, 2 and 5 choose a technology; the others send nothing.
    .prefer =
        {
            .opens_syslog = true,
            .calls_scan_select = true,
            .steps =
                {
                    {BAND_CMD("AT!SELRAT=0\r"), {}},
                    {{}, {}},
                    {BAND_CMD("AT!SELRAT=1\r"), {}},
                    {{}, {}},
                    {{}, {}},
                    {BAND_CMD("AT!SELRAT=6\r"), {}},
                },
        },
    .capability =
        [](uint16_t vendor, uint16_t product, const cellular_info_t &record) {
          return band::mc74xx_capability(vendor, product, band::field(record.model_name));
        },
    .gstatus = mc74xx::kGstatus,
};

}  // namespace plugin::sierra
