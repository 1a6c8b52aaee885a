/*
 * The records the host, modemkit and a modem plug-in hand to each other.
 * Compiles as C11 and as C++20; the layouts are fixed because the host is built separately.
 */
#ifndef MODEMKIT_RECORDS_H
#define MODEMKIT_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MODEMKIT_API __attribute__((visibility("default")))
#else
#define MODEMKIT_API
#endif

#define CELL_OPS_SLOTS 27

/* Any operation slot; the host casts a slot to the type its number says (see below). */
typedef void (*cell_op_fn)(void);

/* The 27-slot operations table. A null slot is an operation the plug-in does not provide. */
typedef struct cell_ops_table {
  cell_op_fn slot[CELL_OPS_SLOTS];
} cell_ops_t;

/* Device nodes found for one modem; filled while its drivers load. */
typedef struct dev_node_s {
  uint32_t unused0;
  char aux_port[32];
  char at_port[32];
  char at_port2[32];
  char ndis_ifname[128];
  char ctrl_node[32];
  char ctrl_node2[32];
  char ctrl_node3[32];
  char unused1[64];
  char gnss_port[64];
} dev_node_t;

/* One interface row of a plug-in: which driver binds interface `interface` and which node it gives. */
typedef struct dev_attr_s {
  int32_t interface;
  int32_t driver_type; /* 2 = serial driver "option", 4 = QMI network driver "qmi_wwan" */
  int32_t role;        /* 2 aux_port, 3 at_port, 5 ndis_ifname + ctrl_node, 10 gnss_port, 0 none */
} dev_attr_t;

/* The plug-in descriptor handed to the host. */
typedef struct dev_ops_s {
  uint32_t flag;
  void *reserved;
  cell_ops_t *cell_ops;
  dev_node_t *dev_node;
  const dev_attr_t *dev_attr;
} dev_ops_t;

/* The host's record of one USB modem. */
typedef struct usb_device {
  char name[32]; /* sysfs name, the bus and port path such as 1-1.2 */
  uint16_t idVendor;
  uint16_t idProduct;
  uint16_t bcdDevice;
  int32_t bConfigurationValue;
  int32_t bus;
  int32_t level;
  int32_t port;
  int32_t devnum;
  int16_t bNumConfigurations;
  int16_t bNumInterfaces;
  uint16_t bDeviceClass;
  int16_t speed;
  dev_ops_t *dev_ops;
} usb_device;

/* Slot numbers of the operations the plug-ins fill. */
enum cell_ops_slot {
  CELL_OP_LOAD_DEVICE_DRIVER = 0,
  CELL_OP_INIT_MODEM_START = 1,
  CELL_OP_INIT_GNSS_START = 2,
  CELL_OP_INIT_SIM_SWITCH = 3,
  CELL_OP_INIT_APN_PROFILE_ACTION = 4,
  CELL_OP_INIT_PDN_ACTION = 5,
  CELL_OP_INIT_SIM_CHECKING = 6,
  CELL_OP_REMOVE_DEVICE_DRIVER = 7,
  CELL_OP_NMEA_READ = 10,
  CELL_OP_GET_SER_INFO = 18,
  CELL_OP_APL_SET_PREFER_MODE = 24
};

#ifdef __cplusplus
}
#endif

#endif
