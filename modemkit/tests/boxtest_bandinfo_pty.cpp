// The operations that talk to the modem: the set-up lists, the SIM check, radio restart and thermal
// unlock, against a modem on a pseudo-terminal read by the library's own AT reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "modemkit/bandinfo.h"
#include "test_bandinfo_pty.h"
#include "test_bandinfo_util.h"

namespace {

namespace fs = std::filesystem;
using bandinfo_test::HostedModem;
using Strings = std::vector<std::string>;

const std::string kCpms = "AT+CPMS=\"SM\",\"SM\",\"SM\"";
const std::string kCpmsAnswer = "\r\n+CPMS: 3,50,3,50,3,50\r\n\r\nOK\r\n";

void reset_lists() {
  for (auto& i : init_item) i.done = 0;
  for (auto& i : init_item_1) i.done = 0;
  for (auto& i : init_item_2) i.done = 0;
  for (auto& i : init_item_innocomm) i.done = 0;
  for (auto& i : init_item_fibocom) i.done = 0;
}

using bandinfo_test::bandinfo_commands;
using bandinfo_test::logged;

class ModemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bandinfo_test::clear_state();
    reset_lists();
  }
};

// A modem that answers the set-up commands as a real one does.
std::optional<std::string> setup_answers(const std::string& cmd) {
  if (cmd == kCpms) return kCpmsAnswer;
  return std::string("\r\nOK\r\n");
}

TEST_F(ModemTest, InitialUrcSendsTheListOfItsType) {
  const std::map<int, Strings> lists = {
      {0, {"ATE1", kCpms, "AT+CNMI=2,1"}},
      {1, {"ATE1", kCpms, "AT+CNMI=2,1", "AT+CREG=1"}},
      {2, {"ATE1", kCpms, "AT+CNMI=2,1", "AT+CREG=1", "AT+CGREG=1", "AT*QIND=1"}},
      {3, {"ATE1", kCpms, "AT+CNMI=1,1", "AT+CREG=1"}},
      {4, {"ATV1", kCpms, "AT+CNMI=2,1"}},
      {7, {"ATE1", kCpms, "AT+CNMI=2,1"}},  // any other type: the plain list
  };
  HostedModem host(0x2C7C, 0x0125, setup_answers);
  ASSERT_TRUE(host.ready());
  for (const auto& [type, want] : lists) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    reset_lists();
    host.modem().clear();
    EXPECT_EQ(initial_urc(host.device(), type), 0);
    EXPECT_EQ(host.modem().commands(), want);
  }
}

TEST_F(ModemTest, InitialUrcResendsOnlyWhatHasNotSucceeded) {
  int cnmi_asked = 0;
  HostedModem host(0x2C7C, 0x0125, [&](const std::string& cmd) -> std::optional<std::string> {
    if (cmd == "AT+CNMI=2,1" && ++cnmi_asked == 1) return std::string("\r\nERROR\r\n");
    if (cmd == kCpms && cnmi_asked == 0) return std::string("\r\n+CMS ERROR: 302\r\n");
    return setup_answers(cmd);
  });
  ASSERT_TRUE(host.ready());

  // The storage check fails and the indication command gets ERROR: two items stay undone.
  EXPECT_EQ(initial_urc(host.device(), 0), 2);
  EXPECT_EQ(host.modem().commands(), (Strings{"ATE1", kCpms, "AT+CNMI=2,1"}));

  // A new second, so the answers of the first round cannot be taken for the second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  host.modem().clear();
  EXPECT_EQ(initial_urc(host.device(), 0), 0);
  EXPECT_EQ(host.modem().commands(), (Strings{kCpms, "AT+CNMI=2,1"}));

  // Everything done: nothing is sent, the SMS directory is still reset.
  host.modem().clear();
  EXPECT_EQ(initial_urc(host.device(), 0), 0);
  EXPECT_TRUE(host.modem().commands().empty());
  const Strings reset = {"check_sms_directory_exist: rm -rf /var/sms_0",
                         "check_sms_directory_exist: mkdir /var/sms_0"};
  Strings want;
  for (int i = 0; i < 3; ++i) want.insert(want.end(), reset.begin(), reset.end());
  EXPECT_EQ(bandinfo_commands(), want);
  EXPECT_EQ(logged("1526:::done_cnt=[2] "), 1);
  EXPECT_EQ(logged("1526:::done_cnt=[0] "), 2);
}

