// The device-handler command FIFO, whatever other processes write into it: the handler reads at most
// its buffer per call, keeps at most one pending text, and hands the host functions and the plug-in
// operations only numbers and bounded, terminated texts. The host functions here stand in for the
// host library's and check what they are given. The pipe's path is fixed under /tmp: the process gets
// a /tmp of its own first.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../fuzz/private_tmp.h"
#include "modemkit/atcmd.h"
#include "modemkit/cellular_info.h"
#include "modemkit/devfifo.h"

namespace {

int holder = -1;
usb_device device{};
dev_ops_t dev_ops{};
cell_ops_t cell_ops{};

// A text the handler hands on: terminated within `room` bytes.
void bounded(const char *text, std::size_t room) {
  if (text == nullptr || strnlen(text, room + 1) > room) std::abort();
}

int prefer_mode(usb_device *d, int, int) { return d == &device ? 0 : (std::abort(), 0); }
int gnss_start(usb_device *d) { return d == &device ? 0 : (std::abort(), 0); }

}  // namespace

// The host library's functions the handler calls (weak references in the library). The tree builds
// with hidden visibility: exported here, or the library never sees them (its references stay null and
// the handler calls none of them).
#pragma GCC visibility push(default)
extern "C" {
int dualsim_switch(usb_device *d, int, int, int, int) { return d == &device ? 0 : (std::abort(), 0); }
int start_connection(cellular_info_t *r, usb_device *d) {
  return r != nullptr && d == &device ? 0 : (std::abort(), 0);
}
int stop_connection(cellular_info_t *r, usb_device *d) {
  return r != nullptr && d == &device ? 0 : (std::abort(), 0);
}
int set_pdp_and_auth(usb_device *d, int, long, long, long, long, long, long) {
  return d == &device ? 0 : (std::abort(), 0);
}
int sms_server(int, const char *text) {
  bounded(text, 63);
  return 0;
}
int pcontrol(cellular_info_t *r, usb_device *) { return r != nullptr ? 0 : (std::abort(), 0); }
int network_scan(cellular_info_t *r, usb_device *) { return r != nullptr ? 0 : (std::abort(), 0); }
int ussd(cellular_info_t *r, const char *code, usb_device *) {
  if (r == nullptr) std::abort();
  bounded(code, 31);
  return 0;
}
int get_apn_profile_index(int) { return 0; }
int get_apn_profile_priority(int) { return 0; }
// The handler's log lines would go to the machine's syslog, one or more per input.
void syslog(int, const char *, ...) {}
}
#pragma GCC visibility pop

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  fuzzsupport::private_tmp(*argc, *argv);
  // The handler reports each parsed read on standard output; one line per input drowns everything.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  if (mkdir(ATCMD_LOG_DIR, 0755) != 0 || mkfifo(DEVFIFO_PATH, 0600) != 0) std::abort();
  // Held open for writing as the host holds it: the handler's reads never block.
  holder = open(DEVFIFO_PATH, O_RDWR | O_NONBLOCK);
  if (holder < 0) std::abort();
  cell_ops.slot[CELL_OP_APL_SET_PREFER_MODE] = reinterpret_cast<cell_op_fn>(&prefer_mode);
  cell_ops.slot[CELL_OP_INIT_GNSS_START] = reinterpret_cast<cell_op_fn>(&gnss_start);
  dev_ops.cell_ops = &cell_ops;
  device.dev_ops = &dev_ops;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::memset(precmd, 0, sizeof precmd);
  device_cmd_count = 0;
  // What writers put into the pipe between two calls of the handler: at most a few reads' worth.
  const size_t n = size < 4 * DEVFIFO_PRECMD_SIZE ? size : 4 * DEVFIFO_PRECMD_SIZE;
  if (n > 0 && write(holder, data, n) != static_cast<ssize_t>(n)) std::abort();
  for (int call = 0; call < 16; ++call) {
    if (check_fifo_device_handler_cmd(&device) != 0) std::abort();
    if (strnlen(precmd, sizeof precmd) >= sizeof precmd) std::abort();  // pending text unterminated
    int left = 0;
    if (ioctl(holder, FIONREAD, &left) != 0 || left == 0) break;
  }
  // Whatever is left goes, so the next input starts with an empty pipe.
  char sink[4096];
  while (read(holder, sink, sizeof sink) > 0) {}
  return 0;
}
