// The cellular library in a process without the host library (a tool that only talks QMI, say): it
// loads, and a command whose host function is missing is skipped with a log line, while the plug-in
// slots, which come with the device, still run.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "modemkit/atcmd.h"
#include "modemkit/devfifo.h"
#include "routerbox/box.h"
#include "testsupport/files.h"

namespace {

int g_prefer_calls = 0;
int prefer_mode(usb_device *, int, int) {
  ++g_prefer_calls;
  return 0;
}

std::string file_text(const char *path) { return testsupport::read_file(path); }

TEST(DevFifoWithoutHost, HostCommandsAreSkippedAndSlotsRun) {
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "start_connection"), nullptr)
      << "this program must not have the host library";
  ASSERT_TRUE(mkdir(ATCMD_LOG_DIR, 0755) == 0 || errno == EEXIST);
  ASSERT_EQ(mkfifo(DEVFIFO_PATH, 0600), 0) << std::strerror(errno);
  int holder = open(DEVFIFO_PATH, O_RDWR | O_NONBLOCK);
  ASSERT_GE(holder, 0);

  cell_ops_t ops{};
  ops.slot[CELL_OP_APL_SET_PREFER_MODE] = reinterpret_cast<cell_op_fn>(&prefer_mode);
  dev_ops_t dev_ops{};
  dev_ops.cell_ops = &ops;
  usb_device dev{};
  dev.dev_ops = &dev_ops;

  const char text[] = "5 0;10 1 hi;7;14 1;";
  ASSERT_EQ(write(holder, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
  EXPECT_EQ(check_fifo_device_handler_cmd(&dev), 0);
  EXPECT_EQ(g_prefer_calls, 1);
  routerbox::flush_syslog();
  const std::string log = file_text(routerbox::kSyslogPath);
  const std::pair<const char *, const char *> skipped[] = {
      {"5", "start_connection"}, {"10", "sms_server"}, {"14", "get_apn_profile_index"}};
  for (const auto &[number, fn] : skipped)
    EXPECT_NE(log.find(std::string("command ") + number + " needs " + fn), std::string::npos) << fn << "\n"
                                                                                              << log;
  close(holder);
}

}  // namespace
