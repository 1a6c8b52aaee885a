// Device-handler command FIFO: the numbered commands other processes write into the host's pipe, split
// at ';' and run through the host library and the modem plug-in's operations table.
//
// What arrives is outside input. Every argument reaches a host function as a number or as a bounded,
// NUL-terminated text; nothing of it is ever formatted into a shell command. A read never holds more
// than DEVFIFO_PRECMD_SIZE bytes and the pending command never grows past its buffer.
#include "modemkit/devfifo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "modemkit/cellular_info.h"
#include "support/handles.h"
#include "support/log.h"
#include "wwanhost.h"

// The host library is the process's, not ours: a process that loads the library without it (a tool
// that only talks QMI, a test) still loads, and a command whose host function is missing is skipped.
extern "C" {
int dualsim_switch(usb_device *device, int a, int b, int c, int d) __attribute__((weak));
int start_connection(cellular_info_t *record, usb_device *device) __attribute__((weak));
int stop_connection(cellular_info_t *record, usb_device *device) __attribute__((weak));
int set_pdp_and_auth(usb_device *device, int flag, long v1, long v2, long v3, long v4, long v5, long v6)
    __attribute__((weak));
int sms_server(int n, const char *text) __attribute__((weak));
int pcontrol(cellular_info_t *record, usb_device *device) __attribute__((weak));
int network_scan(cellular_info_t *record, usb_device *device) __attribute__((weak));
int ussd(cellular_info_t *record, const char *code, usb_device *device) __attribute__((weak));
int get_apn_profile_index(int index) __attribute__((weak));
int get_apn_profile_priority(int index) __attribute__((weak));
}

extern "C" {
MODEMKIT_API char precmd[DEVFIFO_PRECMD_SIZE];
MODEMKIT_API uint8_t device_cmd_count;
}

namespace {

// A pending text that has waited this many calls is dropped at the start of the next one.
constexpr uint8_t kPendingCalls = 3;

// The plug-in's preferred-mode operation takes two integers whose meaning depends on the family: the
// Quectel families read the first as the AT wait, the Sierra families read the first as the 3G-scan
// request (only 1 asks for one) and the second as the AT wait. The command gives 3 for the first; the
// second gets the same 3 seconds so a Sierra module is not sent its commands with no wait at all.
constexpr int kPreferModeFirst = 3;
constexpr int kPreferModeWait = 3;

// Longest texts the host takes for an SMS request and a USSD code.
constexpr size_t kSmsTextMax = 63;
constexpr size_t kUssdCodeMax = 31;

// A command as run: the pending text plus one command of a read, each at most one read long.
constexpr size_t kCommandMax = 2 * DEVFIFO_PRECMD_SIZE;

using prefer_mode_fn = int (*)(usb_device *, int, int);
using gnss_start_fn = int (*)(usb_device *);

using support::Fd;

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
using Scratch = std::unique_ptr<cellular_info_t, FreeDeleter>;

// The zeroed record the connection, scan, power and USSD requests are handed.
Scratch scratch_record() {
  return Scratch{static_cast<cellular_info_t *>(std::calloc(1, sizeof(cellular_info_t)))};
}

cell_op_fn plugin_slot(const usb_device *device, int n) {
  if (device == nullptr || device->dev_ops == nullptr || device->dev_ops->cell_ops == nullptr) return nullptr;
  return device->dev_ops->cell_ops->slot[n];
}

void missing(int number, const char *what) {
  support::log("device handler: command %d needs %s, which this process does not have", number, what);
}

// Runs one complete command (its text without the ';', NUL-terminated). Unread arguments stay 0.
void run_command(const char *cmd, usb_device *device) {
  int number = 0;
  if (std::sscanf(cmd, "%d", &number) != 1) return;
  switch (number) {
    case 4: {
      int a = 0, b = 0, c = 0;
      std::sscanf(cmd, "%*d %d %d %d", &a, &b, &c);
      if (dualsim_switch == nullptr) return missing(number, "dualsim_switch");
      dualsim_switch(device, a, b, c, 0);
      return;
    }
    case 5: {
      int x = 0;
      std::sscanf(cmd, "%*d %d", &x);
      if (x != 0 && x != 1) return;
      auto fn = x == 0 ? start_connection : stop_connection;
      if (fn == nullptr) return missing(number, x == 0 ? "start_connection" : "stop_connection");
      Scratch record = scratch_record();
      if (record == nullptr) return missing(number, "memory for its record");
      fn(record.get(), device);
      return;
    }
    case 6:
      if (set_pdp_and_auth == nullptr) return missing(number, "set_pdp_and_auth");
      set_pdp_and_auth(device, 1, 0, 0, 0, 0, 0, 0);
      return;
    case 7:
      if (cell_op_fn f = plugin_slot(device, CELL_OP_APL_SET_PREFER_MODE))
        reinterpret_cast<prefer_mode_fn>(f)(device, kPreferModeFirst, kPreferModeWait);
      else
        missing(number, "the plug-in's preferred-mode operation");
      return;
    case 10: {
      int n = 0;
      char text[kSmsTextMax + 1] = {};
      std::sscanf(cmd, "%*d %d %63[0-9a-zA-Z %_,]", &n, text);
      if (sms_server == nullptr) return missing(number, "sms_server");
      sms_server(n, text);
      return;
    }
    case 11:
    case 12: {
      int x = 0;
      std::sscanf(cmd, "%*d %d", &x);
      if (x != 0) return;
      auto fn = number == 11 ? pcontrol : network_scan;
      if (fn == nullptr) return missing(number, number == 11 ? "pcontrol" : "network_scan");
      Scratch record = scratch_record();
      if (record == nullptr) return missing(number, "memory for its record");
      fn(record.get(), device);
      return;
    }
    case 13: {
      int x = 0;
      char code[kUssdCodeMax + 1] = {};
      std::sscanf(cmd, "%*d %d %31s", &x, code);
      if (x != 0) return;
      if (ussd == nullptr) return missing(number, "ussd");
      Scratch record = scratch_record();
      if (record == nullptr) return missing(number, "memory for its record");
      ussd(record.get(), code, device);
      return;
    }
    case 14:
    case 15: {
      int n = 0;
      std::sscanf(cmd, "%*d %d", &n);
      auto fn = number == 14 ? get_apn_profile_index : get_apn_profile_priority;
      if (fn == nullptr)
        return missing(number, number == 14 ? "get_apn_profile_index" : "get_apn_profile_priority");
      fn(n);
      return;
    }
    case 16:
      if (cell_op_fn f = plugin_slot(device, CELL_OP_INIT_GNSS_START))
        reinterpret_cast<gnss_start_fn>(f)(device);
      return;
    default:
      return;
  }
}

// Copies `text` into a buffer of `size` bytes, cut to fit, and terminates it.
void copy_cut(char *dst, size_t size, std::string_view text) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

}  // namespace

