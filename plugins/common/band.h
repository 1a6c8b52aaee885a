// Band and network-mode selection: what the four families share, and the family hooks
// (modem_<family>/band.cpp holds each family's exported operations).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <memory>
#include <string_view>

#include "band_parse.h"
#include "plugin.h"

extern "C" {
// Exported by every plug-in (the frame's header declares them too).
PLUGIN_API int set_band_mode(usb_device *device);
PLUGIN_API int apl_set_prefer_mode(usb_device *device, int a, int b);
// Exported by modem_ec2x, modem_ep06 and modem_mc74xx; modem_em7565 relies on the host's.
PLUGIN_API int set_prefer_mode_ui_show(cellular_info_t *record);
}

namespace plugin::band {

// ---- AT exchange ---------------------------------------------------------------------------------------
// The device's AT port (usb_device -> dev_ops -> dev_node -> at_port), copied; "" when there is none.
struct port {
  char path[sizeof(dev_node_t::at_port) + 1] = {};
};
port at_port_of(const usb_device *device);

// One answer of the channel, viewed up to its terminator.
class answer {
 public:
  answer();
  std::string_view text() const;

 private:
  friend answer send_raw(const port &p, const char *cmd, int len, int wait);
  std::unique_ptr<char[]> buf_;
};
// Sends `len` bytes of `cmd` (mode 0: the first answer found) and returns the answer.
answer send_raw(const port &p, const char *cmd, int len, int wait);
// A literal with its NUL byte counted, as the plug-ins send their fixed commands.
template <size_t N>
answer send(const port &p, const char (&cmd)[N], int wait) {
  return send_raw(p, cmd, static_cast<int>(N), wait);
}

// The plug-in's record with group 24 (the LTE selections of both SIMs) refreshed from the store.
void read_lte_selections(cellular_info_t &record);
// The selection block set_band_mode works on, or nullptr after logging the unsupported card status.
const cellular_band_select_t *quectel_selection(cellular_info_t &record, int tag);
// "(set_band_mode)(TAG) unsupport dualsim_card_status N error!!"
void log_unsupported_status(int tag, uint32_t status);

// "AT+QCFG="band",GW,LTE,THIRD\r" (hexadecimal, without the NUL), wait 2.
void send_quectel_band(const port &p, const quectel_masks &m, char *sent, size_t sent_size);

// ---- preferred network mode ----------------------------------------------------------------------------
struct fixed_cmd {
  const char *text;  // with its "\r"
  int len;           // bytes sent (the literal with its NUL)
};
// A fixed command from its literal.
#define BAND_CMD(literal) \
  ::plugin::band::fixed_cmd { literal, static_cast<int>(sizeof(literal)) }

// Quectel families: the scan-mode command for preferred modes 0, 2 and 5 (other modes send none).
struct quectel_prefer {
  fixed_cmd mode0, mode2, mode5;
  bool announces_scan_select;  // logs its entry into the host's 3G scan selection
};
int quectel_prefer_mode(usb_device *device, int wait, const quectel_prefer &family);

// Sierra families: up to two commands per preferred mode 0-5, 2 s apart.
struct sierra_prefer {
  bool opens_syslog;       // the operation has its own syslog identity
  bool calls_scan_select;  // a 3G scan request goes to the host
  fixed_cmd steps[6][2];   // by mode; a null text ends a mode's list
};
int sierra_prefer_mode(usb_device *device, int flag, int wait, const sierra_prefer &family);
// Wait of the Sierra AT commands when the caller gives none that is usable (the device-handler FIFO
// passes only the flag).
inline constexpr int kSierraDefaultWait = 3;
inline constexpr int kSierraLongestWait = 60;

// Sets the listed entries of prefer_mode_show to 1, leaving the others as they are.
void show_prefer_modes(cellular_info_t *record, std::initializer_list<int> entries);

}  // namespace plugin::band
