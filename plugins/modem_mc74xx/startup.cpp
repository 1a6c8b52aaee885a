// Sierra Wireless MC7455 / MC7430: start-up steps of the family.
#include "sierra.h"

namespace plugin {
constinit const startup_traits kStartup = [] {
  startup_traits t = sierra::kStartupBase;
  t.apn_syslog = true;
  t.carrier_cleanup_module = {0x2C7C, 0x0125};  // the EC25
  return t;
}();
}  // namespace plugin

extern "C" {
// The EC25 carrier configuration clean-up, offered by this plug-in by name.
PLUGIN_API int set_disable_quectel_auto_apn(usb_device *device) { return plugin::disable_auto_apn(device); }
}
