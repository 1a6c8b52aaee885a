// The sender half of the AT channel against capture logs written by the test: how read_atres picks the
// answer (stamp, echo, continuation over records, "ERROR", USSD, SMS prompt, masked PIN echo), and how
// ATcmd sends, waits and copies (modes, wait budgets counted as opens of the log, output cap, trace
// switch, atemp_for_19D2). The AT port here is a plain file: nothing answers, the log is the answer.
#include <sys/inotify.h>
#include <syslog.h>

#include <optional>

#include "test_atcmd_fixture.h"

namespace {

using namespace attest;

// A regular file that ATcmd opens as it would the modem's port. Since nothing reads it, the bytes
// of a send stay in it, and a test can compare them exactly.
constexpr const char* kPort = "/tmp/port";

class AtcmdAtLog : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_tmp();
    write_file(kPort, "");
  }
};

// One capture log and the answer read_atres must find in it. `want` is the whole answer even where
// `out_size` is too small for it, because the return value is checked against the whole and the
// buffer against the cut.
struct ResCase {
  const char* name;
  std::string log;
  std::string cmd;
  std::string want;  // the answer; "" = none found
  uint32_t out_size = 512;
};
// gtest calls this when it prints a parameter, so a failing case shows its name instead of a dump
// of its members.
void PrintTo(const ResCase& c, std::ostream* os) { *os << c.name; }

// gtest accepts only letters, digits and underscores in such names and wants them unique within
// one instantiation, which the `name` of every case has to respect.
std::string PrintCase(const ::testing::TestParamInfo<ResCase>& i) { return i.param.name; }

class AtcmdReadAtres : public AtcmdAtLog, public ::testing::WithParamInterface<ResCase> {};

// Every request below was sent at uptime 1000.
TEST_P(AtcmdReadAtres, PicksTheAnswer) {
  const ResCase& c = GetParam();
  write_file(kLog, c.log);
  // Sixteen bytes past the size told to read_atres serve as a guard: a 'Z' that changed there
  // means a write beyond `out_size`.
  std::vector<char> out(c.out_size + 16, 'Z');
  at_request req{};
  req.out = out.data();
  req.out_size = c.out_size;
  req.cmd = c.cmd.c_str();
  // The length counts the terminating NUL, as in the ATcmd calls of these tests: "AT+CGMM\r" has 8
  // characters and is passed as 9.
  req.cmd_len = static_cast<uint32_t>(c.cmd.size() + 1);
  req.sent_at = 1000;
  int r = read_atres(&req, 0);
  // The result is the length of the full answer, not of what fitted. In the case with `out_size`
  // 12 it is 22, while the buffer holds 11 characters, "AT+CGMM\r\r\nE", and a NUL.
  EXPECT_EQ(r, static_cast<int>(c.want.size()));
  // Where no answer is expected the buffer may still be all 'Z' without a NUL, so it must not be
  // read as a C string.
  if (!c.want.empty()) {
    std::string kept = c.want.substr(0, c.out_size - 1);
    EXPECT_EQ(std::string(out.data()), kept);
    // Never beyond the caller's size.
    for (size_t i = c.out_size; i < out.size(); ++i) ASSERT_EQ(out[i], 'Z') << "byte " << i;
  }
}

// The first "\r" belongs to the command and is echoed before the line end, hence "\r\r\n". The
// logs below add one more "\r\n" to close the record; it is not part of the answer, which ends
// with the "OK" line.
const std::string kCgmmAnswer = "AT+CGMM\r\r\nEC25\r\n\r\nOK\r\n";

