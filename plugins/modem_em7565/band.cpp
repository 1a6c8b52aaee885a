// Sierra Wireless EM7565: every band, and the Sierra RAT selection with its two-step preferences.
#include "band.h"

namespace {

using namespace plugin::band;

// Modes 3 and 4 first choose a technology, then the preference within it, 2 s later.
const sierra_prefer kPrefer = {
    false,
    false,
    {
        {BAND_CMD("AT!SELRAT=0\r"), {}},
        {BAND_CMD("AT!SELRAT=2\r"), {}},
        {BAND_CMD("AT!SELRAT=1\r"), {}},
        {BAND_CMD("AT!SELRAT=2\r"), BAND_CMD("AT!SELRAT=4\r")},
        {BAND_CMD("AT!SELRAT=1\r"), BAND_CMD("AT!SELRAT=3\r")},
        {BAND_CMD("AT!SELRAT=6\r"), {}},
    },
};

}  // namespace

extern "C" {

PLUGIN_API void GetBandCapabilityToOperator(usb_device *device) {
  const uint16_t vid = device != nullptr ? device->idVendor : 0;
  const uint16_t pid = device != nullptr ? device->idProduct : 0;
  apply_capability(em7565_capability(vid, pid), cellular_info);
}

// The selection is not used: the module gets every band.
PLUGIN_API int set_band_mode(usb_device *device) {
  const port p = at_port_of(device);
  if (device != nullptr && device->idVendor == plugin::kFamily.vendor &&
      device->idProduct == plugin::kFamily.product) {
    plugin::log("EM7565 set band");
    send(p, "AT!BAND=0\r", 1);
  } else {
    plugin::log("Not support Band Selection!!!");
  }
  return 0;
}

// Argument a is the host's 3G scan request (1 = asked), b the AT wait.
PLUGIN_API int apl_set_prefer_mode(usb_device *device, int a, int b) {
  return sierra_prefer_mode(device, a, b, kPrefer);
}

}  // extern "C"
