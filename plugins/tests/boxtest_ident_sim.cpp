// The SIM check and the SIM switch of the plug-ins against simulated modems: the PIN step with the
// codes of group 8, what is published (group 8: SIM status and PIN step result; group 22: the check
// done), and the codes kept out of every log, trace, capture file and standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>

#include <algorithm>

#include "ident_rig.h"
#include "testsupport/trace.h"

namespace {

using namespace ident_test;

constexpr unsigned kSimStatusKey = 0x801E3C01;
constexpr unsigned kPinStateKey = 0x801E1101;
constexpr unsigned kCheckDoneKey = 0x801E4100;
constexpr unsigned kSimInUseKey = 0x801E7560;
constexpr unsigned kPinSimAKey = 0x001E4090;
constexpr unsigned kPinSimBKey = 0x001E40A0;

// A code that appears in no other answer of the scenarios.
constexpr const char *kPin = "7395";

std::string locked_sim() { return scenario("locked", std::string("sim pin\npin ") + kPin + "\n"); }

void configure(int sim_in_use, const char *pin_a, const char *pin_b = "") {
  Store s;
  s.set(kSimInUseKey, sim_in_use);
  s.set(kPinSimAKey, pin_a);
  s.set(kPinSimBKey, pin_b);
}

long count(const std::vector<std::string> &v, const std::string &s) {
  return std::count(v.begin(), v.end(), s);
}

int check(Rig &rig) { return rig.fn<int(usb_device *)>("init_sim_checking")(rig.device()); }

struct Published {
  std::optional<unsigned> status, pin_state, done;
};
Published published() {
  Store s;
  return {s.uint(kSimStatusKey), s.uint(kPinStateKey), s.uint(kCheckDoneKey)};
}

TEST(IdentSimCheck, ConfiguredPinIsAcceptedOnce) {
  configure(1, kPin);
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, locked_sim()};
  EXPECT_EQ(check(rig), 1);
  auto cmds = rig.sim().commands();
  EXPECT_EQ(count(cmds, "AT+CPIN=\"****\""), 1);
  EXPECT_EQ(cmds.back(), "AT+CPIN?");  // the state looked at again after the code
  EXPECT_EQ(rig.info().sim_status, 1u);
  EXPECT_EQ(rig.info().sim_lock.pin_state, 0u);
  EXPECT_EQ(rig.info().sim_check_done, 1u);
  Published p = published();
  EXPECT_EQ(p.status, 1u);
  EXPECT_EQ(p.pin_state, 0u);
  EXPECT_EQ(p.done, 1u);
}

TEST(IdentSimCheck, SimBInUseSendsTheCodeOfSimB) {
  configure(2, "1111", kPin);
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, locked_sim()};
  // SIM A's code would be refused; the SIM only becomes ready with SIM B's.
  EXPECT_EQ(check(rig), 1);
  EXPECT_EQ(count(rig.sim().commands(), "AT+CPIN=\"****\""), 1);
  EXPECT_EQ(published().status, 1u);
}

TEST(IdentSimCheck, RefusedPinIsNotRetriedAndNothingIsPublished) {
  configure(1, "0000");
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, locked_sim()};
  EXPECT_EQ(check(rig), 0);
  EXPECT_EQ(count(rig.sim().commands(), "AT+CPIN=\"****\""), 1);
  EXPECT_EQ(rig.info().sim_status, 3u);
  EXPECT_EQ(rig.info().sim_lock.pin_state, 1u);
  EXPECT_EQ(rig.info().sim_check_done, 0u);
  Published p = published();
  EXPECT_EQ(p.status, std::nullopt);
  EXPECT_EQ(p.pin_state, std::nullopt);
  EXPECT_EQ(p.done, std::nullopt);
  // "<plug-in> <tag> ---- ...", at info level.
  const std::string sys = syslog_text();
  const std::size_t at = sys.find(" ---- Check PIN Failed,please input the right PIN code.");
  ASSERT_NE(at, std::string::npos) << sys;
  const std::size_t line = sys.rfind('\n', at) + 1;
  EXPECT_NE(sys.substr(line, at - line).find("modem_ec2x "), std::string::npos)
      << sys.substr(line, at - line);
}

TEST(IdentSimCheck, PukWantedPublishesGroupEightUnchanged) {
  configure(1, kPin);
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, "puk-locked"};
  rig.info().sim_status = 6;
  rig.info().sim_lock.pin_state = 5;
  EXPECT_EQ(check(rig), -3);
  EXPECT_EQ(count(rig.sim().commands(), "AT+CPIN=\"****\""), 0);
  Published p = published();
  EXPECT_EQ(p.status, 6u);
  EXPECT_EQ(p.pin_state, 5u);
  EXPECT_EQ(p.done, 1u);
  const std::string sys = syslog_text();
  EXPECT_NE(sys.find("init_sim_checking sim_checking for simcardStatus[0]!!"), std::string::npos);
  // The check logs under its own identifier.
  EXPECT_NE(sys.find("O3G/Init_Sim_Checking_0"), std::string::npos) << sys;
}

