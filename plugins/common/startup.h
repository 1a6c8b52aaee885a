// Start-up, APN/PDN and GNSS control: what the common sequences need from each family
// (modem_<family>/startup.cpp).
#pragma once

#include <stdint.h>

#include <cstddef>

#include "at.h"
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
// The answers of the start-up operations are read only by the carrier clean-up, into buffers of this size.
inline constexpr size_t kStartupAnswerSize = ATCMD_OUT_CAP;
// Sends one literal command (its NUL counted, as the AT channel expects); the answer is not looked at.
template <std::size_t N>
void send_literal(const at::port &port, const char (&cmd)[N], int wait) {
  at::ask_raw(port, cmd, static_cast<int>(N), wait, kStartupAnswerSize);
}
// Wait of the GNSS commands.
inline constexpr int kGnssWait = 2;
// Writes a start or stop request to the module's NMEA port.
void gnss_port_request(const usb_device *device, bool start);

}  // namespace plugin
