// The Quectel band command and preferred network mode, for the family's exported operations.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "quectel.h"

namespace plugin::quectel {

using namespace plugin::band;

namespace {

// Works out three things from the settings: the mode that picks the family's command, whether
// AT+COPS=0,0 goes out, and whether the host's scan selection is called. The result is 0 on every
// path, so callers learn nothing about unanswered commands.
int prefer_mode(usb_device *device, int wait, const prefer_table &family) {
  open_prefer_mode_log();
  auto temp = working_copy();
  cellular_info_t &t = *temp;
  read_group(t, kGroupPreferModes);
  const at::port p = at::port_of(device);
  // Held in a local so that the later group reads into t cannot change which branch is taken.
  const uint32_t dual = t.dualsim_enable;
  read_group(t, kGroupLteSelections);
  set_band_mode(device);

  // Mode M, selection mode T and the scan flag S, in the order the settings are consulted.
  uint32_t mode = 0;
  int32_t selection = 0;
  bool scan = false;
  bool consult_table = false;
  // With dual SIM off, mode stays 0, so the family's mode0 command is the one considered below.
  if (dual == 0) {
    log("dualsim_card_status = % d \n", 0);
    consult_table = true;
  } else {
    read_group(t, kGroupNetworkSelect);
    const int32_t status = t.networks_select_table.dualsim_card_status;
    log("dualsim_card_status = % d \n", status);
    if (status == 0) {
      mode = t.band_select_simA.prefer_mode;
      consult_table = true;
    } else if (status == 1) {
      read_group(t, kGroupNetworkSelect);
      const cellular_networks_select_t &n = t.networks_select_table;
      // SIM A's own selection counts once either of its fields is non-zero. With sle_mode_simA 0
      // and prefer_mode_simA 2 the selection is 0, even if the shared sle_mode is 1.
      selection = (n.sle_mode_simA != 0 || n.prefer_mode_simA != 0) ? n.sle_mode_simA : n.sle_mode;
      mode = t.band_select_simA.prefer_mode;
    } else if (status == 2) {
      read_group(t, kGroupNetworkSelect);
      selection = t.networks_select_table.sle_mode_simB;
      mode = t.band_select_simB.prefer_mode;
    } else if (status < 0) {
      mode = t.band_select_simA.prefer_mode;
    }
    // Above 2: automatic selection, mode 0.
  }

  bool final_step = !consult_table;
  if (consult_table) {
    read_group(t, kGroupNetworkSelect);
    const cellular_networks_select_t &n = t.networks_select_table;
    log("cellular_info.networks_select_table.sle_mode = % d \n", n.sle_mode);
    log("cellular_info.networks_select_table.sle_mode_simA = % d \n", n.sle_mode_simA);
    // This pair goes straight to the scan and leaves final_step false, so AT+COPS=0,0 is not sent.
    // Any other pair is decided by sle_mode alone.
    if (n.sle_mode == 0 && n.sle_mode_simA == 1) {
      scan = true;
    } else {
      selection = n.sle_mode;
      final_step = true;
    }
  }
  if (final_step) {
    // Selection 0 returns the modem to automatic operator choice, with a 3 s pause before the
    // scan-mode command. Selection 1 asks for the scan; any other value, such as 2, does neither.
    if (selection == 0) {
      at::ask(p, "AT+COPS=0,0\r", wait);
      sleep(3);
      scan = false;
    } else {
      scan = selection == 1;
    }
  }

  const fixed_cmd *cmd = nullptr;
  if (mode == 0) cmd = &family.mode0;
  if (mode == 2) cmd = &family.mode2;
  if (mode == 5) cmd = &family.mode5;
  // A mode such as 1 leaves cmd null, and a family can leave a text null to send nothing for that
  // mode.
  if (cmd != nullptr && cmd->text != nullptr) at::ask_raw(p, cmd->text, cmd->len, wait);

  if (scan) {
    if (family.announces_scan_select) log("set_3g_network_scan_select come in!!!!!!!");
    call_scan_select(device);
    log("Set 3G mode ok");
  } else {
    log("Set prefer mode =%d ok", static_cast<int>(mode));
  }
  return 0;
}

}  // namespace

// The record is refreshed before its card status is used, so the choice follows the stored
// settings. The result is a pointer, not a copy, and callers must test it for null.
const cellular_band_select_t *band_selection(cellular_info_t &record, int tag) {
  read_lte_selections(record);
  const std::optional<sim> which = selection_for(record.dualsim_enable, record.dualsim_card_status);
  if (!which) {
    log_unsupported_status(tag, record.dualsim_card_status);
    return nullptr;
  }
  return &block_of(record, *which);
}

void send_band(const at::port &p, const quectel_masks &m, char *sent, size_t sent_size) {
  char cmd[96];
  const int n = std::snprintf(cmd, sizeof cmd, "AT+QCFG=\"band\",%" PRIx64 ",%" PRIx64 ",%" PRIx64 "\r", m.gw,
                              m.lte, m.third);
  // snprintf returns the length it wanted, which may exceed the buffer, so it is capped at 95.
  // Three full 16-digit masks need only 66 characters, carriage return included.
  const int len = n < 0 ? 0 : (n >= static_cast<int>(sizeof cmd) ? static_cast<int>(sizeof cmd) - 1 : n);
  at::ask_raw(p, cmd, len, 2);
  // The copy keeps the carriage return and is cut to sent_size, with a closing NUL.
  if (sent != nullptr && sent_size > 0) std::snprintf(sent, sent_size, "%s", cmd);
}

}  // namespace plugin::quectel

extern "C" {

// Argument a is the AT wait; b is not used by the Quectel families.
PLUGIN_API int apl_set_prefer_mode(usb_device *device, int a, int /*b*/) {
  return plugin::quectel::prefer_mode(device, a, plugin::quectel::kPrefer);
}

}  // extern "C"