// A record qualifies when its stamp is at least 1000 and its first line is the echo or, for
// AT+CMGS, the prompt. Lines are then gathered up to "OK", an error line or the end of the log.
// Marker lines are dropped but the line ends closing each record stay: in the three-chunk case
// "EC25" is followed by its own "\r\n", the record's "\r\n" and the "\r\n" that opens the third
// chunk. USSD differs: only the +CUSD line found after the first line is returned.
INSTANTIATE_TEST_SUITE_P(
    Matching, AtcmdReadAtres,
    ::testing::Values(
        ResCase{"echo_record_is_the_answer", "* 1000\r\n" + kCgmmAnswer + "\r\n", "AT+CGMM\r", kCgmmAnswer},
        ResCase{"later_stamp_qualifies", "* 1007\r\n" + kCgmmAnswer + "\r\n", "AT+CGMM\r", kCgmmAnswer},
        ResCase{"stamp_one_second_before_is_never_taken",
                "* 999\r\nAT+CGMM\r\r\nOLD\r\nOK\r\n\r\n* 1000\r\nAT+CGMM\r\r\nNEW\r\nOK\r\n\r\n",
                "AT+CGMM\r", "AT+CGMM\r\r\nNEW\r\nOK\r\n"},
        ResCase{"only_an_older_record_gives_nothing", "* 999\r\n" + kCgmmAnswer + "\r\n", "AT+CGMM\r", ""},
        ResCase{
            "first_line_not_the_echo_is_skipped",
            "* 1000\r\n+CREG: 1\r\nAT+CGMM\r\r\nBAD\r\nOK\r\n\r\n* 1000\r\nAT+CGMM\r\r\nGOOD\r\nOK\r\n\r\n",
            "AT+CGMM\r", "AT+CGMM\r\r\nGOOD\r\nOK\r\n"},
        ResCase{"no_echo_anywhere", "* 1000\r\n+CREG: 1\r\n\r\n* 1001\r\nRING\r\n\r\n", "AT+CGMM\r", ""},
        ResCase{"first_echo_record_wins",
                "* 1000\r\nAT+CGMM\r\r\nFIRST\r\nOK\r\n\r\n* 1001\r\nAT+CGMM\r\r\nSECOND\r\nOK\r\n\r\n",
                "AT+CGMM\r", "AT+CGMM\r\r\nFIRST\r\nOK\r\n"},
        ResCase{"answer_over_three_chunks_joined_without_markers",
                "* 1000\r\nAT+CGMM\r\r\n\r\n* 1000\r\nEC25\r\n\r\n* 1001\r\n\r\nOK\r\n\r\n", "AT+CGMM\r",
                "AT+CGMM\r\r\n\r\nEC25\r\n\r\n\r\nOK\r\n"},
        ResCase{"error_line_ends_and_is_included", "* 1000\r\nAT+CPIN?\r\r\n+CME ERROR: 10\r\n\r\nOK\r\n\r\n",
                "AT+CPIN?\r", "AT+CPIN?\r\r\n+CME ERROR: 10\r\n"},
        ResCase{"unfinished_answer_ends_at_end_of_log", "* 1000\r\nAT+CGMM\r\r\nEC25\r\n", "AT+CGMM\r",
                "AT+CGMM\r\r\nEC25\r\n"},
        ResCase{"ussd_gives_the_one_cusd_line",
                "* 1000\r\nAT+CUSD=1,\"*100#\",15\r\r\n\r\nOK\r\n\r\n* 1003\r\n\r\n+CUSD: 0,\"Balance "
                "5.00\",15\r\n"
                "\r\nOK\r\n\r\n",
                "AT+CUSD=1,\"*100#\",15\r", "+CUSD: 0,\"Balance 5.00\",15\r\n"},
        ResCase{"ussd_first_line_is_not_examined",
                "* 1000\r\n+CUSD: 2\r\n\r\n* 1001\r\n+CUSD: 0,\"hi\",15\r\n\r\n", "AT+CUSD=1,\"*101#\",15\r",
                "+CUSD: 0,\"hi\",15\r\n"},
        ResCase{"ussd_without_cusd_line", "* 1000\r\nAT+CUSD=1,\"*100#\",15\r\r\nOK\r\n\r\n",
                "AT+CUSD=1,\"*100#\",15\r", ""},
        ResCase{"sms_prompt_counts_as_echo", "* 1000\r\n> \r\n", "AT+CMGS=\"5551\"\r", "> \r\n"},
        ResCase{"pin_command_matches_its_masked_echo",
                "* 1000\r\nAT+CPIN=\"****\"\r\r\n+CME ERROR: incorrect password\r\n\r\n",
                "AT+CPIN=\"1234\"\r", "AT+CPIN=\"****\"\r\r\n+CME ERROR: incorrect password\r\n"},
        ResCase{"answer_cut_to_output_size", "* 1000\r\n" + kCgmmAnswer + "\r\n", "AT+CGMM\r", kCgmmAnswer,
                12},
        ResCase{"marker_without_a_number_never_qualifies", "*junk\r\n" + kCgmmAnswer + "\r\n", "AT+CGMM\r",
                ""},
        ResCase{"line_longer_than_the_line_buffer",
                "* 1000\r\nAT+QENG\r\r\n" + std::string(40000, 'y') + "\r\nOK\r\n\r\n", "AT+QENG\r",
                "AT+QENG\r\r\n" + std::string(40000, 'y') + "\r\nOK\r\n"}),
    PrintCase);

