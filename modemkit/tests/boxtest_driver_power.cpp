// The power cycle in a router box: the board's power-line and module commands reach the recording
// stubs, its messages reach syslog at user.info, the publication of discovery at user.debug, and a
// failing board command does not stop the recovery.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "modemkit/driver.h"
#include "routerbox/box.h"
#include "routerbox/modemsim.h"
#include "testsupport/files.h"

namespace {

using Lines = std::vector<std::string>;

using testsupport::read_lines;

// Syslog lines of the given facility.priority whose text contains `text`.
int logged(const std::string& level, const std::string& text) {
  routerbox::flush_syslog();
  int n = 0;
  // The spaces around the level make it match as a whole field, and a line counts once however
  // often the text occurs in it.
  for (const std::string& l : read_lines(routerbox::kSyslogPath))
    if (l.find(" " + level + " ") != std::string::npos && l.find(text) != std::string::npos) ++n;
  return n;
}

TEST(DriverBoxPowerCycle, FirstModemDrivesThePowerLineAndLogsAtInfo) {
  pid_t detector = fork();
  if (detector == 0) {
    // SIGTERM keeps its default action here, so it ends the child; the loop re-enters the wait if
    // pause() ever returns.
    for (;;) pause();
  }
  // A failed fork would put -1 in the pid file and make waitpid below accept any child.
  ASSERT_GT(detector, 0);
  // The temporary stream closes at the end of this statement, so the pid is on disk before the
  // power cycle reads it.
  std::ofstream("/var/run/cellular_monitor_0.pid") << detector << "\n";

  EXPECT_EQ(module_power_cycle(0), 0);

  int status = 0;
  // This wait blocks until the child ends, and reaps it.
  EXPECT_EQ(waitpid(detector, &status, 0), detector);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // Order counts in this comparison. The kill and the file removals are not in this log, which
  // holds only stubbed commands.
  EXPECT_EQ(read_lines(routerbox::kStubLogPath),
            (Lines{"rmmod qmi_wwan", "rmmod option", "gpio l 22 0 4000 0 1 4000", "rmmod xhci-mtk",
                   "insmod /lib/modules/4.4.124/kernel/drivers/usb/host/xhci-mtk.ko",
                   "gpio l 22 4000 0 1 0 4000"}));
  EXPECT_EQ(logged("user.info", "Stop Celluar_Stuck_Detect process[" + std::to_string(detector) + "]!!"), 1);
  EXPECT_EQ(logged("user.info", "------------module_power_cycle: [0]---------"), 1);
  EXPECT_EQ(logged("user.info", "#####Power off module & unload usb driver#####"), 1);
  EXPECT_EQ(logged("user.info", "#####Power on module & load usb driver#####"), 1);
}

TEST(DriverBoxPowerCycle, FailingBoardCommandsDoNotStopTheRecovery) {
  // An empty file named after a command makes its stub fail.
  std::ofstream(std::string(routerbox::kStubFailDir) + "/gpio");
  std::ofstream(std::string(routerbox::kStubFailDir) + "/rmmod");
  ::mkdir("/tmp/connection_lock", 0755);
  EXPECT_EQ(module_power_cycle(0), 0);
  // Failing stubs still log their call: three rmmod, two gpio and one insmod.
  EXPECT_EQ(read_lines(routerbox::kStubLogPath).size(), 6u);
  EXPECT_NE(::access("/tmp/connection_lock", F_OK), 0) << "the connection lock is still removed";
}

TEST(DriverBoxLog, PublicationIsLoggedAtDebug) {
  routerbox::ModemSim sim{"1199:9071"};
  dev_node_t node{};
  // Each row is interface number, driver type, port role. {1, 2, 2} makes interface 1 the aux
  // port, ttyUSB1, and {3, 2, 3} makes interface 3 the AT port, ttyUSB3. The zero row ends the
  // table and is left out of the count of 5 passed below.
  const dev_attr_t rows[] = {{8, 4, 5}, {1, 2, 2}, {2, 2, 10}, {3, 2, 3}, {0, 2, 0}, {0, 0, 0}};
  dev_ops_t ops{};
  ops.dev_node = &node;
  ops.dev_attr = rows;
  usb_device dev{};
  std::snprintf(dev.name, sizeof dev.name, "%s", sim.device().c_str());
  dev.dev_ops = &ops;
  get_file_info(dev.name, "idVendor", &dev);
  get_file_info(dev.name, "idProduct", &dev);
  get_file_info(dev.name, "bConfigurationValue", &dev);
  detect_cellular_device_node(&dev, 5);
  ASSERT_EQ(write_usblist_para(&dev), 0);
  EXPECT_EQ(logged("user.debug", "USB_MODEM1=/dev/ttyUSB1"), 1);
  EXPECT_EQ(logged("user.debug", "USB_MODEM2=/dev/ttyUSB3"), 1);
  EXPECT_EQ(logged("user.debug", "Vendor=1199"), 1);
  EXPECT_EQ(logged("user.debug", "Product=9071"), 1);
}

}  // namespace