TEST_F(ModemTest, InitialUrcEmptiesTheSmsDirectory) {
  ASSERT_TRUE(fs::create_directory("/var/sms_0"));
  std::ofstream("/var/sms_0/old_message") << "from an earlier modem session";
  std::memset(sms_dir_path, 0, sizeof sms_dir_path);
  HostedModem host(0x2C7C, 0x0306, setup_answers);
  ASSERT_TRUE(host.ready());

  EXPECT_EQ(initial_urc(host.device(), 0), 0);
  EXPECT_STREQ(sms_dir_path, "/var/sms_0");
  EXPECT_TRUE(fs::is_directory("/var/sms_0"));
  EXPECT_FALSE(fs::exists("/var/sms_0/old_message"));
}

TEST_F(ModemTest, InitialUrcWithoutAPortCountsEveryItem) {
  usb_device none{};
  EXPECT_EQ(initial_urc(&none, 2), 6);
  EXPECT_EQ(initial_urc(nullptr, 0), 3);
}

struct SimCase {
  const char* answer;  // what follows the echo of AT+CPIN?
  int result;
  const char*
      words;  // the message the answer is logged with, nullptr when it gets no "SIM authentication" one
};

TEST_F(ModemTest, SimCheckClassifiesTheAnswer) {
  const SimCase cases[] = {
      {"\r\n+CPIN: READY\r\n\r\nOK\r\n", 1, nullptr},
      {"\r\n+CPIN:READY\r\n\r\nOK\r\n", 1, nullptr},
      {"\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", 0, nullptr},
      // Quoted states read like bare ones.
      {"\r\n+CPIN: \"SIM PIN\"\r\n\r\nOK\r\n", 0, nullptr},
      {"\r\n+CPIN:\"SIM PIN\"\r\n\r\nOK\r\n", 0, nullptr},
      {"\r\n+CPIN: \"READY\"\r\n\r\nOK\r\n", 1, nullptr},
      // PIN2 and PUK2 guard other functions only: the SIM is ready, and PIN 1 must not be tried on them.
      {"\r\n+CPIN: SIM PIN2\r\n\r\nOK\r\n", 1,
       "SIM authentication: SIM PIN2 only guards other functions, the SIM is ready"},
      {"\r\n+CPIN: \"SIM PUK2\"\r\n\r\nOK\r\n", 1,
       "SIM authentication: SIM PUK2 only guards other functions, the SIM is ready"},
      {"\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n", -3, "SIM authentication: SIM PUK"},
      {"\r\n+CPIN: \"SIM PUK\"\r\n\r\nOK\r\n", -3, "SIM authentication: SIM PUK"},
      {"\r\n+CPIN: Sim PUK\r\n\r\nOK\r\n", -3, "SIM authentication: Sim PUK"},
      {"\r\n+CPIN: NOT INSERTED\r\n\r\nOK\r\n", -99, "SIM authentication: NOT INSERTED"},
      // A network lock wants its own key: unexpected for the SIM check, which enters no PIN for it.
      {"\r\n+CPIN: PH-SIM PIN\r\n\r\nOK\r\n", -99,
       "SIM locked by the module's personalisation (PH-SIM PIN): it needs that lock's unlock key, the SIM "
       "PIN "
       "is not entered"},
      {"\r\n+CPIN: PH-NET PIN\r\n\r\nOK\r\n", -99,
       "SIM locked by the module's personalisation (PH-NET PIN): it needs that lock's unlock key, the SIM "
       "PIN "
       "is not entered"},
      {"\r\n+CPIN: \"PH-NET PIN\"\r\n\r\nOK\r\n", -99,
       "SIM locked by the module's personalisation (PH-NET PIN): it needs that lock's unlock key, the SIM "
       "PIN "
       "is not entered"},
      {"\r\nERROR\r\n", -99, nullptr},
  };
  std::string current;
  HostedModem host(0x2C7C, 0x0306, [&](const std::string& cmd) -> std::optional<std::string> {
    if (cmd == "AT+CPIN?") return current;
    return std::string("\r\nOK\r\n");
  });
  ASSERT_TRUE(host.ready());
  for (const SimCase& c : cases) {
    SCOPED_TRACE(c.answer);
    current = c.answer;
    host.modem().clear();
    // Answers of one second share a time stamp; a new second keeps this check from seeing the last one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    bandinfo_test::mark_syslog();
    EXPECT_EQ(sim_checking(nullptr, host.device()), c.result);
    EXPECT_EQ(host.modem().commands(), Strings{"AT+CPIN?"});
    if (c.words)
      EXPECT_EQ(logged(c.words), 1);
    else
      EXPECT_EQ(bandinfo_test::logged_containing("SIM authentication"), 0);
    EXPECT_EQ(host.modem().raw(), std::string("AT+CPIN?\r\0", 10));
  }
}