struct RecordCase {
  const char* name;
  uint16_t vid;
  // std::nullopt leaves the file unwritten, while an empty string creates it without a word. Both
  // must fall back to the last command, so they are separate cases.
  std::optional<std::string> override_file;  // content of /tmp/19d2_atcmd.txt
  std::string chunk;
  // Passed on its own instead of being taken from `chunk`, so that a case can offer fewer bytes
  // than the text has (3 of "ABCDEF") or count across a NUL.
  int len;
  std::string want;  // the record after its marker line
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class AtcmdRecordResponse : public AtcmdAtLog, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(AtcmdRecordResponse, AppendsOneRecord) {
  const RecordCase& c = GetParam();
  if (c.override_file) write_file("/tmp/19d2_atcmd.txt", *c.override_file);
  std::memset(atemp_for_19D2, 0, sizeof atemp_for_19D2);
  // Stands in for an earlier send: record_response takes the command for a 0x19D2 record from this
  // global, so the test needs no ATcmd call.
  std::snprintf(atemp_for_19D2, sizeof atemp_for_19D2, "AT+CSQ\r");
  usb_device dev{};
  dev.idVendor = c.vid;
  write_file(kLog, "");
  // The uptime second may turn during the call, so the stamp is not known exactly. The seconds
  // before and after bracket it, and the loop accepts a record with any stamp between them.
  long before = get_uptime_();
  int r = record_response(c.chunk.data(), c.len, kLog, &dev);
  long after = get_uptime_();
  std::string text = read_file(kLog);
  // The log was emptied just before, so its size is exactly the number of bytes this one call
  // appended, marker line included.
  EXPECT_EQ(r, static_cast<int>(text.size()));
  bool matched = false;
  for (long t = before; t <= after; ++t)
    matched = matched || text == "* " + std::to_string(t) + "\r\n" + c.want;
  EXPECT_TRUE(matched) << text;
  // This holds for the 0x1199 case as well: the override file reads back empty although that
  // vendor's record carries no command.
  if (c.override_file) {
    EXPECT_EQ(read_file("/tmp/19d2_atcmd.txt"), "");  // a word is used once
  }
}

// A 0x19D2 record is the command, a "\r", the chunk and a "\r\n". "AT+CSQ\r" brings its own "\r",
// so three stand before the "\n" of "\r\n+CSQ: 20,99"; the override word has none, so "AT+ZPAS?"
// shows only two.
INSTANTIATE_TEST_SUITE_P(
    Records, AtcmdRecordResponse,
    ::testing::Values(
        RecordCase{"chunk_and_line_end", 0x2C7C, std::nullopt, "\r\nRING\r\n", 8, "\r\nRING\r\n\r\n"},
        RecordCase{"zte_carries_the_last_command", 0x19D2, std::nullopt, "\r\n+CSQ: 20,99\r\n", 15,
                   "AT+CSQ\r\r\r\n+CSQ: 20,99\r\n\r\n"},
        RecordCase{"zte_override_word_first", 0x19D2, std::string("AT+ZPAS? rest\n"), "\r\n+ZPAS: LTE\r\n",
                   15, "AT+ZPAS?\r\r\n+ZPAS: LTE\r\n\r\n"},
        RecordCase{"zte_override_word_cut_to_31", 0x19D2, std::string(40, 'W'), "x\r\n", 3,
                   std::string(31, 'W') + "\rx\r\n\r\n"},
        RecordCase{"empty_override_file_means_none", 0x19D2, std::string(""), "x\r\n", 3,
                   "AT+CSQ\r\rx\r\n\r\n"},
        RecordCase{"other_vendor_writes_no_command", 0x1199, std::string("AT+ZPAS?"), "x\r\n", 3,
                   "x\r\n\r\n"},
        RecordCase{"only_len_bytes", 0x2C7C, std::nullopt, "ABCDEF", 3, "ABC\r\n"},
        RecordCase{"text_ends_at_a_nul", 0x2C7C, std::nullopt, std::string("AB\0CD", 5), 5, "AB\r\n"},
        RecordCase{"pin_echo_masked", 0x2C7C, std::nullopt, "AT+CPIN=\"1234\"\r\r\nOK\r\n", 21,
                   "AT+CPIN=\"****\"\r\r\nOK\r\n\r\n"},
        RecordCase{"access_code_echo_masked", 0x1199, std::nullopt, "AT!ENTERCND=\"A710\"\r\r\nOK\r\n", 25,
                   "AT!ENTERCND=\"****\"\r\r\nOK\r\n\r\n"}),
    [](const auto& i) { return std::string(i.param.name); });

// The parent directory is missing, so opening cannot create the log either. The -1 cannot be
// mistaken for a count of bytes written.
TEST_F(AtcmdAtLog, RecordResponseFailsWhenTheLogCannotBeOpened) {
  usb_device dev{};
  EXPECT_EQ(record_response("x\r\n", 3, "/tmp/Cellular/missing-dir/atcmd.log", &dev), -1);
}

// Logs of any shape (as a modem can make them: stray markers, long or unterminated lines, NUL bytes,
// answers cut anywhere) never make read_atres write outside the caller's buffer or leave it open.
TEST_F(AtcmdAtLog, ReadAtresStaysInsideTheBufferWhateverTheLog) {
  // A fixed seed gives the same 300 logs on each run, so the round number in a failure message is
  // enough to reproduce it. The shift drops the low bits, which repeat after short periods in a
  // generator of this kind.
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // The NUL piece needs its explicit length, or the string would end before the first NUL and be
  // empty. The 40000-byte piece has no line end and runs into whatever follows; the one of 32766
  // stars makes a very long line that starts like a marker.
  const std::vector<std::string> pieces = {"* 1000\r\n",
                                           "* 999\r\n",
                                           "*\r\n",
                                           "* x\r\n",
                                           "AT+CGMM\r\r\n",
                                           "AT+CUSD=1\r\n",
                                           "+CUSD: 1\r\n",
                                           "OK\r\n",
                                           "ERROR\r\n",
                                           "> ",
                                           "\r\n",
                                           std::string("\0\0", 2),
                                           "EC25",
                                           std::string(40000, 'q'),
                                           std::string(32766, '*') + "\n",
                                           "+CME ERROR: 3\r\n"};
  // An ordinary command, a USSD request and an SMS send, which are matched in different ways, and
  // an empty command that has nothing to match.
  const std::vector<std::string> cmds = {"AT+CGMM\r", "AT+CUSD=1,\"*1#\"\r", "AT+CMGS=\"1\"\r", ""};
  for (int round = 0; round < 300; ++round) {
    std::string log;
    // `n` is drawn once, before the loop, and ranges from 0 to 11; with 0 the log is an empty
    // file.
    for (uint32_t i = 0, n = rnd(12); i < n; ++i) log += pieces[rnd(static_cast<uint32_t>(pieces.size()))];
    write_file(kLog, log);
    // From 1 to 64, never 0. Size 1 is the tightest case, with room for the NUL alone.
    uint32_t size = 1 + rnd(64);
    std::vector<char> out(size + 32, 'Z');
    const std::string& cmd = cmds[rnd(static_cast<uint32_t>(cmds.size()))];
    at_request req{out.data(), size, cmd.c_str(), static_cast<uint32_t>(cmd.size() + 1), 1000};
    int r = read_atres(&req, 0);
    ASSERT_GE(r, 0) << "round " << round;
    // The buffer starts as all 'Z', so finding a NUL within `size` shows that read_atres wrote
    // one. With a result of 0 nothing is asked of the contents.
    if (r > 0) {
      ASSERT_LT(strnlen(out.data(), size), size) << "round " << round;
    }
    for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 'Z') << "round " << round << " byte " << i;
  }
}

