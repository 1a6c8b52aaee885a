// AT channel helpers that need no router paths: the port the library sends on, the OK check, serial
// port set-up, epoll registration and log backups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "modemkit/atcmd.h"
#include "modemkit/driver.h"

// Checks AT channel helpers by both their return value and what they leave behind in a buffer, a
// descriptor or a directory. The port tests chain usb_device to dev_ops_t to dev_node_t on the
// stack, while the serial, epoll and backup tests use real kernel objects: a pty, a pipe and
// temporary files. The function declared here is defined in a C source, so the port lookup is also
// run from C; it also clears the global thread_stop.
extern "C" int c_first_port_and_list(usb_device* device, char* buf, int size, int* items_left);

namespace {

// One row of the port table. size is what get_at_port is told, which may be less than the 64 bytes
// the test really has.
struct PortCase {
  const char* name;
  const char* aux;
  const char* at;
  const char* at2;
  int size;
  int want;
  std::string want_buf;
};
// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class AtcmdGetAtPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(AtcmdGetAtPort, ChoosesInOrder) {
  const PortCase& c = GetParam();
  dev_node_t node{};
  std::snprintf(node.aux_port, sizeof node.aux_port, "%s", c.aux);
  std::snprintf(node.at_port, sizeof node.at_port, "%s", c.at);
  std::snprintf(node.at_port2, sizeof node.at_port2, "%s", c.at2);
  dev_ops_t ops{};
  ops.dev_node = &node;
  usb_device dev{};
  dev.dev_ops = &ops;
  // The fill makes a buffer that was not written recognisable: 63 Z's and a final NUL, which
  // equals kUntouched. The NUL also keeps the std::string conversion inside the array.
  char buf[64];
  std::memset(buf, 'Z', sizeof buf);
  buf[sizeof buf - 1] = '\0';
  EXPECT_EQ(get_at_port(&dev, buf, c.size), c.want);
  EXPECT_EQ(std::string(buf), c.want_buf);
}

const std::string kUntouched(63, 'Z');

// Each of the first four rows empties one more field, which fixes the order at_port, at_port2,
// aux_port, then -3. In the last row size 6 leaves room for five characters and the NUL, so
// "/dev/ttyUSB2" becomes "/dev/".
INSTANTIATE_TEST_SUITE_P(
    Ports, AtcmdGetAtPort,
    ::testing::Values(PortCase{"at_port_first", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", 64, 1,
                               "/dev/ttyUSB2"},
                      PortCase{"then_at_port2", "/dev/ttyUSB1", "", "/dev/ttyUSB3", 64, 1, "/dev/ttyUSB3"},
                      PortCase{"then_aux_port", "/dev/ttyUSB1", "", "", 64, 1, "/dev/ttyUSB1"},
                      PortCase{"none_leaves_the_buffer_alone", "", "", "", 64, -3, kUntouched},
                      PortCase{"cut_to_the_buffer", "", "/dev/ttyUSB2", "", 6, 1, "/dev/"}),
    [](const auto& i) { return std::string(i.param.name); });

// The chain is cut at the device, then at dev_ops, then at dev_node; each gives the same -3 as
// empty port fields.
TEST(AtcmdGetAtPortRecords, MissingRecordsHaveNoPort) {
  char buf[16] = "keep";
  EXPECT_EQ(get_at_port(nullptr, buf, sizeof buf), -3);
  usb_device dev{};
  EXPECT_EQ(get_at_port(&dev, buf, sizeof buf), -3);
  dev_ops_t ops{};
  dev.dev_ops = &ops;
  EXPECT_EQ(get_at_port(&dev, buf, sizeof buf), -3);
  EXPECT_STREQ(buf, "keep");
}

TEST(AtcmdGetAtPortRecords, FullWidthFieldIsBounded) {
  // A 32-byte field without its NUL ends at the field.
  dev_node_t node{};
  std::memset(node.at_port, 'a', sizeof node.at_port);
  // A copy that ran on into this field would show b's in the result.
  std::memset(node.at_port2, 'b', sizeof node.at_port2);
  dev_ops_t ops{};
  ops.dev_node = &node;
  usb_device dev{};
  dev.dev_ops = &ops;
  char buf[64];
  EXPECT_EQ(get_at_port(&dev, buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), std::string(32, 'a'));
}

TEST(AtcmdHeaderFromC, ListAndPort) {
  dev_node_t node{};
  std::snprintf(node.at_port2, sizeof node.at_port2, "/dev/ttyUSB3");
  dev_ops_t ops{};
  ops.dev_node = &node;
  usb_device dev{};
  dev.dev_ops = &ops;
  char buf[32] = {0};
  // Starts at a value other than the expected 0, so the check proves that the C function stored a
  // result.
  int left = -1;
  EXPECT_EQ(c_first_port_and_list(&dev, buf, sizeof buf, &left), 1);
  EXPECT_STREQ(buf, "/dev/ttyUSB3");
  EXPECT_EQ(left, 0);
}

