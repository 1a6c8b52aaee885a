// The plug-in's objects and its entry point: the descriptor the host links into its device record and
// the operations table it drives the modem through.
#include <cstdio>

#include "kvstore.h"
#include "plugin.h"

// The NMEA reader of the cellular library runs from slot 10. A library without it leaves the slot null
// rather than making the plug-in unloadable.
extern "C" void *nmea_read(void *device) __attribute__((weak));

extern "C" {

PLUGIN_API cell_ops_t cell_ops;
PLUGIN_API dev_ops_t dev_ops;
PLUGIN_API dev_node_t dev_node;
PLUGIN_API cellular_info_t cellular_info;
PLUGIN_API int32_t index_3G;

}  // extern "C"

namespace {

// Key the host watches; written 0 once the plug-in is linked into a device record.
constexpr unsigned kKeyPluginInit = 0x001E2717;

template <typename F>
cell_op_fn as_slot(F *fn) {
  return reinterpret_cast<cell_op_fn>(fn);
}

}  // namespace

namespace plugin {

int dev_attr_rows() {
  int n = 0;
  while (dev_attr[n].interface != 0 || dev_attr[n].driver_type != 0 || dev_attr[n].role != 0) ++n;
  return n;
}

}  // namespace plugin

extern "C" {

PLUGIN_API int init_cellular_ops(cell_ops_t *table, usb_device * /*device*/) {
  if (plugin::kFamily.announces) plugin::print("Into %s\n", "init_cellular_ops");
  if (table == nullptr) return -1;
  table->slot[CELL_OP_LOAD_DEVICE_DRIVER] = as_slot(&load_device_driver);
  table->slot[CELL_OP_INIT_MODEM_START] = as_slot(&init_modem_start);
  table->slot[CELL_OP_INIT_GNSS_START] = as_slot(&init_gnss_start);
  table->slot[CELL_OP_INIT_SIM_SWITCH] = as_slot(&init_sim_switch);
  table->slot[CELL_OP_INIT_APN_PROFILE_ACTION] = as_slot(&init_apn_profile_action);
  table->slot[CELL_OP_INIT_PDN_ACTION] = as_slot(&init_pdn_action);
  table->slot[CELL_OP_INIT_SIM_CHECKING] = as_slot(&init_sim_checking);
  table->slot[CELL_OP_REMOVE_DEVICE_DRIVER] = as_slot(&remove_device_driver);
  table->slot[CELL_OP_NMEA_READ] = as_slot(&nmea_read);
  table->slot[CELL_OP_GET_SER_INFO] = as_slot(&get_ser_info);
  table->slot[CELL_OP_APL_SET_PREFER_MODE] = as_slot(&apl_set_prefer_mode);
  // The value carries no meaning for the host.
  return -1;
}

PLUGIN_API int module_init(usb_device *device) {
  if (device != nullptr) device->dev_ops = &dev_ops;
  dev_ops.flag = 1;
  dev_ops.cell_ops = &cell_ops;
  dev_ops.dev_node = &dev_node;
  dev_ops.dev_attr = dev_attr;
  init_cellular_ops(&cell_ops, device);

  const int h = open_csman(nullptr, 0);
  if (h < 0) {
    plugin::log("Open csman fail!");
    return -1;
  }
  write_csman_int(h, kKeyPluginInit, 0);
  close_csman(h);
  return 1;
}

}  // extern "C"
