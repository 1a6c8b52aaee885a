// Start-up, APN/PDN and GNSS control: what the common sequences need from each family
// (modem_<family>/startup.cpp).
#pragma once

#include <string_view>
#include <vector>

#include "plugin.h"

namespace plugin {

struct startup_traits {
  bool sleeps_after_load;   // waits 3 s after the ports are published (the EC2x needs it)
  bool logs_sim_status;     // start-up logs the SIM status it found
  bool full_band_setup;     // start-up also sets the bands, lifts thermal limits and checks USSD
  bool apn_syslog;          // the APN action opens its own syslog identity
};
extern const startup_traits kStartup;

// Family steps of the start-up sequence.
int startup_prefer_mode_ui_show(cellular_info_t *record);
int startup_band_capability(usb_device *device);

// The two GNSS command sets; each family's set_gnss uses one.
int set_gnss_quectel(usb_device *device);
int set_gnss_sierra(usb_device *device);

// Carrier configuration clean-up of the EC25 identity (exported by the families that offer it).
int disable_quectel_auto_apn(usb_device *device);

// Answer parsing of the clean-up, bounded by the answer text.
struct mbn_flags {
  int selected = 0;
  int activated = 0;
};
// First complete "+QMBNCFG:" line naming a VoLTE or Generic configuration; both flags 0 when none.
mbn_flags parse_mbn_list(std::string_view answer);
// Context numbers of every "+CGDCONT:" entry, in order.
std::vector<int> parse_cgdcont_contexts(std::string_view answer);

}  // namespace plugin
