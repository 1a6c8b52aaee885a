// The AT exchange of the plug-ins; see at.h.
#include "at.h"

#include <string.h>

namespace plugin::at {

port port_of(const usb_device *device) {
  port p;
  if (device == nullptr || device->dev_ops == nullptr || device->dev_ops->dev_node == nullptr) return p;
  const dev_node_t *n = device->dev_ops->dev_node;
  // path is zeroed and one byte longer than at_port, so a name filling the whole field still ends
  // in a terminator.
  memcpy(p.path, n->at_port, strnlen(n->at_port, sizeof n->at_port));
  return p;
}

// A capacity of 0 becomes 1, so send_raw has a last byte to terminate.
answer::answer(size_t capacity)
    : buf_(new char[capacity > 0 ? capacity : 1]()), capacity_(capacity > 0 ? capacity : 1) {}

std::string_view answer::text() const { return {buf_.get(), strnlen(buf_.get(), capacity_)}; }

int send_raw(const char *port, const char *cmd, int len, answer &a, int wait) {
  const int r = ATcmd(port, cmd, len, a.data(), a.size(), wait, 0);
  // Set after the exchange, so the buffer ends in a terminator whatever was written to it.
  a.data()[a.size() - 1] = '\0';
  return r;
}

answer ask_raw(const port &p, const char *cmd, int len, int wait, size_t capacity) {
  answer a(capacity);
  send_raw(p.path, cmd, len, a, wait);
  return a;
}

}  // namespace plugin::at
