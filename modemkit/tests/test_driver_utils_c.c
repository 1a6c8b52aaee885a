/* A host written in C fills a usb_device record through the public discovery header. */
#include "modemkit/driver.h"

int c_usb_location(const char *name, int *bus, int *port, int *level);

int c_usb_location(const char *name, int *bus, int *port, int *level) {
  usb_device device = {0};
  int r = parse_usb_location(name, &device);
  *bus = device.bus;
  *port = device.port;
  *level = device.level;
  return r;
}