TEST_F(AtcmdAtLog, ReadAtresWithoutLogWaitsOnceAndFails) {
  std::filesystem::remove(kLog);
  char out[64] = {0};
  at_request req{out, sizeof out, "AT\r", 4, 0};
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(read_atres(&req, 0), -1);
  // The wait of one second happens inside read_atres; the bound leaves 50 ms for the precision of
  // timers.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 950ms);
}

// Counts the opens of the capture log while `fn` runs: one per poll of ATcmd.
int opens_of_log_during(const std::function<void()>& fn) {
  // Non-blocking, so that the read loop below ends with an error once the queue is empty instead
  // of waiting for further events.
  int in = inotify_init1(IN_NONBLOCK);
  EXPECT_GE(in, 0);
  // Opens alternate with closes in the queue, so the kernel never merges two opens into one event.
  EXPECT_GE(inotify_add_watch(in, kLog, IN_OPEN | IN_CLOSE_NOWRITE), 0);
  // The watch must stand before this call, and it needs an existing file, so callers write the log
  // first. Events queue in the kernel meanwhile and are counted afterwards. Any open of the log
  // counts, so nothing but `fn` may open it.
  fn();
  int opens = 0;
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(p);
      if ((ev->mask & IN_OPEN) != 0) ++opens;
      // Events vary in length: `len` bytes of name follow the fixed header, and the next event
      // starts behind them.
      p += sizeof(struct inotify_event) + ev->len;
    }
  }
  close(in);
  return opens;
}

