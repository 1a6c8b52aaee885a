// Power cycle of a modem: the stuck detector is stopped, drivers dropped, the power line and host
// controller cycled only for the first modem, and the published connection state cleared.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kvstore.h"
#include "modemkit/driver.h"
#include "test_driver_sandbox.h"

namespace {

using drvtest::write_file;
using Cmds = std::vector<std::string>;

// A stand-in for the stuck detector: a child that waits to be stopped.
struct Detector {
  pid_t pid = -1;
  Detector() {
    pid = fork();
    if (pid == 0) {
      for (;;) pause();
    }
  }
  // Signal that ended it, 0 when it is still running (it is then ended here).
  int end_signal() {
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
      }
      usleep(10000);
    }
    return 0;
  }
  ~Detector() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Connection-status keys the power cycle must leave at 0 or empty, seeded with live values first.
void seed_connected_state() {
  int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  write_csman_uint(h, 0x801E5020, 1);   // modem ready
  write_csman_uint(h, 0x801E3C01, 1);   // SIM status
  write_csman_uint(h, 0x801E1901, 1);   // packet-domain registration
  write_csman_uint(h, 0x801E5F00, 27);  // RSSI
  write_csman_str(h, 0x801E0D01, "EC25");
  close_csman(h);
}

void expect_cleared_state() {
  int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  for (unsigned key : {0x801E5020u, 0x801E3C01u, 0x801E1901u, 0x801E5F00u}) {
    unsigned v = 0xFFFF;
    read_csman_uint(h, key, &v);
    EXPECT_EQ(v, 0u) << std::hex << key;
  }
  char text[64] = "unchanged";
  read_csman_str_l(h, 0x801E0D01, text, sizeof text);
  EXPECT_STREQ(text, "");
  close_csman(h);
}

class DriverPowerCycle : public ::testing::Test {
 protected:
  drvtest::Sandbox box;
};

TEST_F(DriverPowerCycle, FirstModemCyclesPowerAndHostController) {
  seed_connected_state();
  Detector detector;
  const pid_t pid = detector.pid;
  ASSERT_GT(pid, 0);
  write_file("/var/run/cellular_monitor_0.pid", std::to_string(pid) + "\n");
  write_file("/var/run/cellular_monitor_1.pid", "1\n");  // another modem's detector is left alone
  write_file("/tmp/connection_lock/owner", "x");

  EXPECT_EQ(module_power_cycle(0), 0);

  EXPECT_EQ(detector.end_signal(), SIGTERM);
  EXPECT_EQ(box.commands("system"),
            (Cmds{"kill -15 " + std::to_string(pid), "rm -f /var/run/cellular_monitor_0.pid",
                  "rmmod qmi_wwan", "rmmod option", "gpio l 22 0 4000 0 1 4000", "rmmod xhci-mtk",
                  "insmod /lib/modules/4.4.124/kernel/drivers/usb/host/xhci-mtk.ko",
                  "gpio l 22 4000 0 1 0 4000", "rm -rf /tmp/connection_lock"}));
  EXPECT_EQ(
      drvtest::read_lines(box.stub_log()),
      (Cmds{"rmmod qmi_wwan", "rmmod option", "gpio l 22 0 4000 0 1 4000", "rmmod xhci-mtk",
            "insmod /lib/modules/4.4.124/kernel/drivers/usb/host/xhci-mtk.ko", "gpio l 22 4000 0 1 0 4000"}));
  EXPECT_FALSE(drvtest::fs::exists("/var/run/cellular_monitor_0.pid"));
  EXPECT_TRUE(drvtest::fs::exists("/var/run/cellular_monitor_1.pid"));
  EXPECT_FALSE(drvtest::fs::exists("/tmp/connection_lock"));
  expect_cleared_state();
}

TEST_F(DriverPowerCycle, OtherModemLeavesPowerLineAlone) {
  seed_connected_state();
  Detector detector;
  const pid_t pid = detector.pid;
  ASSERT_GT(pid, 0);
  write_file("/var/run/cellular_monitor_1.pid", std::to_string(pid));

  EXPECT_EQ(module_power_cycle(1), 0);

  EXPECT_EQ(detector.end_signal(), SIGTERM);
  EXPECT_EQ(box.commands("system"),
            (Cmds{"kill -15 " + std::to_string(pid), "rm -f /var/run/cellular_monitor_1.pid",
                  "rmmod qmi_wwan", "rmmod option", "rm -rf /tmp/connection_lock"}));
  EXPECT_EQ(drvtest::read_lines(box.stub_log()), (Cmds{"rmmod qmi_wwan", "rmmod option"}));
  expect_cleared_state();
}

