// What a program finds when it runs inside a box (this program is started inside one by its main).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "routerbox/box.h"

namespace rb = routerbox;
using ::testing::HasSubstr;

namespace {

// A path that cannot be opened gives an empty string, not an error, so a missing file shows up as
// a failed comparison in the test that reads it. Line ends are kept, which is why expected texts
// carry their "\n".
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Returns -1 for a directory that cannot be opened, so a check for 0 demands a directory that
// exists and is empty.
int entries(const char* dir) {
  DIR* d = ::opendir(dir);
  if (!d) return -1;
  int n = 0;
  while (dirent* e = ::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  ::closedir(d);
  return n;
}

}  // namespace

TEST(InsideBox, EnvironmentSaysBoxStoreAndTrace) {
  EXPECT_TRUE(rb::inside_box());
  ASSERT_NE(std::getenv("KVSTORE_PATH"), nullptr);
  EXPECT_STREQ(std::getenv("KVSTORE_PATH"), rb::kStorePath);
  ASSERT_NE(std::getenv("CMDRUNNER_TRACE"), nullptr);
  EXPECT_STREQ(std::getenv("CMDRUNNER_TRACE"), rb::kTracePath);
  // Nested use stays in the box it is in.
  char arg0[] = "prog";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(rb::rerun_in_box(1, argv), -1);
}

TEST(InsideBox, ThePidNamespaceIsTheBoxs) {
  EXPECT_EQ(slurp("/proc/1/comm"), "routerbox-init\n");
  // Numbers in a new pid namespace start at 1, so a low pid shows that this process does not count
  // among the workstation's. The bound leaves room for what the box started earlier.
  EXPECT_LT(::getpid(), 100);
}

TEST(InsideBox, SyslogMessageIsOneLineOnceFlushed) {
  ::openlog("rbtest", LOG_PID, LOG_USER);
  ::syslog(LOG_DEBUG, "first part\nsecond part");
  ::closelog();
  // The sink is another process, so the log may be read only after the flush has succeeded;
  // without it the line might not be there yet.
  ASSERT_TRUE(rb::flush_syslog());
  std::string want =
      "routerbox user.debug rbtest[" + std::to_string(::getpid()) + "]: first part second part\n";
  EXPECT_THAT(slurp(rb::kSyslogPath), HasSubstr(want));
}

// The number in front is facility * 8 + severity: 15 = 1 * 8 + 7 is user.debug, 191 = 23 * 8 + 7
// is local7.debug. With no number, or one above 191 such as 999, the line counts as user.notice,
// and the unusable "<999>" stays in the text.
TEST(InsideBox, SyslogSinkWritesWhatEverySenderSends) {
  // Raw datagrams as other syslog clients send them: with or without priority and time stamp.
  struct Row {
    std::string datagram;
    // Where the sender gave no time stamp the sink adds its own, which the test cannot predict, so
    // those rows begin with the space that follows it. The first row brings its stamp and can name
    // the whole line.
    std::string line_end;  // what the line holds after the time stamp
  } rows[] = {
      {"<15>Jan  2 03:04:05 tagA: with stamp", "Jan  2 03:04:05 routerbox user.debug tagA: with stamp\n"},
      {"<191>tagB: local seven", " routerbox local7.debug tagB: local seven\n"},
      {"<0>kernel says", " routerbox kern.emerg kernel says\n"},
      {"no priority at all", " routerbox user.notice no priority at all\n"},
      {"<999>too high", " routerbox user.notice <999>too high\n"},
      {"<14>two\nlines\n", " routerbox user.info two lines\n"},
  };
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "/dev/log");
  for (const Row& row : rows) {
    // Emptying the file for each row lets the count of line ends below speak for this datagram
    // alone.
    ASSERT_EQ(::truncate(rb::kSyslogPath, 0), 0);
    ASSERT_EQ(::sendto(fd, row.datagram.data(), row.datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                       sizeof addr),
              static_cast<ssize_t>(row.datagram.size()));
    ASSERT_TRUE(rb::flush_syslog());
    std::string log = slurp(rb::kSyslogPath);
    // Also holds for "two\nlines\n": the inner line end becomes a space and the last one is not
    // doubled.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // Must stop the test here, since the unsigned subtraction below would wrap on a shorter log
    // and substr would throw.
    ASSERT_GE(log.size(), row.line_end.size()) << log;
    EXPECT_EQ(log.substr(log.size() - row.line_end.size()), row.line_end) << row.datagram;
  }
  ::close(fd);
}

TEST(InsideBox, DeviceNodesAreTheUsualOnes) {
  struct Row {
    const char* path;
    unsigned major, minor;
  } rows[] = {{"/dev/null", 1, 3},    {"/dev/zero", 1, 5}, {"/dev/full", 1, 7},   {"/dev/random", 1, 8},
              {"/dev/urandom", 1, 9}, {"/dev/tty", 5, 0},  {"/dev/fuse", 10, 229}};
  for (const Row& row : rows) {
    struct stat st {};
    ASSERT_EQ(::stat(row.path, &st), 0) << row.path;
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << row.path;
    // major and minor are function-like macros here; the fields of the same names are left alone
    // because no parenthesis follows them.
    EXPECT_EQ(major(st.st_rdev), row.major) << row.path;
    EXPECT_EQ(minor(st.st_rdev), row.minor) << row.path;
  }
  // Opening and writing proves that the node works as a device; on a mount that forbids devices
  // its numbers would still look right but the open would fail.
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(::write(full, "x", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  ::close(full);
}

TEST(InsideBox, PtysComeFromTheBoxsOwnDevptsInstance) {
  // readlink adds no terminator; the zeroed array and the byte held back supply it.
  char target[64] = {};
  ASSERT_GT(::readlink("/dev/ptmx", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "pts/ptmx");
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  // The slave side cannot be opened while it is locked, so this has to come before the open below.
  ASSERT_EQ(::unlockpt(master), 0);
  std::string slave = ::ptsname(master);
  EXPECT_EQ(slave.rfind("/dev/pts/", 0), 0u);
  // A fresh instance numbers from 0: no host terminal shows up here.
  EXPECT_LE(entries("/dev/pts"), 8);  // ptmx plus the few this box opened
  int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(s, 0);
  ::close(s);
  ::close(master);
}

TEST(InsideBox, SharedMemoryWorks) {
  std::string name = "/rbtest" + std::to_string(::getpid());
  int fd = ::shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct stat st {};
  // The object must appear as a file under /dev/shm, so the name is looked up before it is
  // unlinked.
  EXPECT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
  ::shm_unlink(name.c_str());
}

TEST(InsideBox, UsbTreeIsEmptyForTheModemSimulatorAndNetHasLoopback) {
  EXPECT_EQ(entries("/sys/bus/usb/devices"), 0);
  EXPECT_EQ(entries("/sys/bus/usb/drivers"), 0);
  struct stat st {};
  EXPECT_EQ(::stat("/sys/class/net/lo", &st), 0);
  EXPECT_NE(::stat("/tmp/Cellular", &st), 0);
  EXPECT_NE(::stat("/tmp/GNSS", &st), 0);
}

TEST(InsideBox, StubsAreOnPathForServices) {
  // Services run their commands through /bin/sh; the stub answers there as well.
  ASSERT_EQ(std::system("modprobe -r option"), 0);
  // system() returns after the command has ended, so the stub's record is already in the log.
  EXPECT_THAT(slurp(rb::kStubLogPath), HasSubstr("modprobe -r option\n"));
}
