// The library's small process utilities: exec_cmd, check_dir, get_pid_from_file, get_uptime_ and the
// no-op sync_with_system.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "modemkit/driver.h"

// Checks the utilities through visible effects: exit statuses, files left behind and returned
// numbers. Each DriverUtils test works in a temporary directory of its own, which also receives
// the command trace and is deleted afterwards. The last test needs no directory and goes through a
// C function instead, showing that the header also serves C code.
extern "C" int c_usb_location(const char* name, int* bus, int* port, int* level);

namespace {

namespace fs = std::filesystem;

class DriverUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must be writable and is read only after
    // the call.
    char tmpl[] = "/tmp/drvutil.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("CMDRUNNER_TRACE", (dir / "trace").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  fs::path dir;
};

TEST_F(DriverUtils, ExecCmdGivesTheExitStatus) {
  struct Case {
    const char* cmd;
    int status;
  };
  // A shell reports 127 for a command it cannot find. Passing the text through "%s" keeps it from
  // being read as a format.
  for (const Case& c : {Case{"true", 0}, Case{"exit 3", 3}, Case{"false", 1}, Case{"exit 255", 255},
                        Case{"/nonexistent/command 2>/dev/null", 127}}) {
    EXPECT_EQ(exec_cmd("%s", c.cmd), c.status) << c.cmd;
  }
}

TEST_F(DriverUtils, ExecCmdFormatsLikePrintf) {
  const fs::path out = dir / "out";
  // Doubled percent signs survive the first formatting, so the shell runs printf '%s-%d' abc 42.
  EXPECT_EQ(exec_cmd("printf '%%s-%%d' %s %d > %s", "abc", 42, out.c_str()), 0);
  std::ifstream in(out);
  std::string got;
  std::getline(in, got);
  EXPECT_EQ(got, "abc-42");
}

TEST_F(DriverUtils, ExecCmdRefusesALineThatDoesNotFit) {
  const fs::path marker = dir / "ran";
  // 255 characters fit the 256-byte buffer, 256 do not; a refused line is not run at all.
  std::string fits = "touch " + marker.string() + " #";
  // The padding follows a #, so the shell ignores it.
  fits.append(255 - fits.size(), 'x');
  std::string too_long = fits + "y";
  // The refused line goes first, while a missing marker still proves that nothing ran.
  EXPECT_EQ(exec_cmd("%s", too_long.c_str()), -1);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(exec_cmd("%s", fits.c_str()), 0);
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(DriverUtils, CheckDir) {
  fs::create_directories(dir / "sub");
  write(dir / "file", "x");
  EXPECT_EQ(check_dir((dir / "sub").c_str()), 1);
  EXPECT_EQ(check_dir((dir / "file").c_str()), -1);
  EXPECT_EQ(check_dir((dir / "missing").c_str()), -1);
  EXPECT_EQ(check_dir(nullptr), -1);
}

TEST_F(DriverUtils, PidFromFile) {
  struct Case {
    const char* content;
    int pid;
  };
  // Leading blanks are skipped and reading stops after the digits; 0 means no number was found.
  for (const Case& c :
       {Case{"1234\n", 1234}, Case{"  42 more text", 42}, Case{"77", 77}, Case{"", 0}, Case{"abc", 0}}) {
    write(dir / "pid", c.content);
    EXPECT_EQ(get_pid_from_file((dir / "pid").c_str()), c.pid) << c.content;
  }
  EXPECT_EQ(get_pid_from_file((dir / "missing").c_str()), 0);
}

TEST_F(DriverUtils, UptimeIsWholeSecondsOfProcUptime) {
  double before = 0;
  std::ifstream("/proc/uptime") >> before;
  long up = get_uptime_();
  double after = 0;
  std::ifstream("/proc/uptime") >> after;
  // Two readings bracket the call, so a second ticking over in between cannot fail the test.
  EXPECT_GE(up, static_cast<long>(before));
  EXPECT_LE(up, static_cast<long>(after));
  EXPECT_GT(up, 0);
}

TEST_F(DriverUtils, SyncWithSystemDoesNothing) {
  usb_device d{};
  EXPECT_EQ(sync_with_system(1, 1, &d), 0);
  EXPECT_EQ(sync_with_system(3, 1, nullptr), 0);
  EXPECT_FALSE(fs::exists(dir / "trace"));
}

TEST(DriverFromC, HeaderServesACHost) {
  // The starting values differ from the expected ones, so an output left unwritten is noticed.
  int bus = 0, port = -1, level = 0;
  EXPECT_EQ(c_usb_location("2-3.1", &bus, &port, &level), 1);
  EXPECT_EQ(bus, 2);
  EXPECT_EQ(port, 2);
  EXPECT_EQ(level, 2);
}

}  // namespace
