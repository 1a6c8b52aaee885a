// The daemon's plug-in choice, command line and device walk.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostcore.h"

namespace {

struct PluginCase {
  uint16_t vendor, product;
  const char *plugin;  // nullptr: no plug-in drives it
};

TEST(PluginFor, EachFamilyByItsIdentity) {
  const PluginCase cases[] = {
      {0x2C7C, 0x0125, "modem_ec2x"},   {0x2C7C, 0x0306, "modem_ep06"}, {0x1199, 0x9071, "modem_mc74xx"},
      {0x1199, 0x9091, "modem_em7565"}, {0x2C7C, 0x0700, nullptr},      {0x19D2, 0x1432, nullptr},
      {0x1199, 0x0125, nullptr},        {0x0000, 0x0000, nullptr},
  };
  for (const auto &c : cases) {
    const char *p = wwanhost::plugin_for(c.vendor, c.product);
    if (c.plugin == nullptr)
      EXPECT_EQ(p, nullptr) << std::hex << c.vendor << ":" << c.product;
    else
      EXPECT_STREQ(p, c.plugin) << std::hex << c.vendor << ":" << c.product;
  }
}

struct OptCase {
  std::vector<const char *> args;
  bool ok;
  int poll;
  bool once;
  const char *dir;
};

TEST(ParseOptions, Table) {
  const OptCase cases[] = {
      {{}, true, 5, false, ""},
      {{"--poll", "2"}, true, 2, false, ""},
      {{"--once"}, true, 5, true, ""},
      {{"--plugin-dir", "/opt/p", "--poll", "30", "--once"}, true, 30, true, "/opt/p"},
      {{"--poll", "0"}, false, 0, false, ""},
      {{"--poll", "5s"}, false, 0, false, ""},
      {{"--poll", "-3"}, false, 0, false, ""},
      {{"--poll"}, false, 0, false, ""},
      {{"--plugin-dir", ""}, false, 0, false, ""},
      {{"--verbose"}, false, 0, false, ""},
  };
  for (const auto &c : cases) {
    std::vector<char *> argv{const_cast<char *>("wwanhostd")};
    for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
    wwanhost::Options o;
    std::string why;
    bool ok = wwanhost::parse_options(static_cast<int>(argv.size()), argv.data(), o, why);
    std::string shown;
    for (const char *a : c.args) shown += std::string(a) + " ";
    ASSERT_EQ(ok, c.ok) << shown << why;
    if (!ok) {
      EXPECT_FALSE(why.empty()) << shown;
      continue;
    }
    EXPECT_EQ(o.poll_seconds, c.poll) << shown;
    EXPECT_EQ(o.once, c.once) << shown;
    EXPECT_EQ(o.plugin_dir, c.dir) << shown;
  }
}

TEST(ParseOptions, HelpIsAskedFor) {
  char a0[] = "wwanhostd", a1[] = "--help";
  char *argv[] = {a0, a1};
  wwanhost::Options o;
  std::string why;
  ASSERT_TRUE(wwanhost::parse_options(2, argv, o, why));
  EXPECT_TRUE(o.help);
}

TEST(PluginDir, OptionThenSettingThenBuilt) {
  wwanhost::Options o;
  unsetenv("WWANHOST_PLUGIN_DIR");
  const std::string built = wwanhost::plugin_dir(o);
  EXPECT_FALSE(built.empty());
  setenv("WWANHOST_PLUGIN_DIR", "/from/env", 1);
  EXPECT_EQ(wwanhost::plugin_dir(o), "/from/env");
  o.plugin_dir = "/from/option";
  EXPECT_EQ(wwanhost::plugin_dir(o), "/from/option");
  unsetenv("WWANHOST_PLUGIN_DIR");
}

class FindModems : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/wwanhost-test-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void device(const std::string &name, const char *vendor, const char *product) {
    std::filesystem::create_directories(dir_ + "/" + name);
    if (vendor) std::ofstream(dir_ + "/" + name + "/idVendor") << vendor;
    if (product) std::ofstream(dir_ + "/" + name + "/idProduct") << product;
  }
  std::string dir_;
};

TEST_F(FindModems, OnlySupportedDevicesNoInterfacesOrHubs) {
  device("usb1", "1d6b\n", "0002\n");     // root hub
  device("1-1", "1199\n", "9071\n");      // MC7455
  device("1-1:1.3", "1199\n", "9071\n");  // an interface, not a device
  device("2-1", "2c7c\n", "0125\n");      // EC25
  device("1-2", "0bda\n", "8153\n");      // an Ethernet adapter
  device("1-3", "2c7c\n", nullptr);       // identity unreadable
  device("1-4", "zzzz\n", "0125\n");      // identity not hexadecimal
  device("1-1.4", "1199\n", "9091\n");    // EM7565 behind a hub
  auto found = wwanhost::find_modems(dir_);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "1-1");
  EXPECT_EQ(found[0].plugin, "modem_mc74xx");
  EXPECT_EQ(found[1].name, "1-1.4");
  EXPECT_EQ(found[1].plugin, "modem_em7565");
  EXPECT_EQ(found[2].name, "2-1");
  EXPECT_EQ(found[2].plugin, "modem_ec2x");
}

TEST_F(FindModems, MissingDirectoryGivesNone) {
  EXPECT_TRUE(wwanhost::find_modems(dir_ + "/absent").empty());
}

}  // namespace