class DriverPowerCycleBadPidFile : public DriverPowerCycle,
                                   public ::testing::WithParamInterface<const char*> {};

TEST_P(DriverPowerCycleBadPidFile, SignalsNothing) {
  // "kill -15 0" would signal the caller's own process group and "kill -15 -1" every process: a pid file
  // that holds no real process id is removed without a kill.
  write_file("/var/run/cellular_monitor_2.pid", GetParam());
  EXPECT_EQ(module_power_cycle(2), 0);
  EXPECT_EQ(box.commands("system"), (Cmds{"rm -f /var/run/cellular_monitor_2.pid", "rmmod qmi_wwan",
                                          "rmmod option", "rm -rf /tmp/connection_lock"}));
  EXPECT_FALSE(drvtest::fs::exists("/var/run/cellular_monitor_2.pid"));
}

// 1 is init: SIGTERM to it reboots a busybox router. 4294967297 wraps to 1 in a 32-bit scan, and a
// scan would take the front of "12abc" or "1; touch x".
INSTANTIATE_TEST_SUITE_P(Contents, DriverPowerCycleBadPidFile,
                         ::testing::Values("0\n", "-1\n", "not a pid\n", "1\n", "1", "4294967297\n",
                                           "12abc\n", "1; touch x\n", "+5\n", " 5\n", "05\n",
                                           "99999999999999999999\n"));

// A stand-in stuck detector that runs a program of the given name (a link to sleep), so its process
// name in /proc is that name.
struct NamedProcess {
  pid_t pid = -1;
  explicit NamedProcess(const std::string& name) {
    const std::string link = "/tmp/" + name;
    unlink(link.c_str());
    if (symlink("/bin/sleep", link.c_str()) != 0) return;
    pid = fork();
    if (pid == 0) {
      execl(link.c_str(), name.c_str(), "600", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until the program runs under its own name.
    for (int i = 0; i < 500; ++i) {
      if (drvtest::read_file("/proc/" + std::to_string(pid) + "/comm") == name + "\n") break;
      usleep(10000);
    }
  }
  bool alive() const {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
  }
  ~NamedProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Only what the pid file can honestly name is stopped: never the host itself or its parent, and with the
// detector's program named in the setting, only a process of that name.
TEST_F(DriverPowerCycle, OnlyTheNamedDetectorIsStopped) {
  const std::string rm = "rm -f /var/run/cellular_monitor_2.pid";
  const Cmds tail = {"rmmod qmi_wwan", "rmmod option", "rm -rf /tmp/connection_lock"};
  auto cycle_with = [&](const std::string& text) {
    box.clear_trace();
    write_file("/var/run/cellular_monitor_2.pid", text);
    EXPECT_EQ(module_power_cycle(2), 0);
    return box.commands("system");
  };
  Cmds only_rm = {rm};
  only_rm.insert(only_rm.end(), tail.begin(), tail.end());
  EXPECT_EQ(cycle_with(std::to_string(getpid()) + "\n"), only_rm);
  // The host's parent: a child of this test runs the cycle with this test's pid in the file.
  {
    box.clear_trace();
    write_file("/var/run/cellular_monitor_2.pid", std::to_string(getpid()) + "\n");
    const pid_t child = fork();
    if (child == 0) _exit(module_power_cycle(2) == 0 ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(box.commands("system"), only_rm);
  }

  setenv("MODEMKIT_STUCK_DETECTOR", "stuckdetect", 1);
  NamedProcess other{"otherprog"};
  NamedProcess detector{"stuckdetect"};
  ASSERT_GT(other.pid, 0);
  ASSERT_GT(detector.pid, 0);
  EXPECT_EQ(cycle_with(std::to_string(other.pid) + "\n"), only_rm);
  EXPECT_TRUE(other.alive());
  Cmds killed = {"kill -15 " + std::to_string(detector.pid), rm};
  killed.insert(killed.end(), tail.begin(), tail.end());
  EXPECT_EQ(cycle_with(std::to_string(detector.pid) + "\n"), killed);
  for (int i = 0; i < 200 && detector.alive(); ++i) usleep(10000);
  EXPECT_FALSE(detector.alive());
  unsetenv("MODEMKIT_STUCK_DETECTOR");
}

TEST_F(DriverPowerCycle, WithoutPidFileTheStopIsSkipped) {
  EXPECT_EQ(module_power_cycle(3), 0);
  EXPECT_EQ(box.commands("system"), (Cmds{"rmmod qmi_wwan", "rmmod option", "rm -rf /tmp/connection_lock"}));
}

}  // namespace
