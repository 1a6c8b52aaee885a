// wwanhostd end to end, each test in a fresh box: a simulated modem, the daemon and the plug-in of the
// modem's family; the store must end up holding what the modem's answers mean, and SIGTERM must end
// the readers at once and the daemon cleanly.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvstore.h"
#include "routerbox/box.h"
#include "routerbox/modemsim.h"
#include "testsupport/files.h"
#include "testsupport/process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char *kDaemonLog = "/var/log/wwanhostd.log";

// Keys the web interface reads (the record groups name them).
constexpr unsigned kModel = 0x801E0D01, kFirmware = 0x801E2B91, kManufacturer = 0x801E8600,
                   kImei = 0x801E2B81, kImsi = 0x801E5301, kIccid = 0x801E5311, kSimStatus = 0x801E3C01,
                   kOperator = 0x801E1001, kServiceType = 0x801E1301, kServiceName = 0x801E3E01,
                   kCsq = 0x801E0F01, kSignal = 0x801E0E01, kRssi = 0x801E5F00, kBand = 0x801E5230, kSinr = 0x801E2BE0;

std::string store_text(unsigned key) {
  int h = open_csman(nullptr, 0);
  if (h < 0) return "<no store>";
  char buf[256] = {};
  int r = read_csman_str_l(h, key, buf, sizeof buf);
  close_csman(h);
  return r < 0 ? "<unset>" : std::string(buf);
}

long store_uint(unsigned key) {
  int h = open_csman(nullptr, 0);
  if (h < 0) return -2;
  unsigned v = 0;
  int r = read_csman_uint(h, key, &v);
  close_csman(h);
  return r < 0 ? -1 : static_cast<long>(v);
}