TEST(IdentSimCheck, MissingSimIsStatusTwo) {
  configure(1, kPin);
  Rig rig{"2C7C:0306", "modem_ep06", 0x2C7C, 0x0306, "no-sim"};
  EXPECT_EQ(check(rig), -1);
  Published p = published();
  EXPECT_EQ(p.status, 2u);
  EXPECT_EQ(p.pin_state, 8u);
  EXPECT_EQ(p.done, 1u);
  EXPECT_NE(syslog_text().find("SIM not inserted or not detected! Please check if SIM card is inserted"),
            std::string::npos);
}

struct NoEntryCase {
  const char *name;
  const char *pin;
  unsigned status;
};
void PrintTo(const NoEntryCase &c, std::ostream *os) { *os << c.name; }
class IdentSimNoEntry : public ::testing::TestWithParam<NoEntryCase> {};

// A SIM that wants a PIN but gets none that it could take: nothing is sent, the state is published.
TEST_P(IdentSimNoEntry, NothingSent) {
  configure(1, GetParam().pin);
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, locked_sim()};
  EXPECT_EQ(check(rig), 0);
  auto cmds = rig.sim().commands();
  EXPECT_TRUE(std::none_of(cmds.begin(), cmds.end(),
                           [](const std::string &c) { return c.rfind("AT+CPIN=", 0) == 0; }));
  Published p = published();
  EXPECT_EQ(p.status, GetParam().status);
  EXPECT_EQ(p.pin_state, 1u);
  EXPECT_EQ(p.done, 1u);
}
INSTANTIATE_TEST_SUITE_P(
    Ident, IdentSimNoEntry,
    ::testing::Values(NoEntryCase{"no_pin_configured", "", 4},
                      // Not a PIN at all: letters and a quote would also change the command.
                      NoEntryCase{"not_digits", "12\"4", 3}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(IdentSimCheck, ReadySimSaysSoOnStandardOutput) {
  configure(1, "");
  Rig rig{"1199:9091", "modem_em7565", 0x1199, 0x9091};
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int out = open("/tmp/stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, STDOUT_FILENO);
  int r = check(rig);
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(out);
  close(saved);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(read_file("/tmp/stdout.txt"), "CSID_S_3G_MULTIWAN_SIM_STATUS:simcardStatus[1](ok!) \n");
  EXPECT_EQ(published().status, 1u);
}

// The SIM check logs under its own identifier; once the plug-in is unloaded the process logs under its
// own again instead of reading an identifier that is no longer mapped.
TEST(IdentSimCheck, SyslogIdentifierDroppedOnUnload) {
  configure(1, "");
  {
    Rig rig{"2C7C:0306", "modem_ep06", 0x2C7C, 0x0306};
    EXPECT_EQ(check(rig), 1);
  }
  syslog(LOG_USER | LOG_DEBUG, "%s", "sim check plug-in unloaded");
  const std::string sys = syslog_text();
  const std::size_t at = sys.find("sim check plug-in unloaded");
  ASSERT_NE(at, std::string::npos);
  const std::size_t line = sys.rfind('\n', at) + 1;
  EXPECT_NE(sys.find("O3G/Init_Sim_Checking_0"), std::string::npos);
  EXPECT_EQ(sys.substr(line, at - line).find("O3G/Init_Sim_Checking_0"), std::string::npos)
      << sys.substr(line);
}

// Runs `body` with standard input on a terminal (so every log line also goes to standard output) and
// standard output in a file; returns what was printed.
std::string on_a_terminal(const std::function<void()> &body) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pty";
    return {};
  }
  fflush(stdout);
  int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
  int out = open("/tmp/terminal-out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(slave, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  body();
  fflush(stdout);
  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  for (int fd : {saved_in, saved_out, out, slave, master}) close(fd);
  return read_file("/tmp/terminal-out.txt");
}

TEST(IdentSecrets, NoCodeInAnyLogTraceCaptureOrOutput) {
  write_file("/tmp/atcmd_chk", "");  // the AT channel traces every command to syslog
  configure(1, kPin);
  std::string out;
  std::string sim_log;
  {
    Rig rig{"1199:9091", "modem_em7565", 0x1199, 0x9091, locked_sim()};
    int unlocked = -2, checked = -2;
    out += on_a_terminal([&] {
      unlocked = rig.fn<int(const char *, int, int)>("sierra_wireless_unlock_at_command")(
          rig.sim().at_port().c_str(), 0, 3);
      checked = check(rig);
    });
    EXPECT_EQ(unlocked, 0);
    EXPECT_EQ(checked, 1);
    sim_log += read_file(rig.sim().log_path());
  }
  // A refused code is logged and traced as well. The next modem starts with a capture log of its own:
  // answers of the first one, stamped in the same second, would otherwise pass for its answers.
  const std::string capture_path = std::string(ATCMD_LOG_DIR) + "/" + ATCMD_LOG_NAME;
  std::string capture = read_file(capture_path);
  fs::remove(capture_path);
  {
    Store s;
    s.set(kPinSimAKey, "8642");
  }
  {
    Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, locked_sim()};
    int refused = -2;
    out += on_a_terminal([&] { refused = check(rig); });
    EXPECT_EQ(refused, 0);
    sim_log += read_file(rig.sim().log_path());
  }
  EXPECT_NE(out.find("sim_checking for simcardStatus"), std::string::npos)
      << "the log lines reached the terminal";

  capture += read_file(capture_path);
  const std::string sys = syslog_text();
  const std::string trace = read_file(routerbox::kTracePath);
  EXPECT_NE(capture.find("AT!ENTERCND=\"****\""), std::string::npos) << "the unlock's echo was captured";
  EXPECT_NE(capture.find("AT+CPIN=\"****\""), std::string::npos) << "the PIN's echo was captured";
  for (const char *secret : {kPin, "8642", "R926"}) {
    EXPECT_EQ(capture.find(secret), std::string::npos) << secret;
    EXPECT_EQ(sys.find(secret), std::string::npos) << secret;
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(sim_log.find(secret), std::string::npos) << secret;
  }
}

// The switch needs the host's InitialDualsimModule; a tree without the host library cannot run it.
// (The plug-in brings the library in as its own dependency, so look it up from the plug-in.)
bool host_library_present(const char *family) {
  plugin_test::Plugin p{family};
  return p.sym("InitialDualsimModule") != nullptr;
}

struct SwitchCase {
  const char *name;
  const char *profile;
  const char *family;
  uint16_t vid, pid;
  std::vector<std::string> trace;     // the shell commands, in order
  std::vector<std::string> commands;  // AT commands, in order
  const char *scenario = nullptr;     // a file of PLUGIN_TEST_DATA, or the profile's default behaviour
};
void PrintTo(const SwitchCase &c, std::ostream *os) { *os << c.name; }
class IdentSimSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(IdentSimSwitch, EmptiesTheImsiFilesAndRestartsTheRadio) {
  const SwitchCase &c = GetParam();
  if (!host_library_present(c.family)) GTEST_SKIP() << "the host library is not part of this build";
  Rig rig{c.profile, c.family, c.vid, c.pid,
          c.scenario != nullptr ? std::string(PLUGIN_TEST_DATA) + "/" + c.scenario : std::string()};
  write_file("/var/config/imsi_0", "466920123456789");
  write_file(routerbox::kTracePath, "");
  EXPECT_EQ(rig.fn<int(usb_device *)>("init_sim_switch")(rig.device()), 1);
  EXPECT_FALSE(fs::exists("/var/config/imsi_0"));
  EXPECT_TRUE(fs::is_directory("/var/config"));
  std::vector<std::string> trace;
  static constexpr std::string_view kSwitch = "init_sim_switch: ";
  for (const std::string &call : testsupport::traced_calls(routerbox::kTracePath, c.family))
    if (call.compare(0, kSwitch.size(), kSwitch) == 0) trace.push_back(call.substr(kSwitch.size()));
  EXPECT_EQ(trace, c.trace);
  EXPECT_EQ(rig.sim().commands(), c.commands);
  // The host brought the dual-SIM hardware to the configured SIM before the radio restart.
  const char *calls = std::getenv("WWANHOST_CALLS");
  EXPECT_NE(read_file(calls ? calls : "/var/log/wwanhost-calls.log").find("InitialDualsimModule("),
            std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(
    Ident, IdentSimSwitch,
    ::testing::Values(
        // The EC2x first waits for its AT port and moves the USB interrupt to the second core.
        SwitchCase{"ec25",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {"echo 2 > /proc/irq/249/smp_affinity", "rm -rf /var/config", "mkdir /var/config"},
                   {"AT", "AT+CFUN=0", "AT+CFUN=1"}},
        // A port that never says OK gets exactly six tries before the switch goes on.
        SwitchCase{"ec25_port_never_ready",
                   "2C7C:0125",
                   "modem_ec2x",
                   0x2C7C,
                   0x0125,
                   {"echo 2 > /proc/irq/249/smp_affinity", "rm -rf /var/config", "mkdir /var/config"},
                   {"AT", "AT", "AT", "AT", "AT", "AT", "AT+CFUN=0", "AT+CFUN=1"},
                   "switch_at_error.scn"},
        SwitchCase{"ep06",
                   "2C7C:0306",
                   "modem_ep06",
                   0x2C7C,
                   0x0306,
                   {"rm -rf /var/config", "mkdir /var/config"},
                   {"AT+CFUN=0", "AT+CFUN=1"}}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