struct WaitCase {
  const char* name;
  int secs;
  int mode;
  bool answered;  // the log already holds the answer
  int polls;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class AtcmdWaitBudget : public AtcmdAtLog, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(AtcmdWaitBudget, PollsTheLog) {
  const WaitCase& c = GetParam();
  // A stamp far in the future qualifies for any send.
  write_file(kLog, c.answered ? "* 99999999\r\nATI\r\r\nQuectel\r\nOK\r\n\r\n" : "");
  std::vector<char> out(ATCMD_CALLER_BUF, 0);
  int r = 0;
  int opens = opens_of_log_during(
      [&] { r = ATcmd(kPort, "ATI\r", 5, out.data(), static_cast<int>(out.size()), c.secs, c.mode); });
  // The result counts the bytes written to the port, "ATI\r" and its NUL, so it is 5 whether an
  // answer came or not. Only the buffer tells the two apart.
  EXPECT_EQ(r, 5);
  EXPECT_EQ(opens, c.polls);
  EXPECT_EQ(std::string(out.data()), c.answered ? "ATI\r\r\nQuectel\r\nOK\r\n" : "");
}

// A budget of 0 or less does not mean no wait: it gets 19 polls, more than the 9 of one second.
// With an answer present, mode 0 needs a single poll, while mode 1 uses all 9 and still returns
// the answer.
INSTANTIATE_TEST_SUITE_P(Budgets, AtcmdWaitBudget,
                         ::testing::Values(WaitCase{"secs_0_gives_19_polls", 0, 0, false, 19},
                                           WaitCase{"negative_secs_gives_19_polls", -4, 0, false, 19},
                                           WaitCase{"secs_1_gives_9_polls", 1, 0, false, 9},
                                           WaitCase{"mode_0_stops_at_the_answer", 3, 0, true, 1},
                                           WaitCase{"mode_1_rereads_until_the_budget_is_spent", 1, 1, true,
                                                    9}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(AtcmdAtLog, Mode2WritesAndReturnsAtOnce) {
  // A qualifying answer is already there, so an unchanged buffer shows that mode 2 does not look,
  // not that there was nothing to find.
  write_file(kLog, "* 99999999\r\nATI\r\r\nQuectel\r\nOK\r\n\r\n");
  char out[64] = "untouched";
  int r = 0;
  auto t0 = std::chrono::steady_clock::now();
  int opens = opens_of_log_during([&] { r = ATcmd(kPort, "ATI\r", 5, out, sizeof out, 5, 2); });
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2000ms);  // waiting would take 4.9 s
  EXPECT_EQ(r, 5);
  EXPECT_EQ(opens, 0);
  EXPECT_STREQ(out, "untouched");
  // The length given includes the NUL byte, and that byte goes to the modem too.
  EXPECT_EQ(read_file(kPort), std::string("ATI\r\0", 5));
}

TEST_F(AtcmdAtLog, NoWaitWhenThePortCannotBeOpenedOrNothingWasWritten) {
  // The log has to exist for the inotify watch, even though neither call is expected to open it.
  write_file(kLog, "");
  char out[64] = "untouched";
  int r1 = 0, r2 = 0;
  auto t0 = std::chrono::steady_clock::now();
  int opens = opens_of_log_during([&] {
    r1 = ATcmd("/tmp/no-such-port", "ATI\r", 5, out, sizeof out, 5, 0);
    r2 = ATcmd(kPort, "ATI\r", 0, out, sizeof out, 5, 0);
  });
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2000ms);  // waiting would take 4.9 s
  EXPECT_EQ(r1, -1);
  EXPECT_EQ(r2, 0);
  EXPECT_EQ(opens, 0);
  EXPECT_STREQ(out, "untouched");
}

TEST_F(AtcmdAtLog, UnreadableLogEndsTheWait) {
  // The send comes before the first look at the log, so a missing log ends the wait but leaves the
  // result at 5 bytes written.
  std::filesystem::remove(kLog);
  char out[64] = {0};
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ATcmd(kPort, "ATI\r", 5, out, sizeof out, 5, 0), 5);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 950ms);   // read_atres gives a missing log one second
  EXPECT_LT(took, 2500ms);  // then the -1 ends the 4.9 s wait
}