void sh(const std::string &cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

std::string file_text(const std::string &path) { return testsupport::read_file(path); }

int task_count(pid_t pid) {
  DIR *d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (d == nullptr) return 0;
  int n = 0;
  while (struct dirent *e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// A zombie has no threads left to speak of.
bool exited(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  std::getline(f, s);
  auto p = s.rfind(')');
  return s.empty() || (p != std::string::npos && p + 2 < s.size() && s[p + 2] == 'Z');
}

// The daemon as the router's start-up runs it, its output in kDaemonLog.
class Daemon {
 public:
  explicit Daemon(std::vector<std::string> args = {"--poll", "2"})
      : process_(argv_of(std::move(args)), kDaemonLog) {}
  pid_t pid() const { return process_.pid(); }
  // Exit status, or -1 when it has not ended within `budget`.
  int wait(std::chrono::milliseconds budget) { return process_.wait(budget); }

 private:
  static std::vector<std::string> argv_of(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(CELLROUTER_BIN_DIR) + "/wwanhostd");
    return args;
  }
  testsupport::Process process_;
};

using testsupport::wait_until;

// What a router's configuration holds before the host starts: one SIM, in slot A.
void seed_single_sim(const char *variant) {
  sh("kvstore set 0x001E4000 uint 0 && kvstore set 0x801E7560 uint 1");
  if (variant[0] != '\0') sh(std::string("kvstore set 0x801E2BC0 str ") + variant);
}

struct EndToEnd {
  const char *what;
  const char *profile;
  const char *scenario;
  const char *variant;
  // Expected store contents, derived from the scenario's answers.
  const char *model, *firmware, *manufacturer, *imei, *imsi, *iccid, *oper;
  long service_type;
  const char *service_name;
  long csq, signal, rssi;
  const char *band;
  long sinr;  // the SINR key, dB; -1 unset
};

// Each modem on its own network (its NAME.inc), registered on LTE (access technology 7 -> 7 "LTE"):
// signal = csq * 100 / 31, RSSI = |2 * csq - 113|, the band from the family's serving-cell answer
// ("Active band: N", the band field of AT+QENG, "LTE band: BN"):
//   EC25-E  Vodafone.de, +CSQ: 14 -> 45 %, 85; band 20     EP06-E  Orange F, +CSQ: 21 -> 67 %, 71; band 7
//   MC7455  AT&T, +CSQ: 19 -> 61 %, 75; band 2              EM7565  Vodafone UK, +CSQ: 23 -> 74 %, 67; band 1
//   SIM8200 Telia, +CSQ: 28 -> 90 %, 57; band 3
// SINR: EP06-E's +QENG field 13 (12), MC7455's "SINR (dB): 7.4" (7), EM7565's "SINR (dB): 15.0" (15). The
// EC2x family (EC25-E, SIM8200) has no SINR query: its key stays unset, whatever an earlier poll left
// there (each case starts with 9 dB in it). On WCDMA the EP06 stores 0 for what the cell does not report
// and the Sierra plug-ins leave the field as the record had it (0); the EC25-E's key stays unset.
// Firmware texts are the answer line without its line end (the SIM8200's AT+GMR line keeps its "+GMR: "
// prefix, as the family's reader takes the line). The Sierra manufacturer is the "Manufacturer:" line
// of ATI; the SIM's IMSI and ICCID (its network's) come from AT+CIMI and "+ICCID: ...". The SIM8200 is
// known by its own identity: SIMCom's manufacturer text, model, firmware and IMEI 868910045123453 (its
// check digit 3 by the Luhn rule), none of them the EC25's that the profile's default scenario gives.
const EndToEnd kCases[] = {
    {"EC25_E", "2C7C:0125", "EC25-E_lte.scn", "E", "EC25", "EC25EFAR06A06M4G", "Quectel", "866758041234567",
     "262020123456789", "8949020000123456788", "Vodafone.de", 7, "LTE", 14, 45, 85, "Band 20", -1},
    {"EP06_E", "2C7C:0306", "EP06-E_lte.scn", "", "EP06", "EP06ELAR03A08M4G", "Quectel", "866758041234567",
     "208010123456789", "8933010000678901234", "Orange F", 7, "LTE", 21, 67, 71, "Band 7", 12},
    {"MC7455", "1199:9071", "MC7455_lte.scn", "", "MC7455",
     "SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 06:23:09", "Sierra Wireless, Incorporated",
     "359072061234567", "310410123456789", "8901410000789012346", "AT&T", 7, "LTE", 19, 61, 75, "Band 2", 7},
    {"EM7565", "1199:9091", "EM7565_lte.scn", "", "EM7565",
     "SWI9X50C_01.08.04.00 dbb5d0 jenkins 2018/08/21 21:40:11", "Sierra Wireless, Incorporated",
     "353533101234567", "234150123456789", "8944100000901234567", "Vodafone UK", 7, "LTE", 23, 74, 67,
     "Band 1", 15},
    {"SIM8200", "2C7C:0125", "SIM8200_lte.scn", "", "SIMCOM_SIM8200EA-M2", "+GMR: LE20B04SIM8200M22",
     "SIMCOM INCORPORATED", "868910045123453", "240010123456789", "8946010000567890128", "Telia", 7, "LTE",
     28, 90, 57, "Band 3", -1},
    // On WCDMA (access technology 2 -> 2 "WCDMA"): EC25-E +CSQ: 12 -> 38 %, RSSI 89, "Active band: 1" named
    // with the WCDMA table "WCDMA2100"; EP06-E +CSQ: 15 -> 48 %, 83, UARFCN 3011 (band 8) "WCDMA900";
    // MC7455 +CSQ: 13 -> 41 %, 87: the Sierra status report on WCDMA gives channel and LAC only, so the
    // host's record publishes no band name.
    {"EC25_E_WCDMA", "2C7C:0125", "EC25-E_wcdma.scn", "E", "EC25", "EC25EFAR06A06M4G", "Quectel",
     "866758041234567", "262020123456789", "8949020000123456788", "Vodafone.de", 2, "WCDMA", 12, 38, 89,
     "WCDMA2100", -1},
    {"EP06_E_WCDMA", "2C7C:0306", "EP06-E_wcdma.scn", "", "EP06", "EP06ELAR03A08M4G", "Quectel",
     "866758041234567", "208010123456789", "8933010000678901234", "Orange F", 2, "WCDMA", 15, 48, 83,
     "WCDMA900", 0},
    {"MC7455_WCDMA", "1199:9071", "MC7455_wcdma.scn", "", "MC7455",
     "SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 06:23:09", "Sierra Wireless, Incorporated",
     "359072061234567", "310410123456789", "8901410000789012346", "AT&T", 2, "WCDMA", 13, 41, 87, "", 0},
};

void PrintTo(const EndToEnd &c, std::ostream *os) { *os << c.what; }

class WwanhostdEndToEnd : public ::testing::TestWithParam<EndToEnd> {};

TEST_P(WwanhostdEndToEnd, BringsTheModemUpAndStopsOnSigterm) {
  const EndToEnd &c = GetParam();
  routerbox::ModemSim sim{c.profile, std::string(CELLROUTER_SCENARIOS) + "/" + c.scenario};
  seed_single_sim(c.variant);
  sh("kvstore set 0x801E2BE0 uint 9");
  Daemon d;
  ASSERT_TRUE(wait_until([&] { return store_text(kBand) == c.band && store_uint(kCsq) == c.csq; }, 90s))
      << "band " << store_text(kBand) << "\n"
      << file_text(kDaemonLog);

  EXPECT_EQ(store_text(kModel), c.model);
  EXPECT_EQ(store_text(kFirmware), c.firmware);
  EXPECT_EQ(store_text(kManufacturer), c.manufacturer);
  EXPECT_EQ(store_text(kImei), c.imei);
  EXPECT_EQ(store_text(kImsi), c.imsi);
  EXPECT_EQ(store_text(kIccid), c.iccid);
  EXPECT_EQ(store_uint(kSimStatus), 1);
  EXPECT_EQ(store_text(kOperator), c.oper);
  EXPECT_EQ(store_uint(kServiceType), c.service_type);
  EXPECT_EQ(store_text(kServiceName), c.service_name);
  EXPECT_EQ(store_uint(kCsq), c.csq);
  EXPECT_EQ(store_uint(kSignal), c.signal);
  EXPECT_EQ(store_uint(kRssi), c.rssi);
  EXPECT_EQ(store_text(kBand), c.band);
  // The status group is written before the host clears a SINR its plug-in does not measure.
  wait_until([&] { return store_uint(kSinr) == c.sinr; }, 5s);
  EXPECT_EQ(store_uint(kSinr), c.sinr);

  // Main thread, signal thread and the AT reader at least.
  EXPECT_GE(task_count(d.pid()), 3);
  ASSERT_EQ(kill(d.pid(), SIGTERM), 0);
  const auto t0 = Clock::now();
  bool readers_gone = wait_until([&] { return exited(d.pid()) || task_count(d.pid()) <= 1; }, 2000ms);
  EXPECT_TRUE(readers_gone) << "threads left after 2 s: " << task_count(d.pid());
  EXPECT_LE(Clock::now() - t0, 2100ms);
  EXPECT_EQ(d.wait(60s), 0) << file_text(kDaemonLog);
  // Every reader ended on its own, none had to be cancelled.
  EXPECT_EQ(file_text(kDaemonLog).find("did not end"), std::string::npos) << file_text(kDaemonLog);
  // The drivers were unloaded on the way out.
  EXPECT_NE(file_text(kDaemonLog).find("remove_device_driver (slot 7): 1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Families, WwanhostdEndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EndToEnd> &i) {
                           return std::string(i.param.what);
                         });

// The SIM wants its PIN and the configuration holds it: the SIM check enters it and the SIM is ready;
// the code shows in no output of the daemon and no host call.
TEST(Wwanhostd, PinFromTheConfigurationUnlocksTheSimAndStaysSecret) {
  routerbox::ModemSim sim{"2C7C:0125", std::string(CELLROUTER_SCENARIOS) + "/EC25-E_pin.scn"};
  seed_single_sim("E");
  sh("kvstore set 0x001E4090 str 1234");
  Daemon d;
  ASSERT_TRUE(wait_until([] { return store_text(kOperator) == "Vodafone.de"; }, 90s))
      << file_text(kDaemonLog);
  EXPECT_EQ(store_uint(kSimStatus), 1);
  kill(d.pid(), SIGTERM);
  EXPECT_EQ(d.wait(60s), 0);
  EXPECT_EQ(file_text(kDaemonLog).find("1234"), std::string::npos) << file_text(kDaemonLog);
  EXPECT_EQ(file_text("/var/log/wwanhost-calls.log").find("1234"), std::string::npos);
  EXPECT_EQ(file_text(routerbox::kSyslogPath).find("\"1234\""), std::string::npos);
}

TEST(Wwanhostd, ModemThatDisappearsIsLoggedAndTakenBackWhenItReturns) {
  seed_single_sim("E");
  auto sim = std::make_unique<routerbox::ModemSim>("2C7C:0125",
                                                   std::string(CELLROUTER_SCENARIOS) + "/EC25-E_lte.scn");
  Daemon d;
  ASSERT_TRUE(wait_until([] { return store_text(kOperator) == "Vodafone.de"; }, 90s))
      << file_text(kDaemonLog);
  sim->stop();
  ASSERT_TRUE(
      wait_until([] { return file_text(kDaemonLog).find("modem 1-1 is gone") != std::string::npos; }, 30s))
      << file_text(kDaemonLog);
  EXPECT_FALSE(exited(d.pid()));
  // Plugged in again, now served by another network.
  sim = std::make_unique<routerbox::ModemSim>("2C7C:0125",
                                              std::string(CELLROUTER_SCENARIOS) + "/EC25-AU_lte.scn");
  EXPECT_TRUE(wait_until([] { return store_text(kOperator) == "Telstra"; }, 90s)) << file_text(kDaemonLog);
  kill(d.pid(), SIGTERM);
  EXPECT_EQ(d.wait(60s), 0) << file_text(kDaemonLog);
}

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// /tmp/Cellular full under the daemon (a small tmpfs, filled): the AT capture log cannot be written, so
// no answer reaches its command. The daemon says so once, with the cause, however many records fail;
// once there is room again it says that once too, and the modem comes up.
TEST(Wwanhostd, FullCaptureDirectoryIsLoggedOnceAndSoIsItsRecovery) {
  ASSERT_EQ(mkdir("/tmp/Cellular", 0755), 0);
  ASSERT_EQ(mount("tmpfs", "/tmp/Cellular", "tmpfs", 0, "size=64k"), 0);
  sh("dd if=/dev/zero of=/tmp/Cellular/filler bs=4k 2>/dev/null || true");
  routerbox::ModemSim sim{"2C7C:0125", std::string(CELLROUTER_SCENARIOS) + "/EC25-E_lte.scn"};
  seed_single_sim("E");
  Daemon d{{"--poll", "1"}};
  const std::string failing = "cannot write the AT capture log /tmp/Cellular/";
  const auto syslog_text = [] {
    routerbox::flush_syslog();
    return file_text(routerbox::kSyslogPath);
  };
  ASSERT_TRUE(wait_until([&] { return syslog_text().find(failing) != std::string::npos; }, 60s))
      << file_text(kDaemonLog);
  // Commands go on failing for some polls: still one line.
  std::this_thread::sleep_for(4s);
  std::string log = syslog_text();
  EXPECT_EQ(count_of(log, failing), 1) << log;
  EXPECT_NE(log.find(": No space left on device; AT answers are lost"), std::string::npos) << log;
  EXPECT_EQ(count_of(log, " is written again"), 0) << log;
  ASSERT_EQ(unlink("/tmp/Cellular/filler"), 0);
  EXPECT_TRUE(wait_until([] { return store_text(kOperator) == "Vodafone.de"; }, 90s))
      << file_text(kDaemonLog);
  log = syslog_text();
  EXPECT_EQ(count_of(log, failing), 1) << log;
  EXPECT_EQ(count_of(log, " is written again"), 1) << log;
  EXPECT_LT(log.find(failing), log.find("log /tmp/Cellular/atcmd.log is written again")) << log;
  kill(d.pid(), SIGTERM);
  EXPECT_EQ(d.wait(60s), 0) << file_text(kDaemonLog);
  umount2("/tmp/Cellular", MNT_DETACH);
}

// Three polls without an answer: the modem is stopped (drivers unloaded) and brought up again.
TEST(Wwanhostd, ModemThatStopsAnsweringIsStartedAgain) {
  routerbox::ModemSim sim{"1199:9091", WWANHOST_TEST_DATA "/silent_at.scn"};
  seed_single_sim("");
  Daemon d{{"--poll", "1", "--at-wait", "1"}};
  ASSERT_TRUE(wait_until([] { return count_of(file_text(kDaemonLog), "plug-in modem_em7565") >= 2; }, 120s))
      << file_text(kDaemonLog);
  const std::string log = file_text(kDaemonLog);
  EXPECT_NE(log.find("modem 1-1 does not answer (3)"), std::string::npos) << log;
  EXPECT_NE(log.find("modem 1-1 stopped answering; starting it again"), std::string::npos) << log;
  // The restart comes after exactly three silent polls: the third is the last one counted before it.
  const std::string before_restart = log.substr(0, log.find("stopped answering; starting it again"));
  EXPECT_EQ(count_of(before_restart, "modem 1-1 does not answer ("), 3) << log;
  EXPECT_NE(before_restart.find("modem 1-1 does not answer (3)"), std::string::npos) << log;
  EXPECT_GE(count_of(log, "remove_device_driver (slot 7): 1"), 1) << log;
  EXPECT_FALSE(exited(d.pid()));
  kill(d.pid(), SIGTERM);
  EXPECT_EQ(d.wait(60s), 0) << file_text(kDaemonLog);
}

// The liveness probe counts only an OK: a modem that answers the bare AT with ERROR alone is restarted
// after three polls like a silent one; unanswered probes that never come three in a row (silent, answer,
// silent, answer, silent) restart nothing.
struct Liveness {
  const char *what;
  const char *scenario;
  bool restarted;
};
const Liveness kLiveness[] = {
    {"ErrorOnly", "error_at.scn", true},
    {"SilentEveryOtherPoll", "flaky_at.scn", false},
};
void PrintTo(const Liveness &c, std::ostream *os) { *os << c.what; }
class WwanhostdLiveness : public ::testing::TestWithParam<Liveness> {};

TEST_P(WwanhostdLiveness, RestartsAfterThreeUnansweredPollsInARow) {
  const Liveness &c = GetParam();
  routerbox::ModemSim sim{"1199:9091", std::string(WWANHOST_TEST_DATA) + "/" + c.scenario};
  seed_single_sim("");
  Daemon d{{"--poll", "1", "--at-wait", "1"}};
  if (c.restarted) {
    ASSERT_TRUE(wait_until(
        [] {
          return file_text(kDaemonLog).find("modem 1-1 stopped answering; starting it again") !=
                 std::string::npos;
        },
        120s))
        << file_text(kDaemonLog);
    const std::string log = file_text(kDaemonLog);
    const std::string before_restart = log.substr(0, log.find("stopped answering; starting it again"));
    EXPECT_EQ(count_of(before_restart, "modem 1-1 does not answer ("), 3) << log;
    EXPECT_NE(before_restart.find("modem 1-1 does not answer (3)"), std::string::npos) << log;
  } else {
    // The sixth probe comes after the host looked at the fifth, unanswered one.
    auto probes = [&] {
      const auto cmds = sim.commands();
      return std::count(cmds.begin(), cmds.end(), "AT");
    };
    ASSERT_TRUE(wait_until([&] { return probes() >= 6; }, 120s)) << file_text(kDaemonLog);
    const std::string log = file_text(kDaemonLog);
    EXPECT_EQ(log.find("stopped answering"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "modem 1-1 does not answer (1)"), 3) << log;
    EXPECT_EQ(log.find("modem 1-1 does not answer (2)"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "plug-in modem_em7565"), 1) << log;
  }
  kill(d.pid(), SIGTERM);
  EXPECT_EQ(d.wait(60s), 0) << file_text(kDaemonLog);
}

INSTANTIATE_TEST_SUITE_P(Probes, WwanhostdLiveness, ::testing::ValuesIn(kLiveness),
                         [](const ::testing::TestParamInfo<Liveness> &i) {
                           return std::string(i.param.what);
                         });

// The command pipe takes commands for the modem: only the daemon's user may write it, whatever the umask
// the daemon was started with and whatever an earlier run left at its path.
TEST(Wwanhostd, CommandPipeIsTheOwnersOnly) {
  const char *fifo = "/tmp/Cellular/device_hander.fifo";
  struct Row {
    const char *what;
    const char *before;  // shell commands run first
    bool kept;           // the pipe there is the one used (else a new one: whoever held the old is cut off)
  };
  const Row rows[] = {
      {"nothing there", "true", false},
      {"a pipe open to everyone", "mkfifo -m 0666 /tmp/Cellular/device_hander.fifo", false},
      {"a file", "echo x > /tmp/Cellular/device_hander.fifo && chmod 0666 /tmp/Cellular/device_hander.fifo",
       false},
      {"the owner's pipe", "mkfifo -m 0600 /tmp/Cellular/device_hander.fifo", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    sh(std::string("mkdir -p /tmp/Cellular && rm -f /tmp/Cellular/device_hander.fifo && ") + row.before);
    struct stat left {};
    const bool had = lstat(fifo, &left) == 0;
    ::unlink(kDaemonLog);
    const mode_t old = ::umask(0);
    Daemon d{{"--poll", "1"}};
    ::umask(old);
    ASSERT_TRUE(
        wait_until([] { return file_text(kDaemonLog).find("no supported modem") != std::string::npos; }, 10s))
        << file_text(kDaemonLog);
    struct stat st {};
    ASSERT_EQ(lstat(fifo, &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (had) {
      EXPECT_EQ(st.st_ino == left.st_ino, row.kept);
    }
    kill(d.pid(), SIGTERM);
    EXPECT_EQ(d.wait(3s), 0) << file_text(kDaemonLog);
  }
}

// The status group the host publishes after each poll also carries a setting of the web interface
// (0x001E7DA0); the host reads the group before it writes it, so the setting keeps its value.
TEST(Wwanhostd, PollKeepsTheSettingTheStatusGroupCarries) {
  routerbox::ModemSim sim{"2C7C:0125", std::string(CELLROUTER_SCENARIOS) + "/EC25-E_lte.scn"};
  seed_single_sim("E");
  sh("kvstore set 0x001E7DA0 uint 5");
  Daemon d;
  // The operator reaches the store only through the status group: once it is there, the group was written.
  ASSERT_TRUE(wait_until([] { return store_text(kOperator) == "Vodafone.de"; }, 90s))
      << file_text(kDaemonLog);
  EXPECT_EQ(store_uint(0x001E7DA0), 5);
  kill(d.pid(), SIGTERM);
  EXPECT_EQ(d.wait(60s), 0) << file_text(kDaemonLog);
}

long store_raw32(unsigned key) {
  int h = open_csman(nullptr, 0);
  if (h < 0) return -2;
  int32_t v = 0;
  int r = read_csman(h, key, &v, 4, CSM_KIND_RAW);
  close_csman(h);
  return r < 0 ? -1 : v;
}

// The modem's QMI node: the host's QMI reader records what it gives and a disconnection indication
// (WDS packet-service status 1, no reconfiguration) reaches the two connection-state keys; a connected
// one writes nothing. nasprobe, run while the host reads the node, gets its answers.
TEST(Wwanhostd, QmiDisconnectionReachesTheStoreAndNasprobeIsAnswered) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse cannot be used here: no QMI node";
  routerbox::ModemSim sim{"2C7C:0125", std::string(CELLROUTER_SCENARIOS) + "/EC25-E_lte.scn"};
  ASSERT_EQ(sim.qmi(), "/dev/cdc-wdm0");
  seed_single_sim("E");
  Daemon d;
  ASSERT_TRUE(wait_until([] { return store_text(kOperator) == "Vodafone.de"; }, 90s))
      << file_text(kDaemonLog);
  ASSERT_TRUE(wait_until([] { return access("/tmp/Cellular/qmicmd.log", F_OK) == 0; }, 10s))
      << file_text(kDaemonLog);
  constexpr unsigned kWanState = 0x80550150, kCellState = 0x801E0701;
  sim.control("qmi wds-status 2 0");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(store_raw32(kWanState), -1);
  EXPECT_EQ(store_raw32(kCellState), -1);
  sim.control("qmi wds-status 1 0");
  EXPECT_TRUE(wait_until([&] { return store_raw32(kWanState) == 3 && store_raw32(kCellState) == 3; }, 10s))
      << file_text(kDaemonLog);

  // The QMI answers of the EC25-E's network (EC25-E.qmi, the cell of its AT answers): LTE, idle, TAC
  // 0x9D1E, EARFCN 6300, PCI 301 = 0x12D.
  ASSERT_EQ(
      std::system((std::string(CELLROUTER_BIN_DIR) + "/nasprobe -i /dev/cdc-wdm0 -m 1 >/dev/null").c_str()) >>
          8,
      1);
  const std::string report = file_text("/tmp/qmi_response");
  EXPECT_NE(report.find("LTE Info\nIdle=1\nTAC(HEX)=9D1E\n"), std::string::npos) << report;
  EXPECT_NE(report.find("ARFCN=6300\nServingCellID(HEX)=0x0000012D\nServingCellID(DIGIT)=301\n"),
            std::string::npos)
      << report;

  kill(d.pid(), SIGTERM);
  EXPECT_EQ(d.wait(60s), 0) << file_text(kDaemonLog);
  EXPECT_EQ(file_text(kDaemonLog).find("did not end"), std::string::npos) << file_text(kDaemonLog);
}

// Commands written into the host's pipe reach the host functions with their values.
TEST(Wwanhostd, CommandsOfTheDeviceHandlerPipeAreServed) {
  routerbox::ModemSim sim{"2C7C:0125", std::string(CELLROUTER_SCENARIOS) + "/EC25-E_lte.scn"};
  seed_single_sim("E");
  Daemon d;
  ASSERT_TRUE(wait_until([] { return store_text(kOperator) == "Vodafone.de"; }, 90s))
      << file_text(kDaemonLog);
  struct stat st {};
  ASSERT_EQ(lstat("/tmp/Cellular/device_hander.fifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  {
    int fd = open("/tmp/Cellular/device_hander.fifo", O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string cmds = "5 0;14 3;4 1 2 3;";
    ASSERT_EQ(write(fd, cmds.data(), cmds.size()), static_cast<ssize_t>(cmds.size()));
    close(fd);
  }
  const char *calls = "/var/log/wwanhost-calls.log";
  EXPECT_TRUE(wait_until(
      [&] { return file_text(calls).find("dualsim_switch(1-1 2C7C:0125, 1, 2, 3, 0)") != std::string::npos; },
      10s))
      << file_text(calls);
  const std::string log = file_text(calls);
  EXPECT_NE(log.find("start_connection(record, 1-1 2C7C:0125)"), std::string::npos) << log;
  EXPECT_NE(log.find("get_apn_profile_index(3)"), std::string::npos) << log;
  kill(d.pid(), SIGTERM);
  EXPECT_EQ(d.wait(60s), 0);
}

// A poll waits for each answer up to the AT wait, and a stop must not wait for the poll: here the
// temperature query is never answered and the AT wait is 20 s. SIGTERM while the poll waits for it
// ends the daemon within 2 s, cleanly: exit status 0, no reader cancelled, the drivers unloaded.
TEST(Wwanhostd, SigtermDuringASlowPollEndsTheDaemonWithinTwoSeconds) {
  routerbox::ModemSim sim{"2C7C:0125", WWANHOST_TEST_DATA "/slow_poll.scn"};
  seed_single_sim("E");
  Daemon d{{"--poll", "1", "--at-wait", "20"}};
  auto asked_temperature = [&] {
    const auto c = sim.commands();
    return std::find(c.begin(), c.end(), "AT^TEMP?") != c.end();
  };
  ASSERT_TRUE(wait_until(asked_temperature, 90s)) << file_text(kDaemonLog);
  // Well into the wait for the answer that does not come.
  std::this_thread::sleep_for(300ms);
  ASSERT_FALSE(exited(d.pid()));
  ASSERT_EQ(kill(d.pid(), SIGTERM), 0);
  const auto t0 = Clock::now();
  EXPECT_EQ(d.wait(2000ms), 0) << file_text(kDaemonLog);
  EXPECT_LE(Clock::now() - t0, 2000ms);
  const std::string log = file_text(kDaemonLog);
  EXPECT_EQ(log.find("did not end"), std::string::npos) << log;
  EXPECT_NE(log.find("remove_device_driver (slot 7): 1"), std::string::npos) << log;
  // The poll never got to publish.
  EXPECT_EQ(log.find("published:"), std::string::npos) << log;
}

TEST(Wwanhostd, WithoutAModemWaitsAndStopsOnSigterm) {
  Daemon d{{"--poll", "1"}};
  ASSERT_TRUE(
      wait_until([] { return file_text(kDaemonLog).find("no supported modem") != std::string::npos; }, 10s))
      << file_text(kDaemonLog);
  kill(d.pid(), SIGTERM);
  EXPECT_EQ(d.wait(3s), 0) << file_text(kDaemonLog);
}

// --once prints its result and nothing of the library's own (its "Into load_driver" and the like go to
// syslog, marked as the daemon's output); -v shows them as well.
TEST(Wwanhostd, OnceIsQuietUnlessAskedWithVerbose) {
  routerbox::ModemSim sim{"2C7C:0125", std::string(CELLROUTER_SCENARIOS) + "/EC25-E_lte.scn"};
  seed_single_sim("E");
  const std::string daemon = std::string(CELLROUTER_BIN_DIR) + "/wwanhostd";
  const testsupport::Ran quiet = testsupport::run_to_end({daemon, "--once"}, "ROUTERBOX", "1");
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "modem 1-1 2C7C:0125 (modem_ec2x): Vodafone.de LTE Band 20, csq 14\n");
  EXPECT_EQ(quiet.err, "");
  routerbox::flush_syslog();
  const std::string log = file_text(routerbox::kSyslogPath);
  EXPECT_NE(log.find("wwanhostd: output: Into load_driver"), std::string::npos) << log;
  EXPECT_NE(log.find("wwanhostd: published: Vodafone.de LTE Band 20 csq 14"), std::string::npos) << log;

  const testsupport::Ran loud = testsupport::run_to_end({daemon, "--once", "-v"}, "ROUTERBOX", "1");
  EXPECT_EQ(loud.status, 0) << loud.err;
  EXPECT_NE(loud.out.find("Into load_driver"), std::string::npos) << loud.out;
  EXPECT_NE(loud.err.find("wwanhostd: module_init: 1"), std::string::npos) << loud.err;

  // Without a modem the reason is said.
  sim.stop();
  const testsupport::Ran none = testsupport::run_to_end({daemon, "--once"}, "ROUTERBOX", "1");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "wwanhostd: no supported modem\n");
}

TEST(Wwanhostd, OnceWithoutAModemFails) {
  Daemon d{{"--once"}};
  EXPECT_EQ(d.wait(10s), 1) << file_text(kDaemonLog);
}

TEST(Wwanhostd, BadOptionIsAUsageError) {
  Daemon d{{"--poll", "soon"}};
  EXPECT_EQ(d.wait(10s), 2);
  const std::string log = file_text(kDaemonLog);
  EXPECT_NE(log.find("wwanhostd: --poll: not a number of seconds from 1 to 3600: soon; see wwanhostd --help"),
            std::string::npos)
      << log;
}

}  // namespace
