/* A host written in C uses the AT channel header: an init list, the send port, the stop flag. */
#include <stddef.h>

#include "modemkit/atcmd.h"

int c_first_port_and_list(usb_device *device, char *buf, int size, int *items_left);

static int c_check(const char *response) { return check_ok(response); }

int c_first_port_and_list(usb_device *device, char *buf, int size, int *items_left) {
  at_init_item items[2] = {{"ATE1\r", 1, c_check}, {"AT+CMEE=2\r", 1, NULL}};
  at_request req = {NULL, 0, items[0].cmd, 5, 0};
  (void)req;
  thread_stop = 0;
  /* Every item is done already: nothing is sent, nothing is left. */
  *items_left = exe_ATcmd(items, "/dev/null", 2);
  return get_at_port(device, buf, size);
}
