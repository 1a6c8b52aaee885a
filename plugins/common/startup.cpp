// Lifecycle operations of a plug-in: drivers and ports, the start-up sequence, the APN and PDN hand-over
// to the host and the carrier configuration clean-up. The GNSS command sets are the vendor modules'.
#include "startup.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "band.h"
#include "modemkit/bandinfo.h"
#include "modemkit/bandtable.h"
#include "modemkit/driver.h"
#include "modemkit/groups.h"
#include "wwanhost.h"

namespace plugin {
namespace {

// Store groups the sequences move (see the record groups of the cellular library).
constexpr int kGroupStartup = 6;
// dualsim_card_status and the APN modes of both SIMs, exactly what the APN action decides on.
constexpr int kGroupApnMode = 21;
constexpr uint32_t kApnModeProfileList = 2;

constexpr int kApnWait = 3;

// openlog keeps a pointer to its identity, which lives in this plug-in: once one of our identities is in
// use, unloading the plug-in drops it again so that the process's next syslog line does not read it.
bool g_syslog_ident_set = false;

// `ident` must outlive the plug-in's use of syslog (static storage).
void open_syslog_as(const char *ident) {
  openlog(ident, 0, LOG_USER);
  g_syslog_ident_set = true;
}

__attribute__((destructor)) void drop_syslog_ident() {
  if (g_syslog_ident_set) closelog();
}

const dev_node_t *node_of(const usb_device *device) {
  if (device == nullptr || device->dev_ops == nullptr) return nullptr;
  return device->dev_ops->dev_node;
}

// A device node the shell may be given as a redirection target: an absolute path of plain characters.
bool safe_node_path(std::string_view s) {
  if (s.size() < 2 || s.size() > 63 || s.front() != '/') return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return s.find("..") == std::string_view::npos;
}

}  // namespace

void gnss_port_request(const usb_device *device, bool start) {
  const dev_node_t *n = node_of(device);
  const std::string_view port =
      n ? std::string_view(n->gnss_port, strnlen(n->gnss_port, sizeof n->gnss_port)) : std::string_view("");
  if (!safe_node_path(port)) {
    log("GNSS port \"%.*s\" is not a device path, %s request not written", static_cast<int>(port.size()),
        port.data(), start ? "start" : "stop");
    return;
  }
  const int len = static_cast<int>(port.size());
  if (start) {
    PLUGIN_EXEC("echo \\$GPS_START > %.*s", len, port.data());
  } else {
    PLUGIN_EXEC("echo \\$GPS_STOP > %.*s", len, port.data());
  }
}

int disable_auto_apn(usb_device *device) {
  const at::port port = at::port_of(device);
  const usb_id &only = kStartup.carrier_cleanup_module;
  if (device == nullptr || device->idVendor != only.vendor || device->idProduct != only.product) return 0;

  mbn_flags flags;
  at::answer list(kStartupAnswerSize);
  if (at::send(port.path, "AT+QMBNCFG=\"List\"\r", list, kApnWait) > 0) flags = parse_mbn_list(list.text());
  if (flags.selected && flags.activated) {
    send_literal(port, "AT+QMBNCFG=\"AutoSel\",1\r", kApnWait);
  } else {
    send_literal(port, "AT+QMBNCFG=\"AutoSel\",0\r", kApnWait);
    send_literal(port, "AT+QMBNCFG=\"Deactivate\",0\r", kApnWait);
  }

  // The whole list is taken before the first delete.
  const std::vector<int> contexts = parse_cgdcont_contexts(
      at::ask_raw(port, "AT+CGDCONT?\r", sizeof "AT+CGDCONT?\r", kApnWait, kStartupAnswerSize).text());
  for (int cid : contexts) {
    if (cid <= 2) continue;
    char cmd[32];
    const int n = std::snprintf(cmd, sizeof cmd, "AT+CGDCONT=%d\r", cid);
    at::ask_raw(port, cmd, n, kApnWait, kStartupAnswerSize);
  }
  return 0;
}

}  // namespace plugin