struct CapCase {
  const char* name;
  int size;
  size_t kept;  // characters copied before the NUL
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class AtcmdOutputCap : public AtcmdAtLog, public ::testing::WithParamInterface<CapCase> {};

TEST_P(AtcmdOutputCap, NeverWritesBeyond) {
  const CapCase& c = GetParam();
  std::string log = "* 99999999\r\nAT+QENG\r\r\n";
  // Fifty lines of 1000 bytes exceed the cap of 32768. The letter changes from line to line, so a
  // lost or repeated line would show in the comparison.
  for (int i = 0; i < 50; ++i) log += std::string(998, 'a' + i % 26) + "\r\n";
  log += "OK\r\n\r\n";
  write_file(kLog, log);
  std::vector<char> out(ATCMD_CALLER_BUF, 'Z');
  EXPECT_EQ(ATcmd(kPort, "AT+QENG\r", 9, out.data(), c.size, 1, 0), 9);
  EXPECT_EQ(strnlen(out.data(), out.size()), c.kept);
  // The answer starts after the marker line "* 99999999\r\n", which is 12 bytes long.
  EXPECT_EQ(std::string(out.data(), c.kept), log.substr(12, c.kept));
  // Index `kept` holds the NUL, so the untouched part begins one further on.
  for (size_t i = c.kept + 1; i < out.size(); ++i) ASSERT_EQ(out[i], 'Z') << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, AtcmdOutputCap,
                         ::testing::Values(CapCase{"plugin_buffer_capped_at_32768", ATCMD_CALLER_BUF, 32767},
                                           CapCase{"exactly_32768", 32768, 32767},
                                           CapCase{"small_buffer", 100, 99}),
                         [](const auto& i) { return std::string(i.param.name); });

struct AtempCase {
  const char* name;
  std::string cmd;
  std::string want;
};
void PrintTo(const AtempCase& c, std::ostream* os) { *os << c.name; }

class AtcmdAtemp : public AtcmdAtLog, public ::testing::WithParamInterface<AtempCase> {};

TEST_P(AtcmdAtemp, HoldsTheLastCommand) {
  const AtempCase& c = GetParam();
  // Filled without any NUL, so the terminator checked below can only come from ATcmd.
  std::memset(atemp_for_19D2, 'Q', sizeof atemp_for_19D2);
  char out[8] = {0};
  // Mode 2 is enough, because the command is stored when it is sent and no answer is needed.
  ATcmd(kPort, c.cmd.c_str(), static_cast<int>(c.cmd.size() + 1), out, sizeof out, 1, 2);
  EXPECT_EQ(std::string(atemp_for_19D2, strnlen(atemp_for_19D2, sizeof atemp_for_19D2)), c.want);
  EXPECT_EQ(atemp_for_19D2[31], '\0');
}

// "AT+QCFG=", "\"nwscanmode\"", ",3,1;" and "+QCFG=" make 8 + 12 + 5 + 6 = 31 characters, where
// the copy is cut. In the last case that limit falls 19 digits into the code, yet the closing
// quote and "\r" are expected: masking must see the whole command before it is shortened.
INSTANTIATE_TEST_SUITE_P(
    Commands, AtcmdAtemp,
    ::testing::Values(
        AtempCase{"short_command", "AT+CGMM\r", "AT+CGMM\r"},
        AtempCase{"cut_to_31", "AT+QCFG=\"nwscanmode\",3,1;+QCFG=\"band\"\r",
                  "AT+QCFG=\"nwscanmode\",3,1;+QCFG="},
        AtempCase{"pin_masked", "AT+CPIN=\"1234\"\r", "AT+CPIN=\"****\"\r"},
        AtempCase{"puk_and_new_pin_masked", "AT+CPIN=\"12345678\",\"4321\"\r", "AT+CPIN=\"****\",\"****\"\r"},
        AtempCase{"lower_case_pin_masked", "at+cpin=5678\r", "at+cpin=****\r"},
        AtempCase{"sierra_access_code_masked", "AT!ENTERCND=\"A710\"\r", "AT!ENTERCND=\"****\"\r"},
        AtempCase{"pin_cut_inside_the_code_still_masked", "ATE1;+CPIN=\"1234567890123456789012345\"\r",
                  "ATE1;+CPIN=\"****\"\r"}),
    [](const auto& i) { return std::string(i.param.name); });

// Waits until a line logged now has reached the box's syslog file, so everything logged before it has.
std::string syslog_after_flush() {
  // Numbering makes each mark unique, so one left in the file by an earlier call cannot end the
  // wait too soon.
  static int seq = 0;
  std::string mark = "atcmd-test-flush-" + std::to_string(++seq);
  syslog(LOG_USER | LOG_DEBUG, "%s", mark.c_str());
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
  // function returns a string.
  EXPECT_TRUE(wait_until([&] { return syslog_text().find(mark) != std::string::npos; }))
      << "syslog sink never showed " << mark;
  return syslog_text();
}

struct TraceCase {
  const char* name;
  // std::nullopt means no switch file and no trace, whereas an existing but empty file traces
  // every command.
  std::optional<std::string> switch_file;
  bool traced;
};
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class AtcmdTraceSwitch : public AtcmdAtLog, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(AtcmdTraceSwitch, LogsTheCallsItNames) {
  const TraceCase& c = GetParam();
  if (c.switch_file) write_file("/tmp/atcmd_chk", *c.switch_file);
  write_file(kLog, "* 99999999\r\nAT+CGMM\r\r\nEC25\r\nOK\r\n\r\n");
  char out[256] = {0};
  ATcmd(kPort, "AT+CGMM\r", 9, out, sizeof out, 1, 0);
  std::string line = "ATcmd [/tmp/port][AT+CGMM] and get result [AT+CGMM\r\r\nEC25\r\nOK\r\n]";
  // Flushing first matters most for the untraced cases: the absence of a line proves something
  // only once the sink has caught up.
  std::string text = syslog_after_flush();
  // The sink keeps one message per line; compare up to the first line break of the message.
  std::string head = line.substr(0, line.find('\r'));
  EXPECT_EQ(text.find(head) != std::string::npos, c.traced) << text;
}

// The list is the words of the first line. In the last case "AT+CGMM" stands on the second line
// and is therefore not traced.
INSTANTIATE_TEST_SUITE_P(
    Switch, AtcmdTraceSwitch,
    ::testing::Values(TraceCase{"no_switch_file", std::nullopt, false},
                      TraceCase{"empty_file_traces_all", std::string(), true},
                      TraceCase{"listed_command_traced", std::string("AT+CSQ AT+CGMM\n"), true},
                      TraceCase{"other_commands_only", std::string("AT+CSQ AT+COPS?\n"), false},
                      TraceCase{"list_beyond_the_first_line_ignored", std::string("AT+CSQ\nAT+CGMM\n"),
                                false}),
    [](const auto& i) { return std::string(i.param.name); });

// No switch file is written here: the open error is logged without tracing being turned on.
TEST_F(AtcmdAtLog, OpenFailureIsLogged) {
  char out[8] = {0};
  EXPECT_EQ(ATcmd("/tmp/absent-port", "ATI\r", 5, out, sizeof out, 1, 0), -1);
  EXPECT_NE(syslog_after_flush().find("Open device [/tmp/absent-port] Error"), std::string::npos);
}

}  // namespace
