// Sierra Wireless MC7455 / MC7430: user-defined band masks by model.
#include <cinttypes>
#include <cstdio>

#include "mc74xx_parse.h"
#include "sierra.h"

using namespace plugin::band;

namespace {

constexpr int kBandWait = 5;

}  // namespace

extern "C" {

// SIM A's selection is always the one used; it holds what the start-up's group reads left in the record.
PLUGIN_API int set_band_mode(usb_device *device) {
  using plugin::log;
  const plugin::at::port p = plugin::at::port_of(device);
  if (cellular_info.dualsim_enable != 0 && cellular_info.dualsim_card_status > 2) {
    log_unsupported_status(__LINE__, cellular_info.dualsim_card_status);
    return -1;
  }
  const cellular_band_select_t &selection = cellular_info.band_select_simA;
  log("MC7455/MC7430 set band");
  if (device == nullptr || device->idVendor != plugin::kFamily.vendor ||
      device->idProduct != plugin::kFamily.product) {
    log("Not support Band Selection!!!");
    return 0;
  }
  if (selection.enable == 0) {
    plugin::at::ask(p, "AT!BAND=0\r", kBandWait);  // every band
    return 0;
  }
  const sierra_masks m = mc74xx_masks(mc74xx_model_of(field(cellular_info.model_name)), selection);
  char cmd[96];
  const int n =
      std::snprintf(cmd, sizeof cmd, "AT!BAND=13,\"user_defined\",%" PRIx64 ",%" PRIx64 "\r", m.gw, m.lte);
  plugin::at::ask_raw(p, cmd,
                      n < 0 ? 0 : (n >= static_cast<int>(sizeof cmd) ? static_cast<int>(sizeof cmd) - 1 : n),
                      kBandWait);
  return 0;
}

PLUGIN_API int set_prefer_mode_ui_show(cellular_info_t *record) {
  show_prefer_modes(record, {0, 1, 3});
  return 0;
}

}  // extern "C"
