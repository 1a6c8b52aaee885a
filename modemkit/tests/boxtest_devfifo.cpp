// The device-handler command FIFO in a box: the pipe at its own path, the host library's call log and
// a test operations table for the plug-in slots. The test holds the pipe open for writing the way the
// host does, writes what a router process would write, and calls the handler as the host's periodic
// task does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "modemkit/atcmd.h"
#include "modemkit/devfifo.h"
#include "wwanhost.h"

extern "C" int devfifo_c_precmd_size(void);
extern "C" int devfifo_c_count_bits(void);

namespace {

constexpr const char *kCalls = "/tmp/wwanhost-calls.log";
constexpr const char *kTrace = "/var/log/cmdtrace.log";

std::vector<std::string> lines_of(const char *path) {
  std::ifstream f(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(f, l);) out.push_back(l);
  return out;
}

// What the plug-in slots were called with.
struct SlotCall {
  int slot;
  usb_device *device;
  int a, b;
};
std::vector<SlotCall> g_slot_calls;

int prefer_mode(usb_device *d, int a, int b) {
  g_slot_calls.push_back({24, d, a, b});
  return 0;
}
int gnss_start(usb_device *d) {
  g_slot_calls.push_back({2, d, 0, 0});
  return 0;
}

// Each expected call-log line names the device as the host library shows it: sysfs name and identity.
#define DEV "1-1 2C7C:0125"

class DevFifo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(setenv(WWANHOST_CALLS_ENV, kCalls, 1), 0);
    unlink(kCalls);
    ASSERT_TRUE(mkdir(ATCMD_LOG_DIR, 0755) == 0 || errno == EEXIST);
    unlink(DEVFIFO_PATH);
    ASSERT_EQ(mkfifo(DEVFIFO_PATH, 0600), 0) << std::strerror(errno);
    // Held like the host holds it: writers never block, and what they write waits for the next call.
    holder_ = open(DEVFIFO_PATH, O_RDWR | O_NONBLOCK);
    ASSERT_GE(holder_, 0);
    std::memset(precmd, 0, sizeof precmd);
    device_cmd_count = 0;
    g_slot_calls.clear();
    std::snprintf(dev_.name, sizeof dev_.name, "1-1");
    dev_.idVendor = 0x2C7C;
    dev_.idProduct = 0x0125;
    ops_.slot[CELL_OP_APL_SET_PREFER_MODE] = reinterpret_cast<cell_op_fn>(&prefer_mode);
    ops_.slot[CELL_OP_INIT_GNSS_START] = reinterpret_cast<cell_op_fn>(&gnss_start);
    dev_ops_.cell_ops = &ops_;
    dev_.dev_ops = &dev_ops_;
  }
  void TearDown() override {
    if (holder_ >= 0) close(holder_);
  }

  void put(const std::string &text) {
    ASSERT_EQ(write(holder_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // One call of the handler; its standard output.
  std::string call() {
    testing::internal::CaptureStdout();
    int r = check_fifo_device_handler_cmd(&dev_);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0);
    return out;
  }
  std::string feed(const std::string &text) {
    put(text);
    return call();
  }
  std::vector<std::string> calls() const { return lines_of(kCalls); }

  int holder_ = -1;
  usb_device dev_{};
  cell_ops_t ops_{};
  dev_ops_t dev_ops_{};
};

using Lines = std::vector<std::string>;

// Every command number with its arguments, as the host receives them.
struct CommandCase {
  const char *text;
  Lines host_calls;
};

const CommandCase kCommands[] = {
    {"4 1 2 3;", {"dualsim_switch(" DEV ", 1, 2, 3, 0)"}},
    {"4 7;", {"dualsim_switch(" DEV ", 7, 0, 0, 0)"}},
    {"4 x 1 1;", {"dualsim_switch(" DEV ", 0, 0, 0, 0)"}},
    {"5 0;", {"start_connection(record, " DEV ")"}},
    {"5;", {"start_connection(record, " DEV ")"}},
    {"5 1;", {"stop_connection(record, " DEV ")"}},
    {"5 2;", {}},
    {"6;", {"set_pdp_and_auth(" DEV ", 1, 0, 0, 0, 0, 0, 0)"}},
    {"6 9 9;", {"set_pdp_and_auth(" DEV ", 1, 0, 0, 0, 0, 0, 0)"}},
    {"10 1 hello world;", {"sms_server(1, \"hello world\")"}},
    {"10 2 a%b_c,D9;", {"sms_server(2, \"a%b_c,D9\")"}},
    {"10 3 hi!there;", {"sms_server(3, \"hi\")"}},
    {"10 4;", {"sms_server(4, \"\")"}},
    {"10 5 $(reboot);", {"sms_server(5, \"\")"}},
    {"11 0;", {"pcontrol(record, " DEV ")"}},
    {"11;", {"pcontrol(record, " DEV ")"}},
    {"11 1;", {}},
    {"12 0;", {"network_scan(record, " DEV ")"}},
    {"12 1;", {}},
    {"13 0 *100#;", {"ussd(record, \"*100#\", " DEV ")"}},
    {"13 0 `id`;", {"ussd(record, \"`id`\", " DEV ")"}},
    {"13 0 *1 2#;", {"ussd(record, \"*1\", " DEV ")"}},
    {"13 1 *100#;", {}},
    {"14 2;", {"get_apn_profile_index(2)"}},
    {"14;", {"get_apn_profile_index(0)"}},
    {"15 3;", {"get_apn_profile_priority(3)"}},
    {"0;", {}},
    {"3 1 1;", {}},
    {"8;", {}},
    {"99 0;", {}},
    {"-5 0;", {}},
    {"abc;", {}},
    {";", {}},
};

void PrintTo(const CommandCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class DevFifoCommands : public DevFifo, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(DevFifoCommands, ReachTheHostWithTheirArguments) {
  const CommandCase &c = GetParam();
  feed(c.text);
  EXPECT_EQ(calls(), c.host_calls) << c.text;
  EXPECT_TRUE(g_slot_calls.empty());
  EXPECT_STREQ(precmd, "");
}

INSTANTIATE_TEST_SUITE_P(Table, DevFifoCommands, ::testing::ValuesIn(kCommands));

// The texts are cut to what the host takes: 63 characters of SMS text, 31 of a USSD code.
TEST_F(DevFifo, LongTextsAreCutToTheirLimits) {
  const std::string sms(70, 'x'), code(40, '7');
  feed("10 1 " + sms + ";13 0 " + code + ";");
  EXPECT_EQ(calls(), (Lines{"sms_server(1, \"" + std::string(63, 'x') + "\")",
                            "ussd(record, \"" + std::string(31, '7') + "\", " DEV ")"}));
}

TEST_F(DevFifo, PluginSlotsGetTheDevice) {
  feed("7;16;7 1;");
  ASSERT_EQ(g_slot_calls.size(), 3u);
  EXPECT_EQ(g_slot_calls[0].slot, 24);
  EXPECT_EQ(g_slot_calls[0].device, &dev_);
  EXPECT_EQ(g_slot_calls[0].a, 3);
  // The second integer is the Sierra families' AT wait: the same 3 seconds.
  EXPECT_EQ(g_slot_calls[0].b, 3);
  EXPECT_EQ(g_slot_calls[1].slot, 2);
  EXPECT_EQ(g_slot_calls[1].device, &dev_);
  EXPECT_EQ(g_slot_calls[2].slot, 24);
  EXPECT_EQ(g_slot_calls[2].a, 3);
  EXPECT_TRUE(calls().empty());
}

TEST_F(DevFifo, EmptySlotsAndADeviceWithoutOperationsAreSkipped) {
  ops_.slot[CELL_OP_APL_SET_PREFER_MODE] = nullptr;
  ops_.slot[CELL_OP_INIT_GNSS_START] = nullptr;
  feed("7;16;5 0;");
  dev_ops_.cell_ops = nullptr;
  feed("7;16;");
  dev_.dev_ops = nullptr;
  feed("7;16;6;");
  EXPECT_TRUE(g_slot_calls.empty());
  EXPECT_EQ(calls(),
            (Lines{"start_connection(record, " DEV ")", "set_pdp_and_auth(" DEV ", 1, 0, 0, 0, 0, 0, 0)"}));
}

TEST_F(DevFifo, TwoCommandsInOneReadRunInOrder) {
  std::string out = feed("5 0;12 0;");
  EXPECT_EQ(calls(), (Lines{"start_connection(record, " DEV ")", "network_scan(record, " DEV ")"}));
  EXPECT_NE(out.find("paser ending"), std::string::npos) << out;
  EXPECT_STREQ(precmd, "");
}

TEST_F(DevFifo, CommandSplitOverTwoReadsIsJoined) {
  std::string out = feed("5 1");
  EXPECT_TRUE(calls().empty());
  EXPECT_STREQ(precmd, "5 1");
  EXPECT_EQ(out.find("paser ending"), std::string::npos);
  out = feed(";");
  EXPECT_EQ(calls(), (Lines{"stop_connection(record, " DEV ")"}));
  EXPECT_NE(out.find("paser ending"), std::string::npos);
  EXPECT_STREQ(precmd, "");
}

TEST_F(DevFifo, SplitCommandJoinsAndTheRestOfTheReadRuns) {
  feed("10 1 hel");
  feed("lo;5 0;14");
  EXPECT_EQ(calls(), (Lines{"sms_server(1, \"hello\")", "start_connection(record, " DEV ")"}));
  EXPECT_STREQ(precmd, "14");
  feed(" 4;");
  EXPECT_EQ(calls().back(), "get_apn_profile_index(4)");
}

TEST_F(DevFifo, TwoCommandsOfDifferentLengthsRunAsWritten) {
  feed("10 1 hello;5 0;");
  feed("13 0 *123456789#;5 1;");
  EXPECT_EQ(calls(), (Lines{"sms_server(1, \"hello\")", "start_connection(record, " DEV ")",
                            "ussd(record, \"*123456789#\", " DEV ")", "stop_connection(record, " DEV ")"}));
}

// A pending text waits through calls that bring nothing; on the call after it has waited three, it is
// dropped before that call's read.
struct WaitCase {
  int empty_calls;
  bool runs;
};
void PrintTo(const WaitCase &c, std::ostream *os) { *os << c.empty_calls << " empty calls"; }
class DevFifoPending : public DevFifo, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(DevFifoPending, IsDroppedAfterThreeCalls) {
  const WaitCase &c = GetParam();
  feed("5 1");
  EXPECT_EQ(device_cmd_count, 0);
  for (int i = 0; i < c.empty_calls; ++i) {
    call();
    EXPECT_EQ(device_cmd_count, i + 1 <= 3 ? i + 1 : 0) << "after empty call " << i + 1;
  }
  EXPECT_STREQ(precmd, c.empty_calls <= 3 ? "5 1" : "");
  feed(";");
  EXPECT_EQ(calls(), c.runs ? Lines{"stop_connection(record, " DEV ")"} : Lines{}) << c.empty_calls;
  EXPECT_STREQ(precmd, "");
}

INSTANTIATE_TEST_SUITE_P(Calls, DevFifoPending,
                         ::testing::Values(WaitCase{0, true}, WaitCase{1, true}, WaitCase{2, true},
                                           WaitCase{3, false}, WaitCase{4, false}),
                         [](const ::testing::TestParamInfo<WaitCase> &i) {
                           return std::to_string(i.param.empty_calls) + "_empty_calls";
                         });

// The count starts afresh for a text that has just begun to wait, even when the call also finished an
// older one.
TEST_F(DevFifo, NewPendingTextWaitsItsOwnThreeCalls) {
  feed("5 ");
  call();
  call();
  EXPECT_EQ(device_cmd_count, 2);
  feed("0;6");  // finishes "5 0", starts "6"
  EXPECT_EQ(calls(), (Lines{"start_connection(record, " DEV ")"}));
  EXPECT_STREQ(precmd, "6");
  call();
  call();
  feed(";");
  EXPECT_EQ(calls().back(), "set_pdp_and_auth(" DEV ", 1, 0, 0, 0, 0, 0, 0)");
}

// Only a command split into exactly two reads is joined: the text of a read without ';' replaces the
// pending one.
TEST_F(DevFifo, ThirdPieceReplacesThePendingText) {
  feed("14 ");
  feed("1");
  EXPECT_STREQ(precmd, "1");
  feed("5;");
  // "15" is a command of its own: the profile priority of modem 0.
  EXPECT_EQ(calls(), (Lines{"get_apn_profile_priority(0)"}));
}

// A read is at most 128 bytes; the rest waits in the pipe for the next call.
TEST_F(DevFifo, ReadsAtMost128Bytes) {
  // 31 commands in 127 bytes, then "14 9;": the 128th byte is its "1".
  std::string text;
  for (int i = 0; i < 30; ++i) text += "6 1;";
  text += "6 1 11;";
  ASSERT_EQ(text.size(), 127u);
  text += "14 9;";
  put(text);
  call();
  EXPECT_EQ(calls().size(), 31u);
  EXPECT_STREQ(precmd, "1");
  call();
  ASSERT_EQ(calls().size(), 32u);
  EXPECT_EQ(calls().back(), "get_apn_profile_index(9)");
}

// A pending text that would not fit its buffer with its end is no command this handler can finish:
// it is dropped rather than cut into another command.
TEST_F(DevFifo, OverlongPendingTextIsDropped) {
  put("14 12" + std::string(123, ' '));  // 128 bytes, no ';'
  call();
  EXPECT_STREQ(precmd, "");
  feed(";");
  EXPECT_TRUE(calls().empty());
  // The longest that fits still joins.
  put("14 12" + std::string(122, ' '));
  call();
  EXPECT_EQ(std::strlen(precmd), 127u);
  feed(";");
  EXPECT_EQ(calls(), (Lines{"get_apn_profile_index(12)"}));
}

// The longest join: 127 pending characters and a 128-byte piece.
TEST_F(DevFifo, LongestJoinedCommandRuns) {
  put("10 1 " + std::string(122, 'a'));
  call();
  ASSERT_EQ(std::strlen(precmd), 127u);
  put(std::string(127, 'b') + ";");
  call();
  EXPECT_EQ(calls(), (Lines{"sms_server(1, \"" + std::string(63, 'a') + "\")"}));
}

TEST_F(DevFifo, NothingWaitingKeepsThePendingText) {
  EXPECT_EQ(call(), "");
  feed("5 0");
  // No writer at all: the read finds the end of the pipe, not a text.
  close(holder_);
  holder_ = -1;
  EXPECT_EQ(check_fifo_device_handler_cmd(&dev_), 0);
  EXPECT_STREQ(precmd, "5 0");
  EXPECT_TRUE(calls().empty());
}

TEST_F(DevFifo, MissingPipeFails) {
  close(holder_);
  holder_ = -1;
  unlink(DEVFIFO_PATH);
  testing::internal::CaptureStdout();
  EXPECT_EQ(check_fifo_device_handler_cmd(&dev_), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Open fifo file failed"), std::string::npos);
}

// Nothing a writer sends becomes a shell command.
TEST_F(DevFifo, ArgumentsNeverReachAShell) {
  unlink(kTrace);
  feed("10 1 a;13 0 $(touch${IFS}/tmp/owned);13 0 ;reboot;5 0;");
  EXPECT_EQ(access("/tmp/owned", F_OK), -1);
  EXPECT_TRUE(lines_of(kTrace).empty());
  EXPECT_EQ(calls(), (Lines{"sms_server(1, \"a\")", "ussd(record, \"$(touch${IFS}/tmp/owned)\", " DEV ")",
                            "ussd(record, \"\", " DEV ")", "start_connection(record, " DEV ")"}));
}

// Random writes of any length and any bytes, several per call or none: the pending text stays within
// its buffer and terminated, its age never passes three, and the handler never fails on an open pipe.
TEST_F(DevFifo, RandomInputStaysWithinTheBuffers) {
  uint32_t seed = 0x5eed1234u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const char alphabet[] = "0123456789     ;;;;;abz%_,#*$`\n\r";
  for (int round = 0; round < 400; ++round) {
    int writes = static_cast<int>(next() % 3);
    for (int w = 0; w < writes; ++w) {
      std::string text(next() % 200, '\0');
      for (char &ch : text)
        ch = next() % 8 == 0 ? static_cast<char>(next() & 0xff) : alphabet[next() % (sizeof alphabet - 1)];
      ssize_t r = write(holder_, text.data(), text.size());
      ASSERT_EQ(r, static_cast<ssize_t>(text.size()));
    }
    testing::internal::CaptureStdout();
    ASSERT_EQ(check_fifo_device_handler_cmd(&dev_), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_LT(strnlen(precmd, sizeof precmd), sizeof precmd);
    ASSERT_LE(device_cmd_count, 3);
  }
  // Whatever was left waiting, the pipe still serves a plain command afterwards.
  char drain[512];
  while (read(holder_, drain, sizeof drain) > 0) {}
  std::memset(precmd, 0, sizeof precmd);
  unlink(kCalls);
  feed("5 0;");
  EXPECT_EQ(calls(), (Lines{"start_connection(record, " DEV ")"}));
}

TEST(DevFifoHeader, CompilesAsCWithTheSameObjects) {
  EXPECT_EQ(devfifo_c_precmd_size(), 128);
  EXPECT_EQ(devfifo_c_count_bits(), 8);
}

}  // namespace