extern "C" {

PLUGIN_API int load_device_driver(usb_device *device) {
  const int rows = plugin::dev_attr_rows();
  if (plugin::kFamily.announces) plugin::print("Into %s total num is [%d]\n", "load_device_driver", rows + 1);
  for (int i = 0; i < rows; ++i) load_driver(dev_attr[i].driver_type);
  if (device != nullptr && device->dev_ops != nullptr) {
    detect_cellular_device_node(device, rows);
    sync_with_system(1, 1, device);
    write_usblist_para(device);
  } else {
    plugin::log("load_device_driver: no device record linked to this plug-in, ports not detected");
  }
  if (plugin::kStartup.sleeps_after_load) sleep(3);
  return 1;
}

PLUGIN_API int remove_device_driver(usb_device *device) {
  if (plugin::kFamily.announces) plugin::print("Into %s\n", "remove_device_driver");
  const int rows = plugin::dev_attr_rows();
  for (int i = 0; i < rows; ++i) unload_driver(dev_attr[i].driver_type);
  sync_with_system(3, 1, device);
  return 1;
}

PLUGIN_API int init_modem_start(usb_device *device) {
  // openlog keeps the pointer: the identity must outlive the call.
  static char ident[48];
  std::snprintf(ident, sizeof ident, "O3G/init_modem_start_%d", 0);
  plugin::open_syslog_as(ident);

  get_modem_init_para(MODEM_PARA_STORE, MODEMKIT_GROUP_READ, &cellular_info, plugin::kGroupStartup);
  const uint32_t sim_status = cellular_info.sim_status;
  if (plugin::kStartup.logs_sim_status)
    plugin::log("init_modem_start sim status=%d\n", static_cast<int>(sim_status));

  get_modem_info(device);
  // The family's own preferred-mode choices, or the host's where the family has none.
  set_prefer_mode_ui_show(&cellular_info);
  set_band_table(&cellular_info);
  plugin::startup_band_capability(device);
  if (plugin::kStartup.full_band_setup) {
    set_band_mode(device);
    set_temperatue_restrict_with_module(device);
    write_CSID_to_remove_USSD_page(&cellular_info, device);
  }
  if (sim_status == 1) cellular_info.modem_ready = 1;
  get_modem_init_para(MODEM_PARA_STORE, MODEMKIT_GROUP_WRITE, &cellular_info, plugin::kGroupStartup);
  return 1;
}

PLUGIN_API int init_gnss_start(usb_device * /*ignored*/) { return 1; }

PLUGIN_API int init_apn_profile_action(void) {
  if (plugin::kStartup.apn_syslog) {
    static char ident[48];
    std::snprintf(ident, sizeof ident, "O3G/init_apn_profile_action_%d", 0);
    plugin::open_syslog_as(ident);
  }
  get_modem_init_para(MODEM_PARA_STORE, MODEMKIT_GROUP_READ, &cellular_info, plugin::kGroupApnMode);
  uint32_t mode = 0;
  switch (cellular_info.dualsim_card_status) {
    case 1:
      mode = cellular_info.sim_profile_simA.apn_mode;
      break;
    case 2:
      mode = cellular_info.sim_profile_simB.apn_mode;
      break;
    default:
      plugin::log("init_apn_profile_action [%d]!!\n", 0);
      return 0;
  }
  plugin::log("init_apn_profile_action [%d]!!\n", static_cast<int>(mode));
  if (mode == plugin::kApnModeProfileList) get_apn_profile_index(0);
  return 0;
}

PLUGIN_API int init_pdn_action(usb_device *device, int /*ignored*/, long v1, long v2, long v3, long v4,
                               long v5, long v6) {
  set_pdp_and_auth(device, 1, v1, v2, v3, v4, v5, v6);
  return 1;
}

}  // extern "C"
