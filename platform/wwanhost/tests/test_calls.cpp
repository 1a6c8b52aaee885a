// The host library: one call-log line per call with the arguments it was given, and the record effect
// of the preferred-mode choices.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "wwanhost.h"

namespace {

// Gives each test its own directory and call log, and a device that shows as "1-1 2C7C:0125". The
// library looks up the log path in the environment at each call, so setting it in SetUp is enough;
// TearDown clears it so that later tests do not inherit it.
class Calls : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char t[] = "/tmp/wwanhost-calls-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
    log_ = dir_ + "/calls.log";
    setenv(WWANHOST_CALLS_ENV, log_.c_str(), 1);
    std::snprintf(dev_.name, sizeof dev_.name, "1-1");
    dev_.idVendor = 0x2C7C;
    dev_.idProduct = 0x0125;
  }
  void TearDown() override {
    unsetenv(WWANHOST_CALLS_ENV);
    std::filesystem::remove_all(dir_);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream f(log_);
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  }
  std::string dir_, log_;
  usb_device dev_{};
};

TEST_F(Calls, EachCallOneLineWithItsArguments) {
  auto rec = std::make_unique<cellular_info_t>();
  InitialDualsimModule(&dev_);
  set_3g_network_scan_select(&dev_);
  // The numbers all differ, so a swapped or dropped argument shows in the line.
  set_pdp_and_auth(&dev_, 1, 11, 12, 13, 14, 15, 16);
  get_apn_profile_index(0);
  get_apn_profile_priority(2);
  dualsim_switch(&dev_, 1, 2, 3, 0);
  start_connection(rec.get(), &dev_);
  stop_connection(rec.get(), &dev_);
  sms_server(1, "hello world");
  pcontrol(rec.get(), &dev_);
  network_scan(rec.get(), &dev_);
  ussd(rec.get(), "*100#", &dev_);
  set_prefer_mode_ui_show(rec.get());
  const std::vector<std::string> want = {
      "InitialDualsimModule(1-1 2C7C:0125)",
      "set_3g_network_scan_select(1-1 2C7C:0125)",
      "set_pdp_and_auth(1-1 2C7C:0125, 1, 11, 12, 13, 14, 15, 16)",
      "get_apn_profile_index(0)",
      "get_apn_profile_priority(2)",
      "dualsim_switch(1-1 2C7C:0125, 1, 2, 3, 0)",
      "start_connection(record, 1-1 2C7C:0125)",
      "stop_connection(record, 1-1 2C7C:0125)",
      "sms_server(1, \"hello world\")",
      "pcontrol(record, 1-1 2C7C:0125)",
      "network_scan(record, 1-1 2C7C:0125)",
      "ussd(record, \"*100#\", 1-1 2C7C:0125)",
      "set_prefer_mode_ui_show(record)",
  };
  EXPECT_EQ(lines(), want);
}

// Each control byte becomes one question mark, so a line break inside the text cannot split the
// record. Text is cut to 63 characters for sms_server and 31 for ussd; a null text shows as
// (null), a null record or device as a dash.
TEST_F(Calls, OutsideTextStaysOnOneBoundedLine) {
  std::string long_text(200, 'a');
  sms_server(2, "two\nlines\r");
  sms_server(3, long_text.c_str());
  ussd(nullptr, std::string(100, '9').c_str(), nullptr);
  sms_server(4, nullptr);
  const auto l = lines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "sms_server(2, \"two?lines?\")");
  EXPECT_EQ(l[1], "sms_server(3, \"" + std::string(63, 'a') + "\")");
  EXPECT_EQ(l[2], "ussd(-, \"" + std::string(31, '9') + "\", -)");
  EXPECT_EQ(l[3], "sms_server(4, \"(null)\")");
}

// DEL and bytes above it are as foreign to a log line as the control characters below the blank.
TEST_F(Calls, EveryByteOutsidePrintableAsciiIsReplaced) {
  // The literal is split because a hex escape takes in all hex digits that follow: \x7fb would be
  // one escape. 0x1f and 0x7f lie just outside the printable range, the blank and ~ are its two
  // ends.
  sms_server(5,
             "a\x7f"
             "b\x1f"
             "c\x80"
             "d\xff"
             "e~ f");
  const auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0], "sms_server(5, \"a?b?c?d?e~ f\")");
}

TEST_F(Calls, DeviceNameWithoutTerminatorIsCut) {
  // No zero byte is left in the name; the library copies the field and overwrites its last byte,
  // so 31 characters remain.
  std::memset(dev_.name, 'x', sizeof dev_.name);
  InitialDualsimModule(&dev_);
  const auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0], "InitialDualsimModule(" + std::string(31, 'x') + " 2C7C:0125)");
}

TEST_F(Calls, PreferModeChoicesOfTheHost) {
  auto rec = std::make_unique<cellular_info_t>();
  rec->prefer_mode_show[2] = 7;  // an entry the host does not offer keeps its value
  EXPECT_EQ(set_prefer_mode_ui_show(rec.get()), 0);
  EXPECT_EQ(rec->prefer_mode_show[0], 1u);
  EXPECT_EQ(rec->prefer_mode_show[1], 1u);
  EXPECT_EQ(rec->prefer_mode_show[2], 7u);
  EXPECT_EQ(rec->prefer_mode_show[3], 1u);
  // The record starts zeroed, so a 0 here shows that this entry was not switched on.
  EXPECT_EQ(rec->prefer_mode_show[4], 0u);
  EXPECT_EQ(set_prefer_mode_ui_show(nullptr), 0);
}

TEST_F(Calls, UnwritableLogIsNoFailure) {
  // The parent directory does not exist, so opening the log fails; the call drops its line and
  // still returns 0.
  setenv(WWANHOST_CALLS_ENV, (dir_ + "/no/such/dir/calls.log").c_str(), 1);
  EXPECT_EQ(get_apn_profile_index(1), 0);
}

}  // namespace
