// Band and network-mode selection: what every family shares. The vendor modules (quectel/, sierra/) build
// the preferred-mode operation and the band commands of their families on it; modem_<family>/band.cpp
// holds each family's own operations and tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <memory>
#include <string_view>

#include "at.h"
#include "band_parse.h"
#include "plugin.h"

extern "C" {
// Exported by every plug-in (the frame's header declares them too).
PLUGIN_API int set_band_mode(usb_device *device);
PLUGIN_API int apl_set_prefer_mode(usb_device *device, int a, int b);
// Exported by the families that offer preferred-mode choices of their own; the others rely on the host's.
PLUGIN_API int set_prefer_mode_ui_show(cellular_info_t *record);
}

namespace plugin::band {

// Store groups the band operations read (see the record groups of the cellular library).
inline constexpr int kGroupPreferModes = 12;    // dual-SIM switch, SIM in use, both preferred modes
inline constexpr int kGroupNetworkSelect = 17;  // networks_select_table
inline constexpr int kGroupLteSelections = 24;  // LTE band selections of both SIMs
void read_group(cellular_info_t &record, int group);

// The plug-in's record with group 24 (the LTE selections of both SIMs) refreshed from the store.
void read_lte_selections(cellular_info_t &record);
// "(set_band_mode)(TAG) unsupport dualsim_card_status N error!!"
void log_unsupported_status(int tag, uint32_t status);

// ---- preferred network mode ----------------------------------------------------------------------------
struct fixed_cmd {
  const char *text;  // with its "\r"
  int len;           // bytes sent (the literal with its NUL)
};
// A fixed command from its literal.
#define BAND_CMD(literal) \
  ::plugin::band::fixed_cmd { literal, static_cast<int>(sizeof(literal)) }

// The preferred-mode operation's own syslog identity, "O3G/apl_set_prefer_mode_0".
void open_prefer_mode_log();
// The record the preferred-mode decision is made on: a copy of the plug-in's own record, which the
// operation then refreshes group by group from the store.
std::unique_ptr<cellular_info_t> working_copy();
// The host's 3G scan selection, or a log line when the host does not provide it.
void call_scan_select(usb_device *device);

// Sets the listed entries of prefer_mode_show to 1, leaving the others as they are.
void show_prefer_modes(cellular_info_t *record, std::initializer_list<int> entries);

}  // namespace plugin::band
