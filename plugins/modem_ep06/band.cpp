// Quectel EP06: band masks of the EP06-E and the Quectel scan mode.
#include "ep06_parse.h"
#include "quectel.h"

using namespace plugin::band;

namespace {

bool is_ep06_e(const cellular_info_t &record) {
  return field(record.model_name) == "EP06" && field(record.hw_version) == "E";
}

}  // namespace

const plugin::quectel::prefer_table plugin::quectel::kPrefer = {BAND_CMD("AT+QCFG=\"nwscanmode\",0\r"),
                                                                BAND_CMD("AT+QCFG=\"nwscanmode\",2\r"),
                                                                BAND_CMD("AT+QCFG=\"nwscanmode\",3\r"), true};

extern "C" {

PLUGIN_API void GetBandCapabilityToOperator(usb_device * /*device*/) {
  apply_capability(ep06_capability(field(cellular_info.model_name), field(cellular_info.hw_version)),
                   cellular_info);
}

PLUGIN_API int set_band_mode(usb_device *device) {
  const plugin::at::port p = plugin::at::port_of(device);
  const cellular_band_select_t *selection = plugin::quectel::band_selection(cellular_info, __LINE__);
  if (selection == nullptr) return -1;
  // Only the EP06-E has band selection; other modules are left as they are, without a word.
  if (device == nullptr || device->idVendor != plugin::kFamily.vendor ||
      device->idProduct != plugin::kFamily.product || !is_ep06_e(cellular_info))
    return 0;
  // The module's current setting is not asked for first.
  plugin::quectel::send_band(p, ep06_masks(*selection), nullptr, 0);
  plugin::log("%s set band success!!!\n", cellular_info.model_name);
  return 0;
}

PLUGIN_API int set_prefer_mode_ui_show(cellular_info_t *record) {
  if (record != nullptr && field(record->hw_version) == "E") show_prefer_modes(record, {0, 1, 3});
  return 0;
}

}  // extern "C"
