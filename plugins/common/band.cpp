#include "band.h"

#include <syslog.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modemkit/atcmd.h"
#include "modemkit/bandinfo.h"
#include "modemkit/groups.h"
#include "wwanhost.h"

// The host's 3G scan selection. A host that does not provide it must not make the preferred-mode
// operation fail to load or crash: the call is then left out and said so.
extern "C" int set_3g_network_scan_select(usb_device *device) __attribute__((weak));

namespace plugin::band {

void read_group(cellular_info_t &record, int group) {
  get_modem_init_para(MODEM_PARA_STORE, MODEMKIT_GROUP_READ, &record, group);
}

void open_prefer_mode_log() {
  // openlog keeps the pointer: the identity must outlive the call, and the plug-in too, since the host
  // may unload the plug-in while the identity is still the process's. So it lives on the heap, made once
  // per load of the plug-in.
  static char *ident = nullptr;
  constexpr size_t kSize = 48;
  if (ident == nullptr) ident = static_cast<char *>(std::calloc(kSize, 1));
  if (ident == nullptr) return;
  std::snprintf(ident, kSize, "O3G/apl_set_prefer_mode_%d", 0);
  openlog(ident, 0, LOG_USER);
}

// Starting from the plug-in's record (not from zero) keeps what the groups read here do not carry, such
// as the selection switches the start-up read (group 6), and what a key missing from the store would
// otherwise leave undefined.
std::unique_ptr<cellular_info_t> working_copy() { return std::make_unique<cellular_info_t>(cellular_info); }

void call_scan_select(usb_device *device) {
  if (&set_3g_network_scan_select == nullptr) {
    log("apl_set_prefer_mode: the host provides no set_3g_network_scan_select");
    return;
  }
  set_3g_network_scan_select(device);
}

// ---- band selection ------------------------------------------------------------------------------------
void read_lte_selections(cellular_info_t &record) { read_group(record, kGroupLteSelections); }

void log_unsupported_status(int tag, uint32_t status) {
  log("(%s)(%d) unsupport dualsim_card_status %d error!!", "set_band_mode", tag, static_cast<int>(status));
}

// ---- preferred network mode ----------------------------------------------------------------------------
void show_prefer_modes(cellular_info_t *record, std::initializer_list<int> entries) {
  if (record == nullptr) return;
  for (int e : entries)
    if (e >= 0 && e < 5) record->prefer_mode_show[e] = 1;
}

}  // namespace plugin::band
