// Driver loading and unloading: the exact command lines per driver type (from the command trace), the
// in-use test on the driver directory, and the results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modemkit/driver.h"
#include "test_driver_sandbox.h"

namespace {

using drvtest::write_file;
using Cmds = std::vector<std::string>;

class DriverCommands : public ::testing::Test {
 protected:
  drvtest::Sandbox box;
};

struct LoadCase {
  int type;
  Cmds commands;
};

const std::vector<LoadCase> kLoad = {
    {1, {"modprobe usbserial"}},
    {2, {"modprobe option"}},
    {3, {"modprobe sd_mod;modprobe usb-storage;"}},
    {4, {"modprobe qmi_wwan"}},
    {5, {"modprobe cdc_ether"}},
    {6, {"modprobe cdc_ncm"}},
    {7, {"modprobe cdc_acm"}},
    {8, {"modprobe hw_cdc_ncm"}},
    {9, {"modprobe rndis_host"}},
    {10, {"modprobe usbnet", "insmod /lib/GobiNet.ko"}},
    {11, {"modprobe sierra_net"}},
    {12, {"modprobe cdc_mbim"}},
    {13, {"modprobe usbserial", "insmod /lib/GobiSerial.ko"}},
    {14, {}},
    {15, {"modprobe qmi_wwan_simcom"}},
    {16, {"modprobe qcserial"}},
    {0, {}},
    {17, {}},
    {-1, {}},
};

TEST_F(DriverCommands, LoadRunsTheCommandsOfItsType) {
  for (const LoadCase& c : kLoad) {
    SCOPED_TRACE(c.type);
    box.clear_trace();
    EXPECT_EQ(load_driver(c.type), 0);  // the stubs succeed; unsupported types give 0 too
    EXPECT_EQ(box.commands("driver"), c.commands);
  }
}

TEST_F(DriverCommands, LoadResultIsThatOfTheLastCommand) {
  box.fail("insmod");
  EXPECT_NE(load_driver(10), 0);  // "insmod /lib/GobiNet.ko" is the last one
  EXPECT_EQ(load_driver(2), 0);   // modprobe still works
  drvtest::fs::remove(box.fail_dir() / "insmod");
  box.fail("modprobe");
  EXPECT_EQ(load_driver(13), 0);  // the failing "modprobe usbserial" is not the last one
  EXPECT_NE(load_driver(4), 0);
}

// Unload, with every driver directory absent (nothing bound): the in-use test, where the type has one,
// comes first.
std::string in_use(const std::string& driver) {
  return "ls /sys/bus/usb/drivers/" + driver + " | grep : >/dev/null";
}

const std::vector<LoadCase> kUnload = {
    {1, {in_use("usbserial"), "rmmod usbserial"}},
    {2, {in_use("option"), "rmmod option", "rmmod usb_wwan", "rmmod usbserial"}},
    {3, {"rmmod usb-storage;rmmod sd_mod"}},
    {4, {in_use("qmi_wwan"), "rmmod qmi_wwan", "rmmod cdc_wdm"}},
    {5, {in_use("cdc_ether"), "rmmod cdc_ether"}},
    {6, {in_use("cdc_ncm"), "rmmod cdc_ncm"}},
    {7, {in_use("cdc_acm"), "rmmod cdc_acm"}},
    {8, {"rmmod hw_cdc_ncm"}},
    {9, {in_use("rndis_host"), "rmmod rndis_host"}},
    {10, {"rmmod GobiNet", "rmmod usbnet"}},
    {11, {"rmmod sierra_net"}},
    {12, {in_use("cdc_mbim"), "rmmod cdc_mbim;rmmod cdc-wdm"}},
    {13, {"rmmod GobiSerial", "rmmod usbserial"}},
    {14, {}},
    {15, {}},
    {16, {"rmmod qcserial"}},
    {0, {}},
    {99, {}},
};

TEST_F(DriverCommands, UnloadRunsTheCommandsOfItsType) {
  for (const LoadCase& c : kUnload) {
    SCOPED_TRACE(c.type);
    box.clear_trace();
    EXPECT_EQ(unload_driver(c.type), 0);
    EXPECT_EQ(box.commands("driver"), c.commands);
  }
}

TEST_F(DriverCommands, UnloadKeepsADriverThatStillServesAnInterface) {
  // Another modem's interface is bound to option: nothing is unloaded.
  write_file("/sys/bus/usb/drivers/option/2-1:1.2/x", "");
  write_file("/sys/bus/usb/drivers/option/module/x", "");
  write_file("/sys/bus/usb/drivers/option/new_id", "");
  EXPECT_EQ(unload_driver(2), 0);
  EXPECT_EQ(box.commands("driver"), Cmds{in_use("option")});
  EXPECT_FALSE(drvtest::fs::exists(box.stub_log())) << drvtest::read_file(box.stub_log());
}

TEST_F(DriverCommands, UnloadProceedsWhenTheDriverDirectoryHasNoBoundInterface) {
  write_file("/sys/bus/usb/drivers/qmi_wwan/module/x", "");
  write_file("/sys/bus/usb/drivers/qmi_wwan/bind", "");
  EXPECT_EQ(unload_driver(4), 0);
  EXPECT_EQ(box.commands("driver"), (Cmds{in_use("qmi_wwan"), "rmmod qmi_wwan", "rmmod cdc_wdm"}));
  EXPECT_EQ(drvtest::read_lines(box.stub_log()), (Cmds{"rmmod qmi_wwan", "rmmod cdc_wdm"}));
}

TEST_F(DriverCommands, UnloadResultIsThatOfTheLastCommand) {
  box.fail("rmmod");
  EXPECT_NE(unload_driver(2), 0);
  EXPECT_NE(unload_driver(3), 0);
}

TEST_F(DriverCommands, CheckDriverUse) {
  write_file("/sys/bus/usb/drivers/option/1-1:1.3/x", "");
  write_file("/sys/bus/usb/drivers/cdc_acm/module/x", "");
  const std::string long_path = "/sys/bus/usb/drivers/" + std::string(80, 'x');  // 101 characters
  ASSERT_EQ(long_path.size(), 101u);
  struct Case {
    std::string path;
    int length;
    bool zero;  // result 0 = in use
    bool runs;  // a command is run
  };
  for (const Case& c :
       {Case{"/sys/bus/usb/drivers/option", 27, true, true},
        Case{"/sys/bus/usb/drivers/cdc_acm", 28, false, true},
        Case{"/sys/bus/usb/drivers/absent", 27, false, true}, Case{long_path, 101, false, false},
        Case{"/sys/bus/usb/drivers/option", 101, false, false}, Case{long_path, 20, false, false}}) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.length));
    box.clear_trace();
    int r = check_driver_use(c.path.c_str(), c.length);
    EXPECT_EQ(r == 0, c.zero);
    if (c.runs) {
      EXPECT_EQ(box.commands("driver"), Cmds{"ls " + c.path + " | grep : >/dev/null"});
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_TRUE(box.commands().empty());
    }
  }
}

TEST_F(DriverCommands, CheckDriverUseNeverPassesShellSyntaxToTheShell) {
  const std::string marker = (box.work() / "ran").string();
  for (const std::string& p : {"/sys/bus/usb/drivers/option;touch " + marker,
                               "/sys/bus/usb/drivers/$(touch " + marker + ")", std::string("option")}) {
    EXPECT_EQ(check_driver_use(p.c_str(), static_cast<int>(p.size())), -1) << p;
  }
  EXPECT_FALSE(drvtest::fs::exists(marker));
  EXPECT_TRUE(box.commands().empty());
}

}  // namespace
