/*
 * USB modem discovery and driver management, and the small process utilities the library and the
 * plug-ins share.
 *
 * Discovery reads sysfs ("/sys/bus/usb/devices", "/sys/bus/usb/drivers"): the modem's identity and bus
 * position go into the host's usb_device record, the nodes the kernel drivers created for the interface
 * rows of the plug-in (dev_attr) go into the plug-in's dev_node, and the result is published in the
 * configuration store. Drivers are named by number (the driver types below).
 *
 * Compiles as C11 and as C++20.
 */
#ifndef MODEMKIT_DRIVER_H
#define MODEMKIT_DRIVER_H

#include "modemkit/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Driver types a plug-in names in its dev_attr rows. */
enum modemkit_driver_type {
  DRIVER_USBSERIAL = 1,
  DRIVER_OPTION = 2,
  DRIVER_MASS_STORAGE = 3,
  DRIVER_QMI_WWAN = 4,
  DRIVER_CDC_ETHER = 5,
  DRIVER_CDC_NCM = 6,
  DRIVER_CDC_ACM = 7,
  DRIVER_HW_CDC_NCM = 8,
  DRIVER_RNDIS_HOST = 9,
  DRIVER_GOBINET = 10,
  DRIVER_SIERRA_NET = 11,
  DRIVER_CDC_MBIM = 12,
  DRIVER_GOBISERIAL = 13,
  DRIVER_QMI_WWAN_SIMCOM = 15,
  DRIVER_QCSERIAL = 16
};

/* Roles of a dev_attr row: which dev_node field receives the node found on that interface. */
enum modemkit_node_role {
  NODE_ROLE_AUX = 2,  /* aux_port, "/dev/ttyUSBn" */
  NODE_ROLE_AT = 3,   /* at_port, "/dev/ttyUSBn" */
  NODE_ROLE_NDIS = 5, /* ndis_ifname and ctrl_node, bare names */
  NODE_ROLE_GNSS = 10 /* gnss_port, "/dev/ttyUSBn" */
};

/* Reads one identity attribute of sysfs device `name` into `device`. 1, or -1 on a bad argument or an
 * unreadable file (the field keeps its old value). */
MODEMKIT_API int get_file_info(const char *name, const char *attribute, usb_device *device);
/* Fills bus, port (counted from 0) and level from a sysfs name such as "1-1.2". Returns 1. */
MODEMKIT_API int parse_usb_location(const char *name, usb_device *device);

/* Load / unload the kernel drivers of a driver type. Result of the last command run; 0 when the type is
 * not supported (and, for unload, when the driver still serves an interface). */
MODEMKIT_API int load_driver(int type);
MODEMKIT_API int unload_driver(int type);
/* 0 exactly when the driver directory lists a bound interface; -1 when `length` exceeds 100. */
MODEMKIT_API int check_driver_use(const char *path, int length);

/* First entry of `dir` whose name begins with the first `n` characters of `prefix`, copied into `dst`.
 * 1 found, 0 not found or too long for `size`, -1 directory unreadable. */
MODEMKIT_API int search_node_name(const char *dir, const char *prefix, int n, char *dst, int size);
/* Finds the node of one interface row and stores it in device->dev_ops->dev_node. Returns 1. */
MODEMKIT_API int detect_intf_dev(usb_device *device, const dev_attr_t *entry);
/* detect_intf_dev for the first `count` rows of the plug-in's dev_attr, in order. Returns 1. */
MODEMKIT_API int detect_cellular_device_node(usb_device *device, int count);
/* Publishes the modem's location and nodes in the configuration store. 0, or -1 when the store cannot be
 * opened. */
MODEMKIT_API int write_usblist_para(usb_device *device);
/* Called by the plug-ins after loading (step 1) and after unloading (step 3); nothing to do. Returns 0. */
MODEMKIT_API int sync_with_system(int step, int flag, usb_device *device);

/* Stops the modem's stuck detector, drops its drivers, for index 0 cycles the modem's power and the USB
 * host controller, and clears the published connection state. Returns 0. */
MODEMKIT_API int module_power_cycle(int index);

/* Formats a command line (at most 255 characters) and runs it with the shell. Its exit status, or -1 when
 * the line is too long or the shell cannot run. */
MODEMKIT_API int exec_cmd(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* 1 when `path` is a readable directory, else -1. */
MODEMKIT_API int check_dir(const char *path);
/* The first decimal number in the file, 0 when the file cannot be opened. */
MODEMKIT_API int get_pid_from_file(const char *path);
/* Whole seconds since boot from "/proc/uptime", 0 when unreadable. */
MODEMKIT_API long get_uptime_(void);

#ifdef __cplusplus
}
#endif

#endif
