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

namespace {

constexpr int kGroupPreferModes = 12;    // dual-SIM switch, SIM in use, both preferred modes
constexpr int kGroupNetworkSelect = 17;  // networks_select_table
constexpr int kGroupLteSelections = 24;  // LTE band selections of both SIMs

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

// The record the preferred-mode decision is made on: the plug-in's own record, refreshed group by group
// from the store. Starting from the plug-in's record (not from zero) keeps what the groups read here do
// not carry, such as the selection switches the start-up read (group 6), and what a key missing from the
// store would otherwise leave undefined.
std::unique_ptr<cellular_info_t> working_copy() { return std::make_unique<cellular_info_t>(cellular_info); }

void call_scan_select(usb_device *device) {
  if (&set_3g_network_scan_select == nullptr) {
    log("apl_set_prefer_mode: the host provides no set_3g_network_scan_select");
    return;
  }
  set_3g_network_scan_select(device);
}

}  // namespace

// ---- AT exchange ---------------------------------------------------------------------------------------
port at_port_of(const usb_device *device) {
  port p;
  if (device == nullptr || device->dev_ops == nullptr || device->dev_ops->dev_node == nullptr) return p;
  const dev_node_t *n = device->dev_ops->dev_node;
  std::memcpy(p.path, n->at_port, strnlen(n->at_port, sizeof n->at_port));
  return p;
}

answer::answer() : buf_(new char[ATCMD_CALLER_BUF]()) {}

std::string_view answer::text() const { return {buf_.get(), strnlen(buf_.get(), ATCMD_CALLER_BUF)}; }

answer send_raw(const port &p, const char *cmd, int len, int wait) {
  answer a;
  ATcmd(p.path, cmd, len, a.buf_.get(), ATCMD_CALLER_BUF, wait, 0);
  a.buf_[ATCMD_CALLER_BUF - 1] = '\0';
  return a;
}

// ---- band selection ------------------------------------------------------------------------------------
void read_lte_selections(cellular_info_t &record) { read_group(record, kGroupLteSelections); }

void log_unsupported_status(int tag, uint32_t status) {
  log("(%s)(%d) unsupport dualsim_card_status %d error!!", "set_band_mode", tag, static_cast<int>(status));
}

const cellular_band_select_t *quectel_selection(cellular_info_t &record, int tag) {
  read_lte_selections(record);
  const std::optional<sim> which = selection_for(record.dualsim_enable, record.dualsim_card_status);
  if (!which) {
    log_unsupported_status(tag, record.dualsim_card_status);
    return nullptr;
  }
  return &block_of(record, *which);
}

void send_quectel_band(const port &p, const quectel_masks &m, char *sent, size_t sent_size) {
  char cmd[96];
  const int n = std::snprintf(cmd, sizeof cmd, "AT+QCFG=\"band\",%" PRIx64 ",%" PRIx64 ",%" PRIx64 "\r", m.gw,
                              m.lte, m.third);
  const int len = n < 0 ? 0 : (n >= static_cast<int>(sizeof cmd) ? static_cast<int>(sizeof cmd) - 1 : n);
  send_raw(p, cmd, len, 2);
  if (sent != nullptr && sent_size > 0) std::snprintf(sent, sent_size, "%s", cmd);
}

// ---- preferred network mode ----------------------------------------------------------------------------
int quectel_prefer_mode(usb_device *device, int wait, const quectel_prefer &family) {
  open_prefer_mode_log();
  auto temp = working_copy();
  cellular_info_t &t = *temp;
  read_group(t, kGroupPreferModes);
  const port p = at_port_of(device);
  const uint32_t dual = t.dualsim_enable;
  read_group(t, kGroupLteSelections);
  set_band_mode(device);

  // Mode M, selection mode T and the scan flag S, in the order the settings are consulted.
  uint32_t mode = 0;
  int32_t selection = 0;
  bool scan = false;
  bool consult_table = false;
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
    if (n.sle_mode == 0 && n.sle_mode_simA == 1) {
      scan = true;
    } else {
      selection = n.sle_mode;
      final_step = true;
    }
  }
  if (final_step) {
    if (selection == 0) {
      send(p, "AT+COPS=0,0\r", wait);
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
  if (cmd != nullptr && cmd->text != nullptr) send_raw(p, cmd->text, cmd->len, wait);

  if (scan) {
    if (family.announces_scan_select) log("set_3g_network_scan_select come in!!!!!!!");
    call_scan_select(device);
    log("Set 3G mode ok");
  } else {
    log("Set prefer mode =%d ok", static_cast<int>(mode));
  }
  return 0;
}

int sierra_prefer_mode(usb_device *device, int flag, int wait, const sierra_prefer &family) {
  if (family.opens_syslog) open_prefer_mode_log();
  const int w = (wait >= 1 && wait <= kSierraLongestWait) ? wait : kSierraDefaultWait;
  auto temp = working_copy();
  cellular_info_t &t = *temp;
  read_group(t, kGroupPreferModes);
  const port p = at_port_of(device);

  // The card status is compared as the signed value the web interface stores.
  const int32_t status = static_cast<int32_t>(t.dualsim_card_status);
  uint32_t mode = 0;
  bool scan = false;
  if (t.dualsim_enable == 0 || status > 2) {
    send(p, "AT!SELRAT=0\r", w);
  } else {
    const cellular_band_select_t &b = status == 2 ? t.band_select_simB : t.band_select_simA;
    mode = b.prefer_mode;
    scan = b.enable == 1 && flag == 1;
    if (mode < 6) {
      const fixed_cmd(&steps)[2] = family.steps[mode];
      for (size_t i = 0; i < 2 && steps[i].text != nullptr; ++i) {
        if (i > 0) sleep(2);
        send_raw(p, steps[i].text, steps[i].len, w);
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

void show_prefer_modes(cellular_info_t *record, std::initializer_list<int> entries) {
  if (record == nullptr) return;
  for (int e : entries)
    if (e >= 0 && e < 5) record->prefer_mode_show[e] = 1;
}

}  // namespace plugin::band
