// The daemon's plug-in choice, command line and device walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostcore.h"
#include "support/router_guard.h"
#include "testsupport/process.h"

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
      {{"--on-router", "--once"}, true, 5, true, ""},
      {{"--once", "-v"}, true, 5, true, ""},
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

using testsupport::Ran;

// Runs the built daemon on this workstation (outside any box) with `args` and ROUTERBOX as given
// (nullptr: unset), its working directory `cwd`.
Ran run_daemon(const std::vector<std::string> &args, const char *routerbox_env, const std::string &cwd) {
  std::vector<std::string> argv{std::string(CELLROUTER_BIN_DIR) + "/wwanhostd"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run_to_end(argv, "ROUTERBOX", routerbox_env, cwd);
}

// Outside a box the daemon stops before it makes a directory or runs a command: a workstation with a
// modem plugged in must not get the router's drivers, /var/config removal or /proc/irq writes. A
// ROUTERBOX=1 left in a workstation shell is not a box either (its /sys is the real one).
TEST(Refusal, OutsideABoxWithoutOnRouter) {
  for (const char *env : {static_cast<const char *>(nullptr), "1", "0"}) {
    const Ran r = run_daemon({"--once", "--poll", "1"}, env, "/");
    EXPECT_EQ(r.status, 3) << (env ? env : "(unset)") << ": " << r.err;
    EXPECT_NE(r.err.find("wwanhostd: not in a router box"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--on-router"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(support::inside_router_box());
}

// Help, version and usage errors need no box, and each status is the one the help lists.
TEST(Refusal, HelpVersionAndUsageAnywhere) {
  const Ran help = run_daemon({"--help"}, nullptr, "/");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--on-router"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("3 refused"), std::string::npos) << help.out;
  const Ran version = run_daemon({"--version"}, nullptr, "/");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("wwanhostd (cellrouter) ", 0), 0u) << version.out;
  const Ran bad = run_daemon({"--on-router", "--frobnicate"}, nullptr, "/");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "wwanhostd: unknown option '--frobnicate'; see wwanhostd --help\n");
}

TEST(PluginDir, OptionThenSettingThenBesideTheProgram) {
  wwanhost::Options o;
  unsetenv("WWANHOST_PLUGIN_DIR");
  // This test program lies in the build's bin/ like the daemon, so the built plug-ins are found.
  const std::string built = wwanhost::plugin_dir(o);
  struct stat st {};
  EXPECT_EQ(::stat((built + "/modem_ec2x.so").c_str(), &st), 0) << built;
  setenv("WWANHOST_PLUGIN_DIR", "/from/env", 1);
  EXPECT_EQ(wwanhost::plugin_dir(o), "/from/env");
  o.plugin_dir = "/from/option";
  EXPECT_EQ(wwanhost::plugin_dir(o), "/from/option");
  unsetenv("WWANHOST_PLUGIN_DIR");
}

// A daemon staged under a root (ROOT/usr/sbin) finds the plug-ins staged with it; one whose plug-in
// folder is missing falls back to where the installation puts them.
TEST(PluginDir, DefaultIsTheFolderInstalledBesideTheDaemon) {
  char t[] = "/tmp/wwanhost-root-XXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  const std::string root = t, sbin = root + "/usr/sbin";
  std::filesystem::create_directories(sbin);
  EXPECT_EQ(wwanhost::default_plugin_dir(sbin), wwanhost::kPluginInstallDir);
  const std::string staged = sbin + "/" + wwanhost::kPluginDirFromProgram;
  std::filesystem::create_directories(staged);
  EXPECT_EQ(wwanhost::default_plugin_dir(sbin), std::filesystem::canonical(staged).string());
  EXPECT_EQ(wwanhost::default_plugin_dir(""), wwanhost::kPluginInstallDir);
  std::filesystem::remove_all(root);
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
