// Quectel EC2x / SIMCom SIM8200: band masks by module variant and the Qualcomm network preference.
#include "ec2x_parse.h"
#include "quectel.h"

using namespace plugin::band;

namespace {

// The query is sent as 18 bytes: its text, then NUL bytes up to that length.
constexpr char kBandQuery[18] = "AT+QCFG=\"band\"\r";

}  // namespace

const plugin::quectel::prefer_table plugin::quectel::kPrefer = {
    BAND_CMD("AT$QCNSP=9\r"), BAND_CMD("AT$QCNSP=2\r"), BAND_CMD("AT$QCNSP=6\r"), false};

extern "C" {

// The model comes from the record the host gives; the capability goes into the plug-in's own record.
PLUGIN_API void GetBandCapabilityToOperator(cellular_info_t *record, usb_device * /*device*/) {
  const std::string_view model = record != nullptr ? field(record->model_name) : std::string_view{};
  apply_capability(ec2x_capability(model), cellular_info);
}

PLUGIN_API int set_band_mode(usb_device *device) {
  using plugin::log;
  const plugin::at::port p = plugin::at::port_of(device);
  const cellular_band_select_t *selection = plugin::quectel::band_selection(cellular_info, __LINE__);
  if (selection == nullptr) return -1;
  if (device == nullptr || device->idVendor != plugin::kFamily.vendor ||
      device->idProduct != plugin::kFamily.product) {
    log("Not support Band Selection!!!\n");
    return 0;
  }

  const current_masks now = parse_quectel_band(plugin::at::ask(p, kBandQuery, 2).text());
  const ec2x_variant *variant = ec2x_variant_of(field(cellular_info.hw_version));
  if (variant == nullptr) {
    log("Not support Band Selection yet!!!\n");
    return 0;
  }
  log("%s\n", variant->log_line);
  const quectel_masks want = ec2x_masks(*variant, *selection);
  if (want.gw == now.gw && want.lte == now.lte) {
    log("No change band!!!\n");
    return 0;
  }
  char sent[96];
  plugin::quectel::send_band(p, want, sent, sizeof sent);
  log("set_band_cmd_final = %s \n", sent);
  log("EC25 set band success!!!\n");
  return 0;
}

PLUGIN_API int set_prefer_mode_ui_show(cellular_info_t *record) {
  show_prefer_modes(record, {0, 1, 2, 3, 4});
  return 0;
}

}  // extern "C"
