// The AT exchange of the plug-ins: the device's AT port and one answer buffer per command, over the
// cellular library's channel (ATcmd, mode 0: the first answer found). Every concern module sends its
// commands through it.
#pragma once

#include <stddef.h>

#include <memory>
#include <string_view>

#include "modemkit/atcmd.h"
#include "modemkit/records.h"

namespace plugin::at {

// The device's AT port (usb_device -> dev_ops -> dev_node -> at_port), copied so that an operation is not
// affected by a concurrent re-detection, and terminated; "" when the device has no node.
struct port {
  char path[sizeof(dev_node_t::at_port) + 1] = {};
  bool empty() const { return path[0] == '\0'; }
};
port port_of(const usb_device *device);

// One answer of the channel, `capacity` bytes and zeroed, viewed up to its terminator.
class answer {
 public:
  explicit answer(size_t capacity = ATCMD_CALLER_BUF);
  char *data() { return buf_.get(); }
  int size() const { return static_cast<int>(capacity_); }
  std::string_view text() const;
  bool empty() const { return text().empty(); }

 private:
  std::unique_ptr<char[]> buf_;
  size_t capacity_;
};

// Sends `len` bytes of `cmd` on `port` into `a` (its last byte always stays a terminator); the channel's
// result (-1 when nothing could be sent).
int send_raw(const char *port, const char *cmd, int len, answer &a, int wait);
// A literal with its NUL byte counted, as the plug-ins send their fixed commands.
template <size_t N>
int send(const char *port, const char (&cmd)[N], answer &a, int wait) {
  return send_raw(port, cmd, static_cast<int>(N), a, wait);
}

// The answer alone, for the commands whose result code nobody looks at.
answer ask_raw(const port &p, const char *cmd, int len, int wait, size_t capacity = ATCMD_CALLER_BUF);
template <size_t N>
answer ask(const port &p, const char (&cmd)[N], int wait) {
  return ask_raw(p, cmd, static_cast<int>(N), wait);
}

}  // namespace plugin::at
