// The command pipe as a router process uses it: the host daemon runs with a simulated modem, a shell
// writes a command into the pipe, and the host library's call log shows the request arrive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modemkit/devfifo.h"
#include "routerbox/box.h"
#include "routerbox/modemsim.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "wwanhost.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char *kDaemonLog = "/var/log/wwanhostd.log";

std::string file_text(const std::string &path) { return testsupport::read_file(path); }
using testsupport::wait_until;

bool has_line(const std::string &path, const std::string &line) {
  for (const std::string &l : testsupport::read_lines(path))
    if (l == line) return true;
  return false;
}

// wwanhostd as the router's start-up runs it, its output in kDaemonLog; killed if the test leaves it.
class Daemon {
 public:
  Daemon() : process_({std::string(CELLROUTER_BIN_DIR) + "/wwanhostd", "--poll", "2"}, kDaemonLog) {}
  // Ends it with SIGTERM; its exit status, or -1 when it does not end in time.
  int stop() { return process_.stop(SIGTERM, 30s); }

 private:
  testsupport::Process process_;
};

void sh(const std::string &cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

TEST(DevFifoHost, EchoIntoThePipeReachesTheHost) {
  routerbox::ModemSim sim{"2C7C:0125", std::string(CELLROUTER_SCENARIOS) + "/EC25-E_lte.scn"};
  // One SIM, in slot A.
  sh("kvstore set 0x001E4000 uint 0 && kvstore set 0x801E7560 uint 1 && kvstore set 0x801E2BC0 str E");
  Daemon d;
  const std::string calls = WWANHOST_CALLS_DEFAULT;
  ASSERT_TRUE(wait_until(
      [] {
        struct stat st {};
        return stat(DEVFIFO_PATH, &st) == 0 && S_ISFIFO(st.st_mode);
      },
      20s))
      << file_text(kDaemonLog);

  // Written at once, whether or not the modem is up yet: the text waits in the pipe until the host runs
  // the handler for its modem.
  sh("echo \"5 0;\" > " DEVFIFO_PATH);
  const std::string start = "start_connection(record, 1-1 2C7C:0125)";
  EXPECT_TRUE(wait_until([&] { return has_line(calls, start); }, 90s))
      << file_text(calls) << file_text(kDaemonLog);

  // A command in two writes, and two in one.
  sh("printf '14 ' > " DEVFIFO_PATH " && printf '3;10 1 hello;' > " DEVFIFO_PATH);
  EXPECT_TRUE(wait_until([&] { return has_line(calls, "sms_server(1, \"hello\")"); }, 20s))
      << file_text(calls);
  EXPECT_TRUE(has_line(calls, "get_apn_profile_index(3)")) << file_text(calls);

  EXPECT_EQ(d.stop(), 0) << file_text(kDaemonLog);
}

}  // namespace
