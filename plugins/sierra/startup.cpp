// The Sierra GNSS command set (AT!GPS...) and the NMEA port requests, the families' set_gnss.
#include "startup.h"

extern "C" {

// Tracking is ended before the enable setting is looked at, so turning GNSS off also stops a
// running session.
PLUGIN_API int set_gnss(usb_device *device) {
  using namespace plugin;
  const at::port port = at::port_of(device);
  send_literal(port, "AT+WANT=1\r", kGnssWait);
  send_literal(port, "AT!GPSEND\r", kGnssWait);
  if (cellular_info.gnss_enable != 1) {
    gnss_port_request(device, false);
    return 0;
  }
  send_literal(port, "AT!GPSNMEACONFIG=1,1\r", kGnssWait);
  // Only 2 selects the 1DF sentence set; every other value, 0 included, gets 1F.
  if (cellular_info.gnss_nmea_set == 2) {
    send_literal(port, "AT!GPSNMEASENTENCE=1DF\r", kGnssWait);
  } else {
    send_literal(port, "AT!GPSNMEASENTENCE=1F\r", kGnssWait);
  }
  if (cellular_info.gnss_mode == 1) {
    send_literal(port, "AT!GPSTRACK=2,255,4294967280,1000,1\r", kGnssWait);
  } else {
    send_literal(port, "AT!GPSTRACK=1,255,4294967280,1000,1\r", kGnssWait);
  }
  // Made last, after the tracking command has been sent; the disabled path makes the same request
  // with false.
  gnss_port_request(device, true);
  return 0;
}

}  // extern "C"
