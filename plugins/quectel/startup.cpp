// The Quectel GNSS command set (AT+QGPS...), the families' set_gnss.
#include "startup.h"

extern "C" {

// Ends the running GNSS session first, whatever the settings, so a disabled receiver stays stopped
// and an enabled one is configured before AT+QGPS starts it again.
PLUGIN_API int set_gnss(usb_device *device) {
  using namespace plugin;
  const at::port port = at::port_of(device);
  send_literal(port, "AT+QGPSEND\r", kGnssWait);
  if (cellular_info.gnss_enable != 1) return 0;
  send_literal(port, "AT+QGPSCFG=\"outport\",\"usbnmea\"\r", kGnssWait);
  send_literal(port, "AT+QGPSCFG=\"nmeasrc\",1\r", kGnssWait);
  // Each case sends both sentence settings, so nothing from an earlier choice lingers. Values
  // other than 1 and 2, 0 included, take the default: 31 for GPS and 0 for GLONASS.
  switch (cellular_info.gnss_nmea_set) {
    case 1:
      send_literal(port, "AT+QGPSCFG=\"gpsnmeatype\",0\r", kGnssWait);
      send_literal(port, "AT+QGPSCFG=\"glonassnmeatype\",7\r", kGnssWait);
      break;
    case 2:
      send_literal(port, "AT+QGPSCFG=\"gpsnmeatype\",31\r", kGnssWait);
      send_literal(port, "AT+QGPSCFG=\"glonassnmeatype\",7\r", kGnssWait);
      break;
    default:
      send_literal(port, "AT+QGPSCFG=\"gpsnmeatype\",31\r", kGnssWait);
      send_literal(port, "AT+QGPSCFG=\"glonassnmeatype\",0\r", kGnssWait);
      break;
  }
  if (cellular_info.gnss_mode == 1) {
    send_literal(port, "AT+QGPS=2\r", kGnssWait);
  } else {
    send_literal(port, "AT+QGPS=1\r", kGnssWait);
  }
  return 0;
}

}  // extern "C"
