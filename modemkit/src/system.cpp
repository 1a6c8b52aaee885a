// Process utilities of the library and the modem power cycle. Shell commands run through the command
// runner with the source name "system".
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <dirent.h>

#include "cmdrunner.h"
#include "modemkit/driver.h"
#include "power_cycle_store.h"
#include "support/handles.h"
#include "support/log.h"

#define RUN_SYSTEM(...) _exec_cmd(support::tid(), "system", __func__, __LINE__, __VA_ARGS__)

namespace {

using support::File;

// Command lines of exec_cmd are bounded by the buffer the callers have always had.
constexpr std::size_t kExecCmdBuffer = 256;

constexpr const char* kMonitorPidFormat = "/var/run/cellular_monitor_%d.pid";
constexpr const char* kXhciModule = "/lib/modules/4.4.124/kernel/drivers/usb/host/xhci-mtk.ko";

void sleep_seconds(unsigned s) {
  // sleep() may return early on a signal; the power line needs the full pause.
  while (s > 0) s = ::sleep(s);
}

// Stops the stuck detector of modem `index` when its pid file exists.
void stop_stuck_detector(int index) {
  char path[64];
  std::snprintf(path, sizeof path, kMonitorPidFormat, index);
  File pidfile{std::fopen(path, "r")};
  if (!pidfile) return;
  int pid = 0;
  if (std::fscanf(pidfile.get(), "%d", &pid) != 1) pid = 0;
  support::log_at(LOG_INFO, "Stop Celluar_Stuck_Detect process[%d]!!\n", pid);
  // The pid comes from a file another program writes: 0 or a negative number would make kill signal a
  // whole process group or every process, so only a real process id is used.
  if (pid > 0) {
    RUN_SYSTEM("kill -15 %d", pid);
  } else {
    support::log_at(LOG_INFO, "Pid file [%s] holds no process id, nothing stopped\n", path);
  }
  RUN_SYSTEM("rm -f %s", path);
}

}  // namespace

extern "C" {

MODEMKIT_API long get_uptime_(void) {
  File f{std::fopen("/proc/uptime", "r")};
  if (!f) return 0;
  long seconds = 0;
  if (std::fscanf(f.get(), "%ld", &seconds) != 1) return 0;
  return seconds;
}

MODEMKIT_API int check_dir(const char* path) {
  if (path == nullptr) return -1;
  DIR* d = opendir(path);
  if (d == nullptr) return -1;
  closedir(d);
  return 1;
}

MODEMKIT_API int get_pid_from_file(const char* path) {
  if (path == nullptr) return 0;
  File f{std::fopen(path, "r")};
  if (!f) return 0;
  int pid = 0;
  if (std::fscanf(f.get(), "%d", &pid) != 1) return 0;
  return pid;
}

MODEMKIT_API int exec_cmd(const char* format, ...) {
  if (format == nullptr) return -1;
  char cmd[kExecCmdBuffer];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(cmd, sizeof cmd, format, ap);
  va_end(ap);
  // A cut command line could do something else than asked: it is not run at all.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof cmd) return -1;
  int status = RUN_SYSTEM("%s", cmd);
  if (status < 0) {
    support::log("system error!");
    return -1;
  }
  if (status != 0) support::log("exec_cmd exit code: %d\n", status);
  return status;
}

MODEMKIT_API int module_power_cycle(int index) {
  stop_stuck_detector(index);

  RUN_SYSTEM("rmmod qmi_wwan");
  sleep_seconds(2);
  RUN_SYSTEM("rmmod option");
  sleep_seconds(1);
  support::log_at(LOG_INFO, "------------module_power_cycle: [%d]--------- \n", index);

  // Only the first modem's power line and host controller belong to this board.
  if (index == 0) {
    support::log_at(LOG_INFO, "#####Power off module & unload usb driver#####");
    RUN_SYSTEM("gpio l 22 0 4000 0 1 4000");
    RUN_SYSTEM("rmmod xhci-mtk");
    sleep_seconds(1);
    support::log_at(LOG_INFO, "#####Power on module & load usb driver#####");
    RUN_SYSTEM("insmod %s", kXhciModule);
    sleep_seconds(1);
    RUN_SYSTEM("gpio l 22 4000 0 1 0 4000");
  }

  modemkit::clear_published_connection_state();

  sleep_seconds(3);
  RUN_SYSTEM("rm -rf /tmp/connection_lock");
  return 0;
}

}  // extern "C"
