// Sierra Wireless EM7565: every band.
#include "em7565_parse.h"
#include "sierra.h"

using namespace plugin::band;

extern "C" {

// The selection is not used: the module gets every band.
PLUGIN_API int set_band_mode(usb_device *device) {
  const plugin::at::port p = plugin::at::port_of(device);
  if (device != nullptr && device->idVendor == plugin::kFamily.vendor &&
      device->idProduct == plugin::kFamily.product) {
    plugin::log("EM7565 set band");
    plugin::at::ask(p, "AT!BAND=0\r", 1);
  } else {
    plugin::log("Not support Band Selection!!!");
  }
  return 0;
}

}  // extern "C"
