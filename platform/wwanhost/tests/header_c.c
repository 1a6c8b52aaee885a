/* The host library's header is used from C hosts too: it must compile as C11. */
#include "wwanhost.h"

int wwanhost_header_c_calls(usb_device *device) {
  return InitialDualsimModule(device) + get_apn_profile_index(0);
}
