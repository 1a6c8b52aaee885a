/* The host library's header as a C host sees it: the same function types the C++ side declares. */
#include "wwanhost.h"

#include <stddef.h>

struct frame_c_host {
  int (*pdp)(usb_device *, int, long, long, long, long, long, long);
  int (*ui)(cellular_info_t *);
  int (*index)(int);
};

/* Three host functions taken through the C declarations, for the C++ test to compare. */
void frame_c_host_functions(struct frame_c_host *out) {
  out->pdp = set_pdp_and_auth;
  out->ui = set_prefer_mode_ui_show;
  out->index = get_apn_profile_index;
}

size_t frame_c_dev_ops_size(void) { return sizeof(dev_ops_t); }
size_t frame_c_usb_device_size(void) { return sizeof(usb_device); }
