/*
 * Cellular host library: the functions of the host daemon that the modem plug-ins and the cellular
 * library's command FIFO call. The host owns the modem's usb_device record and the connection; the
 * callers only hand over what each function needs and do not examine most results.
 *
 * Compiles as C11 and as C++20.
 */
#ifndef CELLROUTER_WWANHOST_H
#define CELLROUTER_WWANHOST_H

#include "modemkit/cellular_info.h"
#include "modemkit/records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define WWANHOST_API __attribute__((visibility("default")))
#else
#define WWANHOST_API
#endif

/* Environment variable naming the file every call is logged to (one line per call). */
#define WWANHOST_CALLS_ENV "WWANHOST_CALLS"
#define WWANHOST_CALLS_DEFAULT "/var/log/wwanhost-calls.log"

/* Brings the dual-SIM hardware to the configured SIM; returns once that SIM is connected. */
WWANHOST_API int InitialDualsimModule(usb_device *device);
/* Applies the 3G network scan selection of the modem. */
WWANHOST_API int set_3g_network_scan_select(usb_device *device);
/* Sets up the packet data context and its authentication. `flag` is 1 from every caller; v1..v6 are the
 * further values the host passed to the plug-in's PDN action (0 when the caller has none). */
WWANHOST_API int set_pdp_and_auth(usb_device *device, int flag, long v1, long v2, long v3, long v4, long v5,
                                  long v6);
/* Picks the APN profile to use for modem `index`. */
WWANHOST_API int get_apn_profile_index(int index);
/* Reads the APN profile priorities for modem `index`. */
WWANHOST_API int get_apn_profile_priority(int index);
/* Marks the preferred-mode choices the web interface offers (prefer_mode_show) in `record`. 0. */
WWANHOST_API int set_prefer_mode_ui_show(cellular_info_t *record);
/* Switches to another SIM (a, b, c as the FIFO command gives them; the last argument is 0). */
WWANHOST_API int dualsim_switch(usb_device *device, int a, int b, int c, int d);
/* Starts / stops the data connection; `record` is a zeroed scratch record. */
WWANHOST_API int start_connection(cellular_info_t *record, usb_device *device);
WWANHOST_API int stop_connection(cellular_info_t *record, usb_device *device);
/* SMS service request `n` with its text (at most 63 characters). */
WWANHOST_API int sms_server(int n, const char *text);
/* Power control of the modem; `record` is a zeroed scratch record. */
WWANHOST_API int pcontrol(cellular_info_t *record, usb_device *device);
/* Operator scan; `record` is a zeroed scratch record. */
WWANHOST_API int network_scan(cellular_info_t *record, usb_device *device);
/* Sends the USSD `code` (at most 31 characters); `record` is a zeroed scratch record. */
WWANHOST_API int ussd(cellular_info_t *record, const char *code, usb_device *device);

#ifdef __cplusplus
}
#endif

#endif
