// Start-up, APN/PDN and GNSS control: what the common sequences need from each family
// (modem_<family>/startup.cpp).
#pragma once

#include <stdint.h>

#include <cstddef>

#include "plugin.h"
#include "startup_parse.h"

namespace plugin {

// A USB identity.
struct usb_id {
  uint16_t vendor;
  uint16_t product;
};

struct startup_traits {
  bool sleeps_after_load;  // waits 3 s after the ports are published
  bool logs_sim_status;    // start-up logs the SIM status it found
  bool full_band_setup;    // start-up also sets the bands, lifts thermal limits and checks USSD
  bool apn_syslog;         // the APN action opens its own syslog identity
  // The module whose carrier configuration set_disable_quectel_auto_apn cleans up; a device of another
  // identity is left alone ({0, 0}: the family does not offer the clean-up).
  usb_id carrier_cleanup_module;
};
extern const startup_traits kStartup;

// The band capability step of the start-up sequence (the family's GetBandCapabilityToOperator, whose
// form differs per family).
void startup_band_capability(usb_device *device);

// Carrier configuration clean-up (AT+QMBNCFG, AT+CGDCONT) of a module of the identity the family names
// in kStartup.carrier_cleanup_module.
int disable_auto_apn(usb_device *device);

// ---- AT exchange of the start-up operations ---------------------------------------------------------
// The port every command of an operation goes to, copied so the operation is not affected by a
// concurrent re-detection.
struct port_copy {
  char path[sizeof(dev_node_t::at_port)] = {};
};
port_copy at_port_of(const usb_device *device);
// Sends one literal command; `len` is the literal's size with its NUL, as the AT channel expects.
int send(const port_copy &port, const char *cmd, int len, int wait);
template <std::size_t N>
int send_literal(const port_copy &port, const char (&cmd)[N], int wait) {
  return send(port, cmd, static_cast<int>(N), wait);
}
// Wait of the GNSS commands.
inline constexpr int kGnssWait = 2;
// Writes a start or stop request to the module's NMEA port.
void gnss_port_request(const usb_device *device, bool start);

}  // namespace plugin