TEST_F(ModemTest, SimCheckWithoutAnAnswerIsUnexpected) {
  HostedModem host(0x2C7C, 0x0306,
                   [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  ASSERT_TRUE(host.ready());
  EXPECT_EQ(sim_checking(nullptr, host.device()), -99);
  EXPECT_EQ(host.modem().commands(), Strings{"AT+CPIN?"});
}

// A Sierra Wireless module's "SIM wrong" error means ready; any other module retries after it.
TEST_F(ModemTest, SimWrongIsReadyOnlyForSierraModules) {
  struct Case {
    uint16_t vendor, product;
    std::size_t asked;
  } cases[] = {{0x1199, 0x9071, 1}, {0x1199, 0x9091, 1}, {0x1199, 0x68C0, 1}, {0x2C7C, 0x0306, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product);
    bandinfo_test::clear_state();  // no answer of the previous module in the capture log
    int asked = 0;
    HostedModem host(c.vendor, c.product, [&](const std::string& cmd) -> std::optional<std::string> {
      if (cmd != "AT+CPIN?") return std::string("\r\nOK\r\n");
      return std::string(++asked == 1 ? "\r\n+CME ERROR: SIM wrong\r\n" : "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    });
    ASSERT_TRUE(host.ready());
    EXPECT_EQ(sim_checking(nullptr, host.device()), 1);
    EXPECT_EQ(host.modem().commands().size(), c.asked);
  }
}

// Quectel EC25: two-second pauses after the first three errors, one second after later ones.
TEST_F(ModemTest, SimCheckPausesLongerForSlowModules) {
  int asked = 0;
  HostedModem host(0x2C7C, 0x0125, [&](const std::string& cmd) -> std::optional<std::string> {
    if (cmd != "AT+CPIN?") return std::string("\r\nOK\r\n");
    return std::string(++asked <= 5 ? "\r\n+CME ERROR: 14\r\n" : "\r\n+CPIN: READY\r\n\r\nOK\r\n");
  });
  ASSERT_TRUE(host.ready());
  EXPECT_EQ(sim_checking(nullptr, host.device()), 1);
  const auto got = host.modem().received();
  ASSERT_EQ(got.size(), 6u);
  for (std::size_t i = 1; i < got.size(); ++i) {
    const double gap = std::chrono::duration<double>(got[i].at - got[i - 1].at).count();
    if (i <= 3)
      EXPECT_GE(gap, 1.95) << "pause after error " << i;
    else
      EXPECT_TRUE(gap >= 0.95 && gap < 1.8) << "pause after error " << i << ": " << gap;
  }
}

// Eleven "+CME ERROR:" answers end the check with -1.
TEST_F(ModemTest, SimCheckGivesUpAfterElevenErrors) {
  HostedModem host(0x2C7C, 0x0306, [](const std::string& cmd) -> std::optional<std::string> {
    if (cmd != "AT+CPIN?") return std::string("\r\nOK\r\n");
    return std::string("\r\n+CME ERROR: 10\r\n");
  });
  ASSERT_TRUE(host.ready());
  EXPECT_EQ(sim_checking(nullptr, host.device()), -1);
  EXPECT_EQ(host.modem().commands().size(), 11u);
  for (int n = 1; n <= 10; ++n)
    EXPECT_EQ(logged("AT+CPIN? response ERROR... retry[" + std::to_string(n) + "]"), 1) << n;
  EXPECT_EQ(bandinfo_test::logged_containing("retry[11]"), 0);
}

// A port that cannot be opened is retried once a second, ten times, and then the check ends with -1.
TEST_F(ModemTest, SimCheckOnAPortThatCannotBeOpenedEndsWithMinusOne) {
  dev_node_t node{};
  std::snprintf(node.at_port, sizeof node.at_port, "/dev/ttyUSB-none");
  dev_ops_t ops{};
  ops.dev_node = &node;
  usb_device dev{};
  dev.idVendor = 0x2C7C;
  dev.idProduct = 0x0125;
  dev.dev_ops = &ops;
  const auto start = bandinfo_test::Clock::now();
  EXPECT_EQ(sim_checking(nullptr, &dev), -1);
  const double took = std::chrono::duration<double>(bandinfo_test::Clock::now() - start).count();
  EXPECT_GE(took, 8.9);
  EXPECT_LT(took, 15.0);
}

TEST_F(ModemTest, RadioRestartTurnsTheRadioOffAndOn) {
  HostedModem host(0x2C7C, 0x0125, bandinfo_test::answer_ok);
  ASSERT_TRUE(host.ready());
  EXPECT_EQ(generic_modem_init(host.device(), 1, 1), 1);
  EXPECT_EQ(host.modem().commands(), (Strings{"AT+CFUN=0", "AT+CFUN=1"}));
  EXPECT_EQ(host.modem().raw(), std::string("AT+CFUN=0\r\0AT+CFUN=1\r\0", 22));
}

TEST_F(ModemTest, RadioRestartTriesThreeTimesThenReportsDone) {
  HostedModem host(0x2C7C, 0x0125, [](const std::string& cmd) -> std::optional<std::string> {
    return std::string(cmd == "AT+CFUN=0" ? "\r\nERROR\r\n" : "\r\nOK\r\n");
  });
  ASSERT_TRUE(host.ready());
  EXPECT_EQ(generic_modem_init(host.device(), 1, 1), 1);
  EXPECT_EQ(host.modem().commands(), (Strings{"AT+CFUN=0", "AT+CFUN=0", "AT+CFUN=0"}));
}

TEST_F(ModemTest, RadioRestartWithoutAPort) {
  dev_node_t node{};
  dev_ops_t ops{};
  ops.dev_node = &node;
  usb_device dev{};
  dev.dev_ops = &ops;
  EXPECT_EQ(generic_modem_init(&dev, 1, 1), -3);
}

TEST_F(ModemTest, ThermalUnlockSendsTheModulesCommand) {
  const char* sierra = "Temperatue restrict is unlock with sierra wireless module MC7455";
  const char* quectel = "Temperatue restrict is unlock with quectel module";
  const char* zte = "Temperatue restrict is unlock with zte module";
  struct Case {
    uint16_t vendor, product;
    const char* command;  // nullptr: nothing is sent
    const char* message;
  } cases[] = {
      {0x1199, 0x9071, "AT!PCTEMPLIMITS=105,80,70,-30,-45", sierra},
      {0x2C7C, 0x0121, "AT+QCFG=\"thermal/limit_rates\",0", quectel},
      {0x2C7C, 0x0125, "AT+QCFG=\"thermal/limit_rates\",0", quectel},
      {0x2C7C, 0x0306, "AT+QCFG=\"thermal/limit_rates\",0", quectel},
      {0x2C7C, 0x0296, "AT+QCFG=\"thermal/limit_rates\",0", quectel},
      {0x2C7C, 0x0512, "AT+QCFG=\"thermal/limit_rates\",0", quectel},
      {0x05C6, 0x9003, "AT+QCFG=\"thermal/limit_rates\",0", quectel},
      {0x19D2, 0x1432, "AT+ZTEMPCTRL=H", zte},
      {0x1199, 0x9091, nullptr, nullptr},
      {0x2C7C, 0x0800, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product);
    bandinfo_test::clear_state();
    HostedModem host(c.vendor, c.product, bandinfo_test::answer_ok);
    ASSERT_TRUE(host.ready());
    set_temperatue_restrict_with_module(host.device());
    if (c.command) {
      // The text and its terminating NUL go to the modem.
      EXPECT_EQ(host.modem().raw(), std::string(c.command) + '\r' + '\0');
      EXPECT_EQ(logged(c.message), 1);
    } else {
      // Nothing was sent: give a command a moment to arrive if one was.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(host.modem().raw(), "");
      EXPECT_EQ(bandinfo_test::logged_containing("Temperatue restrict"), 0);
    }
  }
}

}  // namespace
