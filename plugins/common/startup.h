// Start-up, APN/PDN and GNSS control: what the common sequences need from each family
// (modem_<family>/startup.cpp).
#pragma once

#include "plugin.h"
#include "startup_parse.h"

namespace plugin {

struct startup_traits {
  bool sleeps_after_load;  // waits 3 s after the ports are published (the EC2x needs it)
  bool logs_sim_status;    // start-up logs the SIM status it found
  bool full_band_setup;    // start-up also sets the bands, lifts thermal limits and checks USSD
  bool apn_syslog;         // the APN action opens its own syslog identity
};
extern const startup_traits kStartup;

// Family steps of the start-up sequence.
int startup_prefer_mode_ui_show(cellular_info_t *record);
void startup_band_capability(usb_device *device);

// The two GNSS command sets; each family's set_gnss uses one.
int set_gnss_quectel(usb_device *device);
int set_gnss_sierra(usb_device *device);

// Carrier configuration clean-up of the EC25 identity (exported by the families that offer it).
int disable_quectel_auto_apn(usb_device *device);

}  // namespace plugin
