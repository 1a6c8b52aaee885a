// Process utilities of the library and the modem power cycle. Shell commands run through the command
// runner with the source name "system".
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <dirent.h>

#include "cmdrunner.h"
#include "modemkit/driver.h"
#include "power_cycle_store.h"
#include "support/checks.h"
#include "support/files.h"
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

// The program name (as the kernel shows it in /proc/PID/comm) of the stuck detector. The detector is a
// program of the router outside this library, so no name is built in: unset, any live process the pid
// file names (other than init, the host and its parent) is stopped; set, only a process of that name.
constexpr const char* kDetectorNameEnv = "MODEMKIT_STUCK_DETECTOR";

// The process id a pid file names, or 0 when it names none honestly: plain decimal digits (no sign, no
// blank in front, nothing after them but one line end), above 1 and within a pid's range. A "%d" scan
// would read "12abc" as 12 and "4294967297" as 1.
int pid_of_file_text(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  unsigned long long v = 0;
  if (!support::parse_decimal(text, INT_MAX, &v) || v <= 1) return 0;
  return static_cast<int>(v);
}

// Why the process may not be stopped, or nullptr when it may.
const char* refusal_to_stop(int pid) {
  if (pid <= 1) return "no process id above 1";
  if (pid == getpid()) return "the host itself";
  if (pid == getppid()) return "the host's parent";
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
  std::string comm;
  if (!support::read_first_line(path, comm, 64)) return "no such process";
  const char* want = std::getenv(kDetectorNameEnv);
  if (want != nullptr && *want != '\0') {
    // The kernel keeps the first 15 bytes of a program's name.
    const std::string_view name = std::string_view(want).substr(0, 15);
    if (comm != name) return "not the stuck detector";
  }
  return nullptr;
}

// Stops the stuck detector of modem `index` when its pid file exists.
void stop_stuck_detector(int index) {
  char path[64];
  std::snprintf(path, sizeof path, kMonitorPidFormat, index);
  std::string text;
  if (!support::read_small_file(path, text, 32)) return;
  const int pid = pid_of_file_text(text);
  support::log_at(LOG_INFO, "Stop Celluar_Stuck_Detect process[%d]!!\n", pid);
  // The pid comes from a file another program writes. Signalling what it names blindly could end init
  // (a reboot on a busybox router), the host itself, or an unrelated process that took over the number.
  if (const char* why = refusal_to_stop(pid)) {
    support::log_at(LOG_INFO, "Pid file [%s] names %s, nothing stopped\n", path, why);
  } else {
    RUN_SYSTEM("kill -15 %d", pid);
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
