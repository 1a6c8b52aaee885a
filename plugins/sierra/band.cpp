// The Sierra RAT selection of the preferred network mode and the band capability step, for the family's
// exported operations.
#include <unistd.h>

#include "sierra.h"

namespace plugin::sierra {

using namespace plugin::band;

namespace {

int prefer_mode(usb_device *device, int flag, int wait, const prefer_table &family) {
  if (family.opens_syslog) open_prefer_mode_log();
  const int w = effective_wait(wait);
  auto temp = working_copy();
  cellular_info_t &t = *temp;
  read_group(t, kGroupPreferModes);
  const at::port p = at::port_of(device);

  // The card status is compared as the signed value the web interface stores.
  const int32_t status = static_cast<int32_t>(t.dualsim_card_status);
  uint32_t mode = 0;
  bool scan = false;
  if (t.dualsim_enable == 0 || status > 2) {
    at::ask(p, "AT!SELRAT=0\r", w);
  } else {
    const cellular_band_select_t &b = status == 2 ? t.band_select_simB : t.band_select_simA;
    mode = b.prefer_mode;
    scan = b.enable == 1 && flag == 1;
    if (mode < 6) {
      const fixed_cmd(&steps)[2] = family.steps[mode];
      for (size_t i = 0; i < 2 && steps[i].text != nullptr; ++i) {
        if (i > 0) sleep(2);
        at::ask_raw(p, steps[i].text, steps[i].len, w);
      }
    }
  }

  if (scan) {
    if (family.calls_scan_select) call_scan_select(device);
    log("Set 3G mode ok");
  } else {
    log("Set prefer mode =%d ok", static_cast<int>(mode));
  }
  return 0;
}

}  // namespace

}  // namespace plugin::sierra

extern "C" {

PLUGIN_API void GetBandCapabilityToOperator(usb_device *device) {
  const uint16_t vid = device != nullptr ? device->idVendor : 0;
  const uint16_t pid = device != nullptr ? device->idProduct : 0;
  plugin::band::apply_capability(plugin::sierra::kTable.capability(vid, pid, cellular_info), cellular_info);
}

// Argument a is the host's 3G scan request (1 = asked), b the AT wait.
PLUGIN_API int apl_set_prefer_mode(usb_device *device, int a, int b) {
  return plugin::sierra::prefer_mode(device, a, b, plugin::sierra::kTable.prefer);
}

}  // extern "C"

// The start-up's band capability step.
void plugin::startup_band_capability(usb_device *device) { GetBandCapabilityToOperator(device); }