struct OkCase {
  const char* name;
  const char* text;
  int want;
};
void PrintTo(const OkCase& c, std::ostream* os) { *os << c.name; }

class AtcmdCheckOk : public ::testing::TestWithParam<OkCase> {};

TEST_P(AtcmdCheckOk, NeedsOkAndCarriageReturn) { EXPECT_EQ(check_ok(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Answers, AtcmdCheckOk,
                         ::testing::Values(OkCase{"ok_line", "ATE1\r\r\nOK\r\n", 1},
                                           OkCase{"ok_without_cr", "ATE1\r\r\nOK", 0},
                                           OkCase{"error", "ATE1\r\r\nERROR\r\n", 0}, OkCase{"empty", "", 0},
                                           OkCase{"null", nullptr, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(AtcmdOpenPort, SetsTheSerialModes) {
  int master = -1, slave = -1;
  char name[128] = {0};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // Opened by name rather than through slave, so the flags checked below belong to the descriptor
  // open_port made.
  int fd = open_port(name, O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  struct termios t {};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(IGNPAR));
  EXPECT_EQ(t.c_oflag, 0u);
  EXPECT_EQ(t.c_lflag, static_cast<tcflag_t>(ICANON));
  // Control flags are tested bit by bit, because this word also carries other settings such as the
  // speed.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B230400));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  // Non-blocking as asked, and not handed to the shell commands the host runs.
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  // Canonical input: a read returns one line.
  ASSERT_EQ(write(master, "A\r\nB\r\n", 6), 6);
  char buf[16] = {0};
  // The descriptor is non-blocking, so a read before the line arrives would fail instead of
  // waiting.
  usleep(20000);
  // Six bytes are waiting but only "A\r\n" comes back. The carriage return survives because the
  // input flags hold no ICRNL.
  EXPECT_EQ(read(fd, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "A\r\n");
  close(fd);
  close(slave);
  close(master);
}

TEST(AtcmdOpenPort, NotATerminalOrMissing) {
  char dir[] = "/tmp/atcmd-unit-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/node";
  // The temporary stream closes at the end of this statement, so the file exists before open_port
  // runs.
  std::ofstream(file) << "x";
  int fd = open_port(file.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);  // a node that is no terminal is still opened
  if (fd >= 0) close(fd);
  EXPECT_LT(open_port((std::string(dir) + "/absent").c_str(), O_RDONLY), 0);
  EXPECT_LT(open_port(nullptr, O_RDONLY), 0);
  std::filesystem::remove_all(dir);
}

TEST(AtcmdAddEvent, RegistersForInput) {
  int ep = epoll_create(4);
  ASSERT_GE(ep, 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Zeroed, so the descriptor and event mask checked below must have been filled in by add_event.
  struct epoll_event ev {};
  EXPECT_EQ(add_event(p[0], &ev, ep), 0);
  EXPECT_EQ(ev.data.fd, p[0]);
  EXPECT_EQ(ev.events, static_cast<uint32_t>(EPOLLIN));
  ASSERT_EQ(write(p[1], "x", 1), 1);
  struct epoll_event got[4];
  ASSERT_EQ(epoll_wait(ep, got, 4, 1000), 1);
  EXPECT_EQ(got[0].data.fd, p[0]);
  // Not positive, or the registration fails (already there; not an epoll set).
  EXPECT_EQ(add_event(0, &ev, ep), -1);
  EXPECT_EQ(add_event(-1, &ev, ep), -1);
  EXPECT_EQ(add_event(p[0], &ev, ep), -1);
  EXPECT_EQ(add_event(p[0], &ev, p[1]), -1);
  close(p[0]);
  close(p[1]);
  close(ep);
}

TEST(AtcmdBackupLogFile, RenamesToTheUptimeName) {
  char dir[] = "/tmp/atcmd-unit-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string log = std::string(dir) + "/atcmd.log";
  std::ofstream(log) << "* 1\r\nx\r\n\r\n";
  // The backup's suffix is an uptime that can tick during the call, so it is read on both sides.
  // With 100 before and 101 after, the loop looks for .100 and .101 and must find exactly one.
  long before = get_uptime_();
  EXPECT_EQ(backup_log_file(log.c_str()), 0);
  long after = get_uptime_();
  EXPECT_FALSE(std::filesystem::exists(log));
  int found = 0;
  for (long t = before; t <= after; ++t)
    found += std::filesystem::exists(log + "." + std::to_string(t)) ? 1 : 0;
  EXPECT_EQ(found, 1);
  EXPECT_EQ(backup_log_file(log.c_str()), -1);  // nothing left to rename
  std::filesystem::remove_all(dir);
}

}  // namespace
