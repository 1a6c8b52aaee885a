// Sierra Wireless answers shared by the Sierra families (modem_mc74xx, modem_em7565): the chip
// temperature, the status report AT!GSTATUS? and the numeric operator. Nothing here talks to a modem.
#pragma once

#include <string_view>

#include "netinfo_parse.h"

namespace plugin::netinfo {

// AT+ZCHIPTEMP?: tenths of a degree into whole degrees, cut toward zero.
void read_zchiptemp(cellular_info_t &record, std::string_view answer);
// AT!GSTATUS?: temperature, cell identity and the serving-cell measures of the technology in
// service_type_copy. The modules differ in how they label the RSRP and in what an LTE report clears;
// each family gives its form (modem_<family>/<family>_parse.h).
struct gstatus_form {
  const char *rsrp_label;        // the label of the RSRP on the PCC RxM line
  bool lte_clears_home_network;  // an LTE report also sets mcc and mnc to 0
};
void read_gstatus(cellular_info_t &record, std::string_view answer, const gstatus_form &form);
// AT+cops? in the numeric form: mcc and mnc from the quoted code.
void read_numeric_operator(cellular_info_t &record, std::string_view answer);

}  // namespace plugin::netinfo
