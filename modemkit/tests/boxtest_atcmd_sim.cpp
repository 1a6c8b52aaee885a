// The AT channel against the simulated modems of the box (their scenarios in routerbox/scenarios):
// answers found by echo or, for 19D2 modules, by the command text of the record; two senders at once;
// the PIN flow of a locked SIM with the code kept out of every log.
#include <syslog.h>

#include <algorithm>

#include "routerbox/modemsim.h"
#include "test_atcmd_fixture.h"

namespace {

using namespace attest;

class AtcmdSim : public ::testing::Test {
 protected:
  void SetUp() override { fresh_tmp(); }
  static std::string log() { return read_file(kLog); }
};

// The answer as the caller gets it: with mode 1 the whole answer is there when the call returns, even
// when the modem wrote it in several pieces.
std::string ask(const std::string& port, const std::string& cmd, int secs = 1, int mode = 1,
                bool with_nul = true) {
  std::vector<char> out(ATCMD_CALLER_BUF, 0);
  int len = static_cast<int>(cmd.size() + (with_nul ? 1 : 0));
  EXPECT_EQ(ATcmd(port.c_str(), cmd.c_str(), len, out.data(), static_cast<int>(out.size()), secs, mode), len);
  return out.data();
}

// A record of the same second qualifies for any later send of the same (masked) command.
void next_second() {
  long now = get_uptime_();
  ASSERT_TRUE(wait_until([&] { return get_uptime_() > now; }, 2500ms));
}

bool starts_with(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
bool ends_with(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

struct IdentityCase {
  const char* name;
  const char* profile;
  uint16_t vid, pid;
  std::string cmd;
  std::string line;         // the answer line the scenario gives
  std::string record_head;  // what follows the marker of the answer's record
};
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class AtcmdSimIdentity : public AtcmdSim, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(AtcmdSimIdentity, AnswerFound) {
  const IdentityCase& c = GetParam();
  routerbox::ModemSim sim{c.profile};
  Reader reader{c.vid, c.pid, sim.at_port(), sim.port("aux")};
  reader.start([&] { ATcmd(sim.at_port().c_str(), "AT\r", 4, nullptr, 0, 0, 2); });
  std::string answer = ask(sim.at_port(), c.cmd + "\r");
  EXPECT_TRUE(starts_with(answer, c.cmd + "\r")) << answer;
  EXPECT_NE(answer.find("\r\n" + c.line + "\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(ends_with(answer, "OK\r\n")) << answer;
  EXPECT_NE(log().find("\r\n" + c.record_head), std::string::npos) << log();
  EXPECT_TRUE(sim.wait_for_command(c.cmd, 1000ms));
}

INSTANTIATE_TEST_SUITE_P(Modules, AtcmdSimIdentity,
                         ::testing::Values(
                             // An echoing module: the record begins with the echo.
                             IdentityCase{"ec25_echo", "2C7C:0125", 0x2C7C, 0x0125, "AT+CGMM", "EC25",
                                          "AT+CGMM\r\r\n"},
                             // 19D2 does not echo: the reader puts the command text in front of the chunk.
                             IdentityCase{"me3630_record_text", "19D2:1432", 0x19D2, 0x1432, "AT+CGMM",
                                          "ME3630", "AT+CGMM\r\r\r\n"}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(AtcmdSim, TwoSendersAtOnceEachGetTheirOwnAnswer) {
  routerbox::ModemSim sim{"2C7C:0125"};
  Reader reader{0x2C7C, 0x0125, sim.at_port()};
  reader.start([&] { ATcmd(sim.at_port().c_str(), "AT\r", 4, nullptr, 0, 0, 2); });
  std::string a, b;
  std::atomic<int> ready{0};
  auto go = [&](const std::string& cmd, std::string& out) {
    ++ready;
    while (ready < 2) std::this_thread::yield();
    out = ask(sim.at_port(), cmd, 3, 0);
  };
  std::thread t1(go, "AT+CGMM\r", std::ref(a));
  std::thread t2(go, "AT+CGMR\r", std::ref(b));
  t1.join();
  t2.join();
  EXPECT_TRUE(starts_with(a, "AT+CGMM\r")) << a;
  EXPECT_NE(a.find("EC25"), std::string::npos) << a;
  EXPECT_EQ(a.find("AT+CGMR"), std::string::npos) << a;
  EXPECT_TRUE(starts_with(b, "AT+CGMR\r")) << b;
  EXPECT_NE(b.find("EC25EFAR06A06M4G"), std::string::npos) << b;
  EXPECT_EQ(b.find("AT+CGMM"), std::string::npos) << b;
}

std::string syslog_after_flush() {
  static int seq = 0;
  std::string mark = "atcmd-sim-flush-" + std::to_string(++seq);
  syslog(LOG_USER | LOG_DEBUG, "%s", mark.c_str());
  EXPECT_TRUE(wait_until([&] { return syslog_text().find(mark) != std::string::npos; }));
  return syslog_text();
}

TEST_F(AtcmdSim, LockedSimPinFlowKeepsTheCodesSecret) {
  write_file("/tmp/atcmd_chk", "");  // trace every command
  routerbox::ModemSim sim{"2C7C:0125", "pin-locked"};
  Reader reader{0x2C7C, 0x0125, sim.at_port()};
  reader.start([&] { ATcmd(sim.at_port().c_str(), "AT\r", 4, nullptr, 0, 0, 2); });

  EXPECT_NE(ask(sim.at_port(), "AT+CPIN?\r").find("+CPIN: SIM PIN"), std::string::npos);
  // The SIM check sends the code without the NUL byte.
  std::string wrong = ask(sim.at_port(), "AT+CPIN=\"0000\"\r", 3, 0, false);
  EXPECT_NE(wrong.find("incorrect password"), std::string::npos) << wrong;
  EXPECT_TRUE(starts_with(wrong, "AT+CPIN=\"****\"\r")) << wrong;
  // Both codes mask to the same text: the right one goes in the next second.
  next_second();
  std::string right = ask(sim.at_port(), "AT+CPIN=\"1234\"\r", 3, 0, false);
  EXPECT_EQ(right.find("incorrect password"), std::string::npos) << right;
  EXPECT_NE(right.find("OK"), std::string::npos) << right;
  next_second();
  EXPECT_NE(ask(sim.at_port(), "AT+CPIN?\r").find("+CPIN: READY"), std::string::npos);

  for (std::string code : {"\"0000\"", "\"1234\""}) {
    EXPECT_EQ(log().find(code), std::string::npos) << log();
    EXPECT_EQ(syslog_after_flush().find(code), std::string::npos);
    EXPECT_EQ(std::string(atemp_for_19D2).find(code), std::string::npos);
  }
  EXPECT_NE(syslog_after_flush().find("][AT+CPIN=\"****\"] and get result [AT+CPIN=\"****\""),
            std::string::npos);
  auto cmds = sim.commands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "AT+CPIN=\"****\""), 2);
}

}  // namespace