extern "C" MODEMKIT_API int check_fifo_device_handler_cmd(usb_device *device) {
  Fd pipe{::open(DEVFIFO_PATH, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (!pipe.ok()) {
    support::print("Open fifo file failed\n");
    return -1;
  }

  // Age of the pending text, counted before this call's read.
  if (device_cmd_count >= kPendingCalls) {
    precmd[0] = '\0';
    device_cmd_count = 0;
  } else {
    device_cmd_count = precmd[0] != '\0' ? static_cast<uint8_t>(device_cmd_count + 1) : 0;
  }

  char buf[DEVFIFO_PRECMD_SIZE + 1] = {};
  ssize_t got;
  do {
    got = ::read(pipe.get(), buf, DEVFIFO_PRECMD_SIZE);
  } while (got < 0 && errno == EINTR);
  // Nothing arrived (no writer, or none wrote): the pending text keeps waiting as it is.
  if (got <= 0) return 0;
  std::string_view text{buf, strnlen(buf, static_cast<size_t>(got))};
  if (text.empty()) return 0;

  bool split = false;
  for (size_t semi; (semi = text.find(';')) != std::string_view::npos; text.remove_prefix(semi + 1)) {
    split = true;
    std::string_view one = text.substr(0, semi);
    char cmd[kCommandMax + 1];
    size_t pending = strnlen(precmd, sizeof precmd);
    if (pending > 0) {
      std::memcpy(cmd, precmd, pending);
      copy_cut(cmd + pending, sizeof cmd - pending, one);
      precmd[0] = '\0';
    } else {
      copy_cut(cmd, sizeof cmd, one);
    }
    run_command(cmd, device);
  }

  if (split && text.empty()) {
    support::print("paser ending\n");
  } else if (text.size() >= sizeof precmd) {
    // A whole read without its end cannot be kept with its terminator; cut, it would become another
    // command when its ';' arrives.
    support::log("device handler: a %zu-byte incomplete command is too long to keep; dropped", text.size());
    precmd[0] = '\0';
    device_cmd_count = 0;
  } else {
    // A fresh pending text: it has waited no call yet.
    copy_cut(precmd, sizeof precmd, text);
    device_cmd_count = 0;
  }
  return 0;
}
