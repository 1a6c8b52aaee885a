// The AT responder on its own: echo rules, built-in SIM and radio state, scenario answers and timing,
// SMS text entry, and the masking of secrets in the command log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "profiles.h"
#include "responder.h"
#include "scenario.h"

namespace modemsim {
namespace {

using namespace std::chrono_literals;

Scenario scenario(std::string_view text) {
  Scenario s;
  load_scenario_text(text, "test.scn", s, nullptr);
  return s;
}

// One modem and its AT port; `send` returns everything the port answers, in time order, joined.
struct Rig {
  explicit Rig(std::string_view text, const char* profile = "2C7C:0125")
      : modem(*find_profile(profile), scenario(text)), at(modem, "ttyUSB2", PortRole::at) {}
  std::string send(std::string_view bytes, PortEngine* port = nullptr) {
    last.clear();
    (port ? port : &at)->feed(bytes, last, commands);
    std::stable_sort(last.begin(), last.end(),
                     [](const Emission& a, const Emission& b) { return a.after < b.after; });
    std::string all;
    for (const Emission& e : last) all += e.bytes;
    return all;
  }
  Modem modem;
  PortEngine at;
  std::vector<Emission> last;
  std::vector<std::string> commands;
};

TEST(ModemSecrets, MaskedInTheLog) {
  struct Case {
    const char* cmd;
    const char* logged;
  } cases[] = {
      {"AT+CPIN=\"1234\"", "AT+CPIN=\"****\""},
      {"AT+CPIN=1234", "AT+CPIN=****"},
      {"at+cpin=\"98765432\"", "at+cpin=\"****\""},
      {"AT+CPIN=\"12345678\",\"0000\"", "AT+CPIN=\"****\",\"****\""},
      {"AT+CLCK=\"SC\",1,\"1234\"", "AT+CLCK=\"SC\",1,\"****\""},
      {"AT+CPWD=\"SC\",\"1234\",\"5678\"", "AT+CPWD=\"SC\",\"****\",\"****\""},
      {"AT!ENTERCND=\"R926\"", "AT!ENTERCND=\"****\""},
      {"AT+CFUN=1;+CPIN=\"1234\";+CSQ", "AT+CFUN=1;+CPIN=\"****\";+CSQ"},
      {"AT+CPIN?", "AT+CPIN?"},
      {"AT+CGMM", "AT+CGMM"},
      {"AT+CPIN=\"\"", "AT+CPIN=\"\""},  // nothing to hide, and an empty code stays visibly empty
  };
  for (const Case& c : cases) EXPECT_EQ(mask_secrets(c.cmd), c.logged) << c.cmd;
}

TEST(ModemEcho, FollowsAteAndVendor) {
  Rig q("");
  EXPECT_EQ(q.send("ATE1\r"), "ATE1\r\r\nOK\r\n");
  EXPECT_EQ(q.send("ATE0\r"), "ATE0\r\r\nOK\r\n");  // echoed: the characters arrived while echo was on
  EXPECT_EQ(q.send("AT\r"), "\r\nOK\r\n");
  EXPECT_EQ(q.send("ATE1\r"), "\r\nOK\r\n");
  EXPECT_EQ(q.send("AT\r"), "AT\r\r\nOK\r\n");

  // Vendor 0x19D2 modules never echo, whatever they are told.
  for (const char* zte : {"19D2:1432", "19D2:0396"}) {
    Rig z("", zte);
    EXPECT_EQ(z.send("ATE1\r"), "\r\nOK\r\n") << zte;
    EXPECT_EQ(z.send("AT\r"), "\r\nOK\r\n") << zte;
  }

  Rig off("echo off\n");
  EXPECT_EQ(off.send("AT\r"), "\r\nOK\r\n");
}

TEST(ModemInput, NulsLineFeedsAndPiecesAreHandled) {
  Rig r("");
  // The library sends the NUL of its literal after "\r"; a command may also come in pieces.
  EXPECT_EQ(r.send("AT+CF"), "");
  EXPECT_EQ(r.send("UN?\r\0"), std::string("AT+CFUN?\r\r\n+CFUN: 1\r\n\r\nOK\r\n"));
  EXPECT_EQ(r.send(std::string("\0\n\r", 3)), "");  // nothing but stray bytes: no command
  EXPECT_EQ(r.send(std::string("AT\r\0AT+CFUN=4\r\0", 16)), "AT\r\r\nOK\r\nAT+CFUN=4\r\r\nOK\r\n");
  EXPECT_EQ(r.send("AT+CFUN?\r"), "AT+CFUN?\r\r\n+CFUN: 4\r\n\r\nOK\r\n");
  EXPECT_EQ(r.send("AT+CFUN=7\r"), "AT+CFUN=7\r\r\nERROR\r\n");
  EXPECT_EQ(r.send("AT+NOSUCH\r"), "AT+NOSUCH\r\r\nERROR\r\n");
  EXPECT_THAT(r.commands,
              testing::ElementsAre("AT+CFUN?", "AT", "AT+CFUN=4", "AT+CFUN?", "AT+CFUN=7", "AT+NOSUCH"));
}

TEST(ModemSim, PinFlow) {
  Rig r("echo off\nsim pin\npin 4321\n");
  struct Step {
    const char* cmd;
    const char* answer;
  } steps[] = {
      {"AT+CPIN?\r", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"},
      {"AT+CPIN=\"1111\"\r", "\r\n+CME ERROR: incorrect password\r\n"},
      {"AT+CPIN?\r", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"},
      {"AT+CPIN=\"4321\"\r", "\r\nOK\r\n"},
      {"AT+CPIN?\r", "\r\n+CPIN: READY\r\n\r\nOK\r\n"},
      {"AT+CPIN=\"4321\"\r", "\r\n+CME ERROR: operation not allowed\r\n"},
  };
  for (const Step& s : steps) EXPECT_EQ(r.send(s.cmd), s.answer) << s.cmd;
  EXPECT_THAT(r.commands, testing::ElementsAre("AT+CPIN?", "AT+CPIN=\"****\"", "AT+CPIN?", "AT+CPIN=\"****\"",
                                               "AT+CPIN?", "AT+CPIN=\"****\""));
}

TEST(ModemSim, ThreeWrongPinsWantThePuk) {
  Rig r("echo off\nsim pin\npin 4321\npuk 11223344\n");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(r.send("AT+CPIN=\"0000\"\r"), "\r\n+CME ERROR: incorrect password\r\n");
  EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n");
  EXPECT_EQ(r.send("AT+CPIN=\"4321\"\r"), "\r\n+CME ERROR: SIM PUK required\r\n");
  EXPECT_EQ(r.send("AT+CPIN=\"99999999\",\"5555\"\r"), "\r\n+CME ERROR: incorrect password\r\n");
  EXPECT_EQ(r.send("AT+CPIN=\"11223344\",\"5555\"\r"), "\r\nOK\r\n");
  EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
  EXPECT_EQ(r.modem.state().pin, "5555");
}

// A SIM behind its PUK has 10 tries, however it got there: a scenario that starts there (either way of
// saying it), three wrong PINs, or a rule that sets it; a wrong PUK takes one.
TEST(ModemSim, SimBehindThePukHasTenTries) {
  struct Row {
    const char* what;
    const char* scenario;
    const char* before;  // commands sent first
  };
  const Row rows[] = {
      {"sim puk", "echo off\nsim puk\n", ""},
      {"state sim=puk", "echo off\nstate sim=puk\n", ""},
      {"three wrong PINs", "echo off\nsim pin\n", "AT+CPIN=\"0000\"\rAT+CPIN=\"0000\"\rAT+CPIN=\"0000\"\r"},
      {"a rule's set", "echo off\nanswer AT+LOCK\n  reply OK\n  set sim=puk\nend\n", "AT+LOCK\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig r(row.scenario);
    if (row.before[0] != '\0') r.send(row.before);
    EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n");
    EXPECT_EQ(r.modem.state().puk_tries, 10);
    EXPECT_EQ(r.send("AT+CPIN=\"99999999\",\"5555\"\r"), "\r\n+CME ERROR: incorrect password\r\n");
    EXPECT_EQ(r.modem.state().puk_tries, 9);
  }
}

TEST(ModemSim, NoSim) {
  Rig r("echo off\nsim absent\n");
  EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CME ERROR: SIM not inserted\r\n");
}

TEST(ModemSim, ScenarioAnswersComeFirstAndMatchByPrefix) {
  Rig r(R"(echo off
answer AT+CPIN?
  reply +CPIN: NOT READY
  reply OK
end
answer AT+QCFG=*
  reply OK
end
answer at+cgmm
  reply EC25
  reply OK
end
answer AT+ONCE
  times 1
  reply FIRST
end
answer AT+ONCE
  reply LATER
end
)");
  EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CPIN: NOT READY\r\n\r\nOK\r\n");
  EXPECT_EQ(r.send("AT+QCFG=\"thermal/limit_rates\",0\r"), "\r\nOK\r\n");
  EXPECT_EQ(r.send("AT+QCFG\r"), "\r\nERROR\r\n");           // the prefix includes the '='
  EXPECT_EQ(r.send("AT+CGMM\r"), "\r\nEC25\r\n\r\nOK\r\n");  // commands match without regard to case
  EXPECT_EQ(r.send("AT+ONCE\r"), "\r\nFIRST\r\n");
  EXPECT_EQ(r.send("AT+ONCE\r"), "\r\nLATER\r\n");
  EXPECT_EQ(r.send("AT+ONCE\r"), "\r\nLATER\r\n");
}

TEST(ModemSim, TimingOfDelaySplitAndUrcs) {
  Rig r(R"(answer AT+SLOW
  delay 300ms
  split 3 50ms
  reply ABCDEFG
  reply OK
  urc 1s +CREG: 1
end
)");
  std::string all = r.send("AT+SLOW\r");
  const std::string body = "\r\nABCDEFG\r\n\r\nOK\r\n";  // 17 bytes: pieces of 6, 6 and 5
  EXPECT_EQ(all, "AT+SLOW\r" + body + "\r\n+CREG: 1\r\n");
  ASSERT_EQ(r.last.size(), 5u);
  EXPECT_EQ(r.last[0].after, 0ms);  // echo at once
  EXPECT_EQ(r.last[0].bytes, "AT+SLOW\r");
  EXPECT_EQ(r.last[1].after, 300ms);
  EXPECT_EQ(r.last[1].bytes, body.substr(0, 6));
  EXPECT_EQ(r.last[2].after, 350ms);
  EXPECT_EQ(r.last[2].bytes, body.substr(6, 6));
  EXPECT_EQ(r.last[3].after, 400ms);
  EXPECT_EQ(r.last[3].bytes, body.substr(12));
  EXPECT_EQ(r.last[4].after, 1400ms);  // after the last piece
}

TEST(ModemNetwork, OperatorAndRegistrationFollowTheState) {
  Rig r(
      "echo off\nsim pin\npin 1234\noperator \"Far Away Mobile\" 310260 7\nstate csq=20,99\n"
      "state lac=1a2b\nstate ci=00c0ffee\n");
  struct Step {
    const char* cmd;
    const char* answer;
  } steps[] = {
      // Not served while the SIM waits for its PIN.
      {"AT+COPS?\r", "\r\n+COPS: 0\r\n\r\nOK\r\n"},
      {"AT+CREG?\r", "\r\n+CREG: 0,0\r\n\r\nOK\r\n"},
      {"AT+CSQ\r", "\r\n+CSQ: 99,99\r\n\r\nOK\r\n"},
      {"AT+CGATT?\r", "\r\n+CGATT: 0\r\n\r\nOK\r\n"},
      {"AT+CPIN=\"1234\"\r", "\r\nOK\r\n"},
      {"AT+COPS?\r", "\r\n+COPS: 0,0,\"Far Away Mobile\",7\r\n\r\nOK\r\n"},
      {"AT+COPS=3,2\r", "\r\nOK\r\n"},
      {"AT+cops?\r", "\r\n+COPS: 0,2,\"310260\",7\r\n\r\nOK\r\n"},
      {"AT+COPS=3,1\r", "\r\nOK\r\n"},
      {"AT+COPS?\r", "\r\n+COPS: 0,1,\"FAM\",7\r\n\r\nOK\r\n"},
      {"AT+COPS=3,0\r", "\r\nOK\r\n"},
      {"AT+COPS=3,9\r", "\r\nERROR\r\n"},
      {"AT+CSQ\r", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n"},
      {"AT+CREG?\r", "\r\n+CREG: 0,1\r\n\r\nOK\r\n"},
      {"AT+CGREG=2\r", "\r\nOK\r\n"},
      {"AT+CGREG?\r", "\r\n+CGREG: 2,1,\"1A2B\",\"00C0FFEE\",7\r\n\r\nOK\r\n"},
      {"AT+CEREG=1\r", "\r\nOK\r\n"},
      {"AT+CEREG?\r", "\r\n+CEREG: 1,1\r\n\r\nOK\r\n"},
      {"AT+CREG=3\r", "\r\nERROR\r\n"},
      {"AT+CGATT?\r", "\r\n+CGATT: 1\r\n\r\nOK\r\n"},
      // Deregistered by request, then back to automatic.
      {"AT+COPS=2\r", "\r\nOK\r\n"},
      {"AT+COPS?\r", "\r\n+COPS: 2\r\n\r\nOK\r\n"},
      {"AT+COPS=0,0\r", "\r\nOK\r\n"},
      {"AT+CFUN=4\r", "\r\nOK\r\n"},  // radio off: no service
      {"AT+CEREG?\r", "\r\n+CEREG: 1,0\r\n\r\nOK\r\n"},
  };
  for (const Step& s : steps) EXPECT_EQ(r.send(s.cmd), s.answer) << s.cmd;

  // Roaming, and the network going away, set from outside.
  r.at.apply({"cfun", "1"});
  r.at.apply({"reg", "5"});
  EXPECT_EQ(r.send("AT+CEREG?\r"), "\r\n+CEREG: 1,5\r\n\r\nOK\r\n");
  r.at.apply({"operator", "none"});
  EXPECT_EQ(r.send("AT+COPS?\r"), "\r\n+COPS: 0\r\n\r\nOK\r\n");
}

TEST(ModemReset, AskedForByCommandOrRule) {
  Rig r("echo off\nanswer AT+QPOWD\n reply OK\n set reset=500ms\nend\n");
  EXPECT_EQ(r.send("AT+CFUN=1,0\r"), "\r\nOK\r\n");
  EXPECT_FALSE(r.modem.state().reset_after.has_value());
  EXPECT_EQ(r.send("AT+CFUN=1,1\r"), "\r\nOK\r\n");
  EXPECT_EQ(r.modem.state().reset_after, Duration{1000});  // the default time off the bus
  r.modem.state().reset_after.reset();
  EXPECT_EQ(r.send("AT+CFUN=1,2\r"), "\r\nERROR\r\n");
  EXPECT_EQ(r.send("AT+QPOWD\r"), "\r\nOK\r\n");
  EXPECT_EQ(r.modem.state().reset_after, Duration{500});

  Rig slow("echo off\nstate reboot=3s\n");
  slow.send("AT+CFUN=1,1\r");
  EXPECT_EQ(slow.modem.state().reset_after, Duration{3000});
}

TEST(ModemSim, SilentAndSettings) {
  Rig r(R"(noanswer AT+HANG*
answer AT+GO
  set sim=pin
  set echo=off
  reply OK
end
)");
  EXPECT_EQ(r.send("AT+HANGUP\r"), "");  // neither echo nor answer, but logged
  EXPECT_EQ(r.send("AT+GO\r"), "AT+GO\r\r\nOK\r\n");
  EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
  EXPECT_THAT(r.commands, testing::ElementsAre("AT+HANGUP", "AT+GO", "AT+CPIN?"));
}

TEST(ModemSim, SmsTextAfterPrompt) {
  Rig r(R"(answer AT+CMGS=*
  prompt
  reply +CMGS: 7
  reply OK
end
)");
  EXPECT_EQ(r.send("AT+CMGS=\"0912345678\"\r"), "AT+CMGS=\"0912345678\"\r\r\n> ");
  EXPECT_EQ(r.send("hello"), "hello");  // the text is echoed as it comes
  EXPECT_EQ(r.send(std::string("\x1a\0", 2)), "\r\n+CMGS: 7\r\n\r\nOK\r\n");
  EXPECT_EQ(r.send("AT\r"), "AT\r\r\nOK\r\n");  // back to commands
  EXPECT_THAT(r.commands, testing::ElementsAre("AT+CMGS=\"0912345678\"", "hello^Z", "AT"));

  // A module that never echoes does not echo the text either; ESC cancels the message.
  Rig z("answer AT+CMGS=*\n prompt\n reply +CMGS: 7\n reply OK\nend\n", "19D2:1432");
  EXPECT_EQ(z.send("ATE1\r"), "\r\nOK\r\n");
  EXPECT_EQ(z.send("AT+CMGS=\"0912345678\"\r"), "\r\n> ");
  EXPECT_EQ(z.send("hello\x1b"), "\r\nOK\r\n");
  EXPECT_THAT(z.commands, testing::ElementsAre("ATE1", "AT+CMGS=\"0912345678\"", "hello^["));
}

TEST(ModemSim, InformationLinesFormOneBlock) {
  Rig r(
      "echo off\nanswer ATI\n reply Quectel\n reply EC25\n reply Revision: X\n reply OK\nend\n"
      "answer AT+BAD\n reply +CME ERROR: 3\nend\nanswer AT+TWO\n reply A\n raw \\r\\n--\n reply B\nend\n");
  EXPECT_EQ(r.send("ATI\r"), "\r\nQuectel\r\nEC25\r\nRevision: X\r\n\r\nOK\r\n");
  EXPECT_EQ(r.send("AT+BAD\r"), "\r\n+CME ERROR: 3\r\n");
  EXPECT_EQ(r.send("AT+TWO\r"), "\r\nA\r\n\r\n--\r\nB\r\n");  // raw bytes end a block
}

TEST(ModemSim, FloodLinesAreNumbered) {
  Rig r("echo off\nanswer AT+FLOOD\n flood 3 +QIND: {n}\n reply OK\nend\n");
  EXPECT_EQ(r.send("AT+FLOOD\r"), "\r\n+QIND: 1\r\n\r\n+QIND: 2\r\n\r\n+QIND: 3\r\n\r\nOK\r\n");
}

TEST(ModemPorts, ScopesAndQuietPorts) {
  Rig r("echo off\nport gnss\nanswer AT+QGPSLOC?\n reply +QGPSLOC: 1\n reply OK\nend\nurc start $GPGGA\n");
  PortEngine gnss(r.modem, "ttyUSB3", PortRole::gnss);
  PortEngine dm(r.modem, "ttyUSB0", PortRole::dm);
  EXPECT_EQ(r.send("AT+QGPSLOC?\r"), "\r\nERROR\r\n");  // the rule is the GNSS port's
  EXPECT_EQ(r.send("AT+QGPSLOC?\r", &gnss), "\r\n+QGPSLOC: 1\r\n\r\nOK\r\n");
  EXPECT_EQ(r.send("AT\r", &gnss), "");  // no built-in answers on GNSS and diagnostics ports
  EXPECT_EQ(r.send("AT\r", &dm), "");
  // A GNSS port takes a request ended by a line feed, as `echo $GPS_STOP > port` writes it; an AT port
  // waits for its "\r".
  EXPECT_EQ(r.send("$GPS_STOP\n", &gnss), "");
  EXPECT_EQ(r.send("AT\n"), "");
  EXPECT_THAT(r.commands, testing::ElementsAre("AT+QGPSLOC?", "ttyUSB3: AT+QGPSLOC?", "ttyUSB3: AT",
                                               "ttyUSB0: AT", "ttyUSB3: $GPS_STOP"));
  EXPECT_EQ(r.send("\r"), "\r\nOK\r\n");  // now the "AT" is complete
  std::vector<Emission> out;
  std::vector<const Timed*> periodic;
  gnss.start(out, periodic);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, "\r\n$GPGGA\r\n");
  out.clear();
  r.at.start(out, periodic);
  EXPECT_TRUE(out.empty());
}

TEST(ModemNmea, SentencesGetTheirChecksum) {
  // The textbook GGA sentence and its checksum.
  const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
  EXPECT_EQ(nmea_sentence(gga), gga + "*47\r\n");
  EXPECT_EQ(nmea_sentence(gga + "*00"), gga + "*00\r\n");  // a given checksum is kept, right or wrong
  Timed t;
  t.nmea = true;
  t.text = gga;
  t.count = 2;
  EXPECT_EQ(timed_bytes(t), gga + "*47\r\n" + gga + "*47\r\n");
}

// Whatever bytes arrive, the responder stays within its bounds: commands are single lines of bounded
// length, and no secret survives masking (run under the sanitizers too).
TEST(ModemRobustness, ArbitraryInput) {
  Rig r("answer AT+CMGS=*\n prompt\n reply OK\nend\nanswer AT+S*\n split 7 1ms\n reply X\nend\n");
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  const char alphabet[] = "AT+CPIN=\"1234\",;S\r\r\r\n\x1a\x1b ?!MGS";
  for (int round = 0; round < 300; ++round) {
    std::string in;
    size_t len = next() % 9000;
    for (size_t i = 0; i < len; ++i)
      in += (next() % 4 == 0) ? char(next() & 0xff) : alphabet[next() % (sizeof alphabet - 1)];
    r.commands.clear();
    r.send(in);
    for (const std::string& c : r.commands) {
      EXPECT_EQ(c.find('\r'), std::string::npos);
      EXPECT_LE(c.size(), 4096u + 2);  // a command line, or an SMS text with its "^Z"
      // The arguments of a PIN command (up to the next ';') hold no digit of the code.
      for (size_t at = c.find("+CPIN="); at != std::string::npos; at = c.find("+CPIN=", at + 1)) {
        std::string args = c.substr(at + 6, c.find(';', at) - (at + 6));
        EXPECT_EQ(args.find_first_of("1234"), std::string::npos) << c;
      }
    }
  }
  r.send("\x1b\r");  // out of an SMS text, the rest of a command line ended
  EXPECT_THAT(r.send("ATE0\r"), testing::EndsWith("\r\nOK\r\n"));
  EXPECT_EQ(r.send("AT\r"), "\r\nOK\r\n");  // still answering
}

TEST(ModemRobustness, ArbitraryScenarioText) {
  uint32_t seed = 777;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  const char* words[] = {"answer ", "end\n",  "reply ", "raw \\x",  "split ",  "delay ",
                         "urc ",    "every ", "flood ", "set ",     "sim=",    "\n",
                         "AT*",     "1s ",    "0 ",     "\\",       "\"",      "operator ",
                         "port ",   "nmea ",  "times ", "prompt\n", "clear\n", "state "};
  int accepted = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int i = next() % 40; i > 0; --i) text += words[next() % (sizeof words / sizeof *words)];
    Scenario s;
    try {
      load_scenario_text(text, "fuzz.scn", s, nullptr);
      ++accepted;
      for (const Rule& rule : s.rules) EXPECT_GE(rule.split_parts, 1u);
    } catch (const ScenarioError&) {
      // rejected with a message: fine
    }
  }
  EXPECT_GT(accepted, 0);
}

// Outside a box /sys is the workstation's sysfs: the program must refuse before it makes anything.
TEST(ModemSimProgram, RefusesOutsideABox) {
  std::string cmd = std::string(MODEMSIM_PROGRAM) + " --profile 2C7C:0125 --log /nonexistent/x.log 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_THAT(out, testing::HasSubstr("not in a router box (/sys is not a private tmpfs)"));
}

TEST(ModemSimProgram, RejectsUnknownProfileAndBadArguments) {
  for (const char* args : {" --profile 1234:5678", " --profile", " --bogus x", ""}) {
    std::string cmd = std::string(MODEMSIM_PROGRAM) + args + " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << args;
    EXPECT_EQ(WEXITSTATUS(status), 2) << args;
  }
}

}  // namespace
}  // namespace modemsim
