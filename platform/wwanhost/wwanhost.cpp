// The cellular host library as this workstation provides it: the functions the plug-ins and the command
// FIFO hand work to. There is no connection manager, SIM switch or SMS service behind them here; each
// call is recorded (syslog and the call log) with what it was given, so a test or a person can see that
// the right request reached the host with the right values. The few that have an effect a caller relies
// on (the preferred-mode choices of the record) do exactly that.
#include "wwanhost.h"

#include "support/handles.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLineMax = 512;

// The call log path: the setting, else the default.
const char *calls_path() {
  const char *p = std::getenv(WWANHOST_CALLS_ENV);
  return (p != nullptr && p[0] != '\0') ? p : WWANHOST_CALLS_DEFAULT;
}

// One line per call. The line is written with a single append so that lines of several processes or
// threads never interleave.
__attribute__((format(printf, 1, 2))) void record_call(const char *fmt, ...) {
  char line[kLineMax];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(line, sizeof line - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < sizeof line - 2 ? static_cast<size_t>(n) : sizeof line - 2;
  syslog(LOG_USER | LOG_DEBUG, "wwanhost: %.*s", static_cast<int>(len), line);
  line[len++] = '\n';
  support::Fd fd(::open(calls_path(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.ok()) return;
  ssize_t w = ::write(fd.get(), line, len);
  (void)w;
}

// How a device shows in the call log: its sysfs name and identity, or "-" for none.
struct DeviceText {
  char text[64];
  explicit DeviceText(const usb_device *d) {
    if (d == nullptr) {
      std::snprintf(text, sizeof text, "-");
      return;
    }
    char name[sizeof d->name];
    std::memcpy(name, d->name, sizeof name);
    name[sizeof name - 1] = '\0';
    sanitize(name);
    std::snprintf(text, sizeof text, "%s %04X:%04X", name[0] ? name : "?", d->idVendor, d->idProduct);
  }
  // A text from outside keeps the call log one line per call and printable.
  static void sanitize(char *s) {
    for (; *s != '\0'; ++s)
      if (static_cast<unsigned char>(*s) < 0x20 || static_cast<unsigned char>(*s) > 0x7e) *s = '?';
  }
};

// A caller's text cut to `cap` characters and made printable for the log.
struct ArgText {
  char text[72];
  ArgText(const char *s, size_t cap) {
    if (s == nullptr) {
      std::snprintf(text, sizeof text, "(null)");
      return;
    }
    if (cap > sizeof text - 1) cap = sizeof text - 1;
    size_t n = strnlen(s, cap);
    std::memcpy(text, s, n);
    text[n] = '\0';
    DeviceText::sanitize(text);
  }
};

}  // namespace

extern "C" {

WWANHOST_API int InitialDualsimModule(usb_device *device) {
  record_call("InitialDualsimModule(%s)", DeviceText{device}.text);
  return 0;
}

WWANHOST_API int set_3g_network_scan_select(usb_device *device) {
  record_call("set_3g_network_scan_select(%s)", DeviceText{device}.text);
  return 0;
}

WWANHOST_API int set_pdp_and_auth(usb_device *device, int flag, long v1, long v2, long v3, long v4, long v5,
                                  long v6) {
  record_call("set_pdp_and_auth(%s, %d, %ld, %ld, %ld, %ld, %ld, %ld)", DeviceText{device}.text, flag, v1, v2,
              v3, v4, v5, v6);
  return 0;
}

// Profile 0 stays the active one: the stand-in has no profile priorities of its own to choose by.
WWANHOST_API int get_apn_profile_index(int index) {
  record_call("get_apn_profile_index(%d)", index);
  return 0;
}

WWANHOST_API int get_apn_profile_priority(int index) {
  record_call("get_apn_profile_priority(%d)", index);
  return 0;
}

// The choices the host offers for a module whose plug-in leaves them to it: automatic (0), and the two
// single-technology choices that every supported module has (1 and 3). The other entries keep their
// values, as the plug-ins' own versions of this function do.
WWANHOST_API int set_prefer_mode_ui_show(cellular_info_t *record) {
  record_call("set_prefer_mode_ui_show(%s)", record != nullptr ? "record" : "-");
  if (record == nullptr) return 0;
  record->prefer_mode_show[0] = 1;
  record->prefer_mode_show[1] = 1;
  record->prefer_mode_show[3] = 1;
  return 0;
}

WWANHOST_API int dualsim_switch(usb_device *device, int a, int b, int c, int d) {
  record_call("dualsim_switch(%s, %d, %d, %d, %d)", DeviceText{device}.text, a, b, c, d);
  return 0;
}

WWANHOST_API int start_connection(cellular_info_t *record, usb_device *device) {
  record_call("start_connection(%s, %s)", record != nullptr ? "record" : "-", DeviceText{device}.text);
  return 0;
}

WWANHOST_API int stop_connection(cellular_info_t *record, usb_device *device) {
  record_call("stop_connection(%s, %s)", record != nullptr ? "record" : "-", DeviceText{device}.text);
  return 0;
}

WWANHOST_API int sms_server(int n, const char *text) {
  record_call("sms_server(%d, \"%s\")", n, ArgText{text, 63}.text);
  return 0;
}

WWANHOST_API int pcontrol(cellular_info_t *record, usb_device *device) {
  record_call("pcontrol(%s, %s)", record != nullptr ? "record" : "-", DeviceText{device}.text);
  return 0;
}

WWANHOST_API int network_scan(cellular_info_t *record, usb_device *device) {
  record_call("network_scan(%s, %s)", record != nullptr ? "record" : "-", DeviceText{device}.text);
  return 0;
}

WWANHOST_API int ussd(cellular_info_t *record, const char *code, usb_device *device) {
  record_call("ussd(%s, \"%s\", %s)", record != nullptr ? "record" : "-", ArgText{code, 31}.text,
              DeviceText{device}.text);
  return 0;
}

}  // extern "C"
