// What every modem plug-in is made of, shared by the concern modules (frame, ident, netinfo, band,
// startup) and the family directories.
//
// Every plug-in is built from this common code plus its family's own files, so each plug-in has its own
// copy of the objects declared here. The exported names (PLUGIN_API, C linkage) are the plug-in's
// interface to the host; everything else is hidden.
#pragma once

#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "cmdrunner.h"
#include "modemkit/atcmd.h"
#include "modemkit/cellular_info.h"
#include "modemkit/records.h"
#include "support/log.h"

#define PLUGIN_API __attribute__((visibility("default")))

// Runs one shell command through the command runner with this plug-in's name as the source module.
#define PLUGIN_EXEC(...) _exec_cmd(syscall(SYS_gettid), PLUGIN_NAME, __func__, __LINE__, __VA_ARGS__)

extern "C" {

// ---- exported objects (frame) -------------------------------------------------------------------
PLUGIN_API extern cell_ops_t cell_ops;
PLUGIN_API extern dev_ops_t dev_ops;
PLUGIN_API extern dev_node_t dev_node;
// Interface rows of the family, ending with a row of zeros (defined in modem_<family>/frame.cpp).
PLUGIN_API extern const dev_attr_t dev_attr[];
PLUGIN_API extern cellular_info_t cellular_info;
PLUGIN_API extern int32_t index_3G;

// ---- frame ---------------------------------------------------------------------------------------
PLUGIN_API int module_init(usb_device *device);
PLUGIN_API int init_cellular_ops(cell_ops_t *table, usb_device *device);

// ---- start-up, APN/PDN and GNSS (startup) --------------------------------------------------------
PLUGIN_API int load_device_driver(usb_device *device);
PLUGIN_API int remove_device_driver(usb_device *device);
PLUGIN_API int init_modem_start(usb_device *device);
PLUGIN_API int init_gnss_start(usb_device *device);
PLUGIN_API int init_apn_profile_action(void);
// The host passes up to six further values after the ignored one; they go unchanged to the host's
// set_pdp_and_auth.
PLUGIN_API int init_pdn_action(usb_device *device, int ignored, long v1, long v2, long v3, long v4, long v5,
                               long v6);
PLUGIN_API int set_gnss(usb_device *device);
// Exported only by the families whose exports lists name it.
PLUGIN_API int set_disable_quectel_auto_apn(usb_device *device);

// ---- identity and SIM (ident) --------------------------------------------------------------------
PLUGIN_API int init_sim_switch(usb_device *device);
PLUGIN_API int init_sim_checking(usb_device *device);
PLUGIN_API int get_modem_info(usb_device *device);
// Identity queries: AT port path, parse flag (1 = parse the answer), AT wait seconds; they fill the
// plug-in's own cellular_info.
PLUGIN_API int get_card_model_name(const char *port, int parse, int wait);
PLUGIN_API int get_card_version(const char *port, int parse, int wait);
PLUGIN_API int get_fw_version(const char *port, int parse, int wait);
PLUGIN_API int get_manufacturer(const char *port, int parse, int wait);
PLUGIN_API int get_imei(const char *port, int parse, int wait);
PLUGIN_API int get_imsi(const char *port, int parse, int wait);
PLUGIN_API int get_iccid(const char *port, int parse, int wait);
PLUGIN_API int get_pin_puk_code_remaining_time(const char *port, int parse, int wait);
// The vendor modules export their own further operations (sierra/sierra.h).

// ---- registration and signal (netinfo): record to fill, device, AT wait seconds -> 0 -------------
PLUGIN_API int get_ser_info(cellular_info_t *record, usb_device *device, int wait);

// ---- band and network mode (band) ----------------------------------------------------------------
PLUGIN_API int set_band_mode(usb_device *device);
PLUGIN_API int apl_set_prefer_mode(usb_device *device, int a, int b);
// GetBandCapabilityToOperator's arguments differ by family: each family (or its vendor module) declares
// its own form; the start-up sequence reaches it through startup_band_capability().
// set_prefer_mode_ui_show(record) is the plug-in's own where the family offers preferred-mode choices,
// the host's otherwise.

}  // extern "C"

namespace plugin {

// The plug-ins log by the cellular convention (syslog user.debug, and standard output when standard input
// is a terminal); a few start-up messages go to standard output only (print). Secrets (PIN, PUK, access
// codes) are never passed to these functions in the clear.
using support::log;
using support::log_at;
using support::print;

// What the common code needs to know about the family it is compiled into (modem_<family>/frame.cpp).
struct family {
  const char *name;  // plug-in name, also the source module of its shell commands
  uint16_t vendor;   // the identity its own checks act on
  uint16_t product;
  bool announces;  // prints "Into %s..." on entry of the frame and driver operations
};
extern const family kFamily;

// Interface rows (dev_attr_t): the network interface with its QMI control node (QMI network driver),
// a serial port of the given role (serial driver "option"), the row of zeros that ends the rows.
inline constexpr int32_t kSerialDriver = 2;
inline constexpr int32_t kQmiDriver = 4;
inline constexpr int32_t kNoNode = 0, kAuxPort = 2, kAtPort = 3, kNetwork = 5, kGnssPort = 10;
constexpr dev_attr_t network_row(int32_t interface) { return {interface, kQmiDriver, kNetwork}; }
constexpr dev_attr_t serial_row(int32_t interface, int32_t role) { return {interface, kSerialDriver, role}; }
inline constexpr dev_attr_t kEndRow = {0, 0, 0};

// Rows of dev_attr before the zero row.
int dev_attr_rows();

}  // namespace plugin
