// The AT channel end to end: the reader thread on a scripted modem behind a pty, and the senders that
// find their answers in what it logs. Record format, chunks joined, vendor 0x19D2 records, the
// 19D2:0396 GNSS hand-over, log rotation, concurrent senders, stop requests, the 2C7C:0700 restart,
// PIN codes kept out of every log, exe_ATcmd and ATcmdcmgs.
#include <sys/stat.h>
#include <syslog.h>

#include "test_atcmd_fixture.h"

namespace {

using namespace attest;

class AtcmdAtReader : public ::testing::Test {
 protected:
  void SetUp() override { fresh_tmp(); }
  // Starts a reader for the given identity on the modem's port.
  std::unique_ptr<Reader> start_reader(PtyModem& modem, uint16_t vid, uint16_t pid) {
    auto r = std::make_unique<Reader>(vid, pid, modem.path());
    r->start([&modem] { modem.send("\r\n+POKE\r\n"); });
    return r;
  }
  static std::string log() { return read_file(kLog); }
  static bool log_has(const std::string& s) { return log().find(s) != std::string::npos; }
};

std::string cmd_bytes(const std::string& text) { return text + std::string(1, '\0'); }

int send_cmd(const std::string& port, const std::string& cmd, std::vector<char>& out, int secs, int mode) {
  std::string bytes = cmd_bytes(cmd);
  return ATcmd(port.c_str(), bytes.c_str(), static_cast<int>(bytes.size()), out.data(),
               static_cast<int>(out.size()), secs, mode);
}

struct EchoCase {
  const char* name;
  std::string cmd;  // as sent, with its "\r"
  Reply reply;      // what the modem writes after its echo
  int secs;
  int mode;
  std::string want;  // the caller's answer
};
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class AtcmdEchoAnswers : public AtcmdAtReader, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(AtcmdEchoAnswers, CallerGetsItsAnswer) {
  const EchoCase& c = GetParam();
  PtyModem modem;
  modem.on(c.cmd.substr(0, c.cmd.size() - 1), c.reply);
  auto reader = start_reader(modem, 0x2C7C, 0x0125);
  std::vector<char> out(ATCMD_CALLER_BUF, 0);
  EXPECT_EQ(send_cmd(modem.path(), c.cmd, out, c.secs, c.mode), static_cast<int>(c.cmd.size() + 1));
  EXPECT_EQ(std::string(out.data()), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AtcmdEchoAnswers,
    ::testing::Values(
        EchoCase{
            "one_chunk", "AT+CGMM\r", {{"\r\nEC25\r\n\r\nOK\r\n"}}, 3, 0, "AT+CGMM\r\r\nEC25\r\n\r\nOK\r\n"},
        EchoCase{"cme_error_ends_the_answer",
                 "AT+CPIN?\r",
                 {{"\r\n+CME ERROR: 10\r\n"}},
                 3,
                 0,
                 "AT+CPIN?\r\r\n+CME ERROR: 10\r\n"},
        // Three chunks (the modem pauses between them): the records are joined, their markers left out.
        // Mode 1 re-reads until the budget is spent, so the answer is complete when the call returns.
        EchoCase{"split_in_two_chunks",
                 "AT+CGMM\r",
                 {{"\r\nEC25\r\n"}, {"\r\nOK\r\n", 150ms}},
                 1,
                 1,
                 "AT+CGMM\r\r\nEC25\r\n\r\n\r\nOK\r\n"},
        EchoCase{"split_in_three_chunks",
                 "AT+CGMR\r",
                 {{"\r\nEC25EFAR06A06M4G\r\n"}, {"\r\nREV 1\r\n", 150ms}, {"\r\nOK\r\n", 150ms}},
                 1,
                 1,
                 "AT+CGMR\r\r\nEC25EFAR06A06M4G\r\n\r\n\r\nREV 1\r\n\r\n\r\nOK\r\n"},
        EchoCase{"ussd_gives_the_cusd_line",
                 "AT+CUSD=1,\"*100#\",15\r",
                 {{"\r\nOK\r\n"}, {"\r\n+CUSD: 0,\"Balance 5.00\",15\r\n", 200ms}},
                 3,
                 0,
                 "+CUSD: 0,\"Balance 5.00\",15\r\n"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(AtcmdAtReader, RecordsCarryAnUptimeMarker) {
  PtyModem modem;
  auto reader = start_reader(modem, 0x2C7C, 0x0125);
  long before = get_uptime_();
  modem.send("\n");  // a one-byte chunk carries nothing and is dropped
  std::this_thread::sleep_for(100ms);
  modem.send("\r\n+CREG: 1\r\n");
  ASSERT_TRUE(wait_until([] { return log_has("+CREG: 1"); }));
  long after = get_uptime_();
  // The chunk is the two lines the modem sent; the record adds the marker and a line end.
  std::string text = log();
  bool matched = false;
  for (long t = before; t <= after; ++t)
    matched = matched || text == "* " + std::to_string(t) + "\r\n\r\n+CREG: 1\r\n\r\n";
  EXPECT_TRUE(matched) << text;
}

// The shortest answers a modem sends on their own, "OK" and the SMS prompt "> ", are two bytes: the reader
// records them as it records longer chunks (only a single byte carries nothing). The port is a pipe here,
// so the two bytes arrive as one chunk with no line discipline in between.
TEST_F(AtcmdAtReader, TwoByteChunkIsRecorded) {
  for (const std::string chunk : {"OK", "> "}) {
    SCOPED_TRACE(chunk);
    fresh_tmp();
    const std::string fifo = "/tmp/at-fifo" + std::to_string(chunk[0]);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int w = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(w, 0);
    // Closed after the reader has ended (its stop request is a write into the pipe).
    const std::unique_ptr<int, void (*)(int*)> writer{new int(w), [](int* fd) {
                                                        close(*fd);
                                                        delete fd;
                                                      }};
    Reader reader{0x2C7C, 0x0125, fifo};
    reader.start([w] { (void)!write(w, "\r\nOK\r\n", 6); });
    const long before = get_uptime_();
    ASSERT_EQ(write(w, chunk.data(), 2), 2);
    ASSERT_TRUE(wait_until([] { return !log().empty(); }, 3000ms)) << "the two bytes were not recorded";
    const long after = get_uptime_();
    const std::string text = log();
    bool matched = false;
    for (long t = before; t <= after; ++t)
      matched = matched || text == "* " + std::to_string(t) + "\r\n" + chunk + "\r\n";
    EXPECT_TRUE(matched) << text;
  }
}

struct ZteCase {
  const char* name;
  uint16_t vid, pid;
  std::string want_out;     // answer to AT+CGMM from a modem that does not echo
  bool record_has_command;  // the log record carries "AT+CGMM\r" after its marker
};
void PrintTo(const ZteCase& c, std::ostream* os) { *os << c.name; }

class AtcmdNoEchoModules : public AtcmdAtReader, public ::testing::WithParamInterface<ZteCase> {};

TEST_P(AtcmdNoEchoModules, Vendor19D2RecordsCarryTheCommand) {
  const ZteCase& c = GetParam();
  PtyModem modem{/*echo=*/false};
  modem.on("AT+CGMM", Reply{{"\r\nMF832\r\n\r\nOK\r\n"}});
  auto reader = start_reader(modem, c.vid, c.pid);
  std::vector<char> out(4096, 0);
  send_cmd(modem.path(), "AT+CGMM\r", out, 1, 0);
  EXPECT_EQ(std::string(out.data()), c.want_out);
  ASSERT_TRUE(wait_until([] { return log_has("MF832"); }));
  EXPECT_EQ(log().find("\r\nAT+CGMM\r\r\r\nMF832\r\n") != std::string::npos, c.record_has_command) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Vendors, AtcmdNoEchoModules,
    ::testing::Values(ZteCase{"zte_1432", 0x19D2, 0x1432, "AT+CGMM\r\r\r\nMF832\r\n\r\nOK\r\n", true},
                      ZteCase{"zte_0396", 0x19D2, 0x0396, "AT+CGMM\r\r\r\nMF832\r\n\r\nOK\r\n", true},
                      // Any other vendor relies on the echo: without one the caller finds nothing.
                      ZteCase{"quectel_without_echo", 0x2C7C, 0x0125, "", false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(AtcmdAtReader, OverrideWordReplacesTheCommandOnce) {
  PtyModem modem{false};
  auto reader = start_reader(modem, 0x19D2, 0x1432);
  std::vector<char> out(64, 0);
  send_cmd(modem.path(), "AT+CSQ\r", out, 1, 2);  // atemp_for_19D2 now holds "AT+CSQ\r"
  ASSERT_TRUE(wait_until([] { return log_has("ERROR"); }));
  write_file("/tmp/19d2_atcmd.txt", "AT+ZOVR\n");
  modem.send("+ZX: 1\r\n");
  ASSERT_TRUE(wait_until([] { return log_has("+ZX: 1"); }));
  modem.send("+ZY: 2\r\n");
  ASSERT_TRUE(wait_until([] { return log_has("+ZY: 2"); }));
  std::string text = log();
  EXPECT_NE(text.find("\r\nAT+CSQ\r\r\r\nERROR\r\n\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nAT+ZOVR\r+ZX: 1\r\n\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nAT+CSQ\r\r+ZY: 2\r\n\r\n"), std::string::npos) << text;
  EXPECT_EQ(read_file("/tmp/19d2_atcmd.txt"), "");
}

struct GnssCase {
  const char* name;
  uint16_t pid;
  bool handed_over;
};
void PrintTo(const GnssCase& c, std::ostream* os) { *os << c.name; }

class AtcmdGnssHandOver : public AtcmdAtReader, public ::testing::WithParamInterface<GnssCase> {};

TEST_P(AtcmdGnssHandOver, OnlyThe0396GoesToTheNmeaPath) {
  const GnssCase& c = GetParam();
  PtyModem modem{false};
  auto reader = start_reader(modem, 0x19D2, c.pid);
  modem.send("+ZGPSR: 1,2,3\r\n");
  // The 0396's report goes to the NMEA file (the link is made last); any other module's stays in the log.
  if (c.handed_over)
    ASSERT_TRUE(wait_until([] { return std::filesystem::is_symlink("/tmp/GNSS/NMEA_srcData"); }));
  else
    ASSERT_TRUE(wait_until([] { return log_has("+ZGPSR: 1,2,3"); }));
  EXPECT_EQ(log_has("+ZGPSR: 1,2,3"), !c.handed_over);
  struct stat st {};
  EXPECT_EQ(std::filesystem::exists("/tmp/Cellular/nmea.log"), c.handed_over);
  EXPECT_EQ(lstat("/tmp/GNSS/NMEA_srcData", &st) == 0, c.handed_over);
  if (c.handed_over) {
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(std::filesystem::read_symlink("/tmp/GNSS/NMEA_srcData"), "/tmp/Cellular/nmea.log");
    EXPECT_NE(trace_text().find("touch /tmp/Cellular/nmea.log"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, AtcmdGnssHandOver,
                         ::testing::Values(GnssCase{"zte_0396", 0x0396, true},
                                           GnssCase{"zte_1432", 0x1432, false}),
                         [](const auto& i) { return std::string(i.param.name); });

std::vector<std::string> backups() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("/tmp/Cellular")) {
    std::string n = e.path().filename();
    if (n.rfind("atcmd.log.", 0) == 0) names.push_back(n);
  }
  return names;
}

TEST_F(AtcmdAtReader, RotationKeepsAtMostTwoBackups) {
  PtyModem modem;
  auto reader = start_reader(modem, 0x2C7C, 0x0125);
  // Lines of 4000 bytes, one chunk each; the reader rotates before the first chunk that arrives after
  // more than 98,304 bytes were logged.
  int seq = 0;
  auto send_line = [&] {
    std::string tag = "L" + std::to_string(++seq) + "-";
    std::string line = tag + std::string(3998 - tag.size(), 'x') + "\r\n";
    modem.send(line);
    ASSERT_TRUE(wait_until([&] { return log_has(tag); })) << tag;
  };
  // Backup names carry the uptime second: each rotation must fall in a second of its own.
  auto next_second = [] {
    long now = get_uptime_();
    ASSERT_TRUE(wait_until([&] { return get_uptime_() > now; }, 2500ms));
  };
  const std::vector<size_t> want_backups = {1, 2, 0, 1};
  for (size_t rotation = 0; rotation < want_backups.size(); ++rotation) {
    size_t had = backups().size();
    std::string before_log = log();
    next_second();
    int sent = 0;
    for (;;) {
      std::string current = log();
      send_line();
      ++sent;
      if (backups().size() != had || (rotation == 2 && log().size() < current.size())) {
        // This chunk came after the rotation: the log before it held more than 98,304 bytes, and
        // without its last record no more than that.
        EXPECT_GT(current.size(), 98304u);
        std::string last_rec = current.substr(current.rfind("\r\n* ") + 2);
        EXPECT_LE(current.size() - last_rec.size(), 98304u);
        break;
      }
      ASSERT_LT(sent, 40) << "no rotation";
    }
    EXPECT_EQ(backups().size(), want_backups[rotation]) << "after rotation " << rotation + 1;
    // The new log holds just the chunk that followed the rotation.
    EXPECT_EQ(count_of(log(), "\r\n* ") + (log().rfind("* ", 0) == 0 ? 1 : 0), 1u);
  }
  EXPECT_EQ(count_of(trace_text(), "rm -rf /tmp/Cellular/atcmd.log*"), 1u);
}

TEST_F(AtcmdAtReader, TwoSendersOnOnePortEachGetTheirOwnAnswer) {
  PtyModem modem;
  modem.on("AT+CGMM", Reply{{"\r\nEC25\r\n\r\nOK\r\n", 30ms}});
  modem.on("AT+CGSN", Reply{{"\r\n866758040000001\r\n\r\nOK\r\n", 30ms}});
  auto reader = start_reader(modem, 0x2C7C, 0x0125);
  for (int round = 0; round < 3; ++round) {
    std::vector<char> a(ATCMD_CALLER_BUF, 0), b(ATCMD_CALLER_BUF, 0);
    std::atomic<int> ready{0};
    auto go = [&](const std::string& cmd, std::vector<char>& out) {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      send_cmd(modem.path(), cmd, out, 3, 0);
    };
    std::thread t1(go, "AT+CGMM\r", std::ref(a));
    std::thread t2(go, "AT+CGSN\r", std::ref(b));
    t1.join();
    t2.join();
    EXPECT_EQ(std::string(a.data()), "AT+CGMM\r\r\nEC25\r\n\r\nOK\r\n") << "round " << round;
    EXPECT_EQ(std::string(b.data()), "AT+CGSN\r\r\n866758040000001\r\n\r\nOK\r\n") << "round " << round;
  }
}

struct StopCase {
  const char* name;
  uint32_t stop;
  uint16_t vid, pid;
  bool ends;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class AtcmdStopRequest : public AtcmdAtReader, public ::testing::WithParamInterface<StopCase> {};

TEST_P(AtcmdStopRequest, EndsAfterTheNextBatch) {
  const StopCase& c = GetParam();
  PtyModem modem;
  auto reader = start_reader(modem, c.vid, c.pid);
  __atomic_store_n(&thread_stop, c.stop, __ATOMIC_SEQ_CST);
  // The wait has no time-out: the request is seen after the next batch of port events, and that batch
  // is still logged.
  modem.send("\r\n+CREG: 5\r\n");
  ASSERT_TRUE(wait_until([] { return log_has("+CREG: 5"); }));
  EXPECT_EQ(reader->joined_within(1500ms), c.ends);
  if (c.ends) return;
  // 2C7C:0700 waits for the host to clear the flag and starts over on its ports.
  std::string trace = trace_text();
  EXPECT_EQ(count_of(trace, "touch /tmp/Cellular/atcmd.log"), 1u);
  __atomic_store_n(&thread_stop, 0u, __ATOMIC_SEQ_CST);
  ASSERT_TRUE(
      wait_until([] { return count_of(trace_text(), "touch /tmp/Cellular/atcmd.log") == 2; }, 2500ms));
  std::this_thread::sleep_for(300ms);
  modem.send("\r\n+CREG: 6\r\n");
  EXPECT_TRUE(wait_until([] { return log_has("+CREG: 6"); }));
}

INSTANTIATE_TEST_SUITE_P(Flags, AtcmdStopRequest,
                         ::testing::Values(StopCase{"all_readers_stop", 1, 0x2C7C, 0x0125, true},
                                           StopCase{"at_reader_only_stop", 2, 0x2C7C, 0x0125, true},
                                           StopCase{"zte_stops_too", 2, 0x19D2, 0x1432, true},
                                           StopCase{"restarting_module_on_1", 1, 0x2C7C, 0x0700, false},
                                           StopCase{"restarting_module_on_2", 2, 0x2C7C, 0x0700, false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(AtcmdAtReader, RestartTakesThePortsTheRecordNamesThen) {
  PtyModem first, second;
  Reader reader{0x2C7C, 0x0700, first.path()};
  reader.start([&] { second.send("\r\n+POKE\r\n"); });
  __atomic_store_n(&thread_stop, 1u, __ATOMIC_SEQ_CST);
  first.send("\r\n+FROM: 1\r\n");
  ASSERT_TRUE(wait_until([] { return log_has("+FROM: 1"); }));
  // While it waits, the host moves the modem to other ports.
  std::snprintf(reader.node()->at_port, sizeof reader.node()->at_port, "%s", second.path().c_str());
  __atomic_store_n(&thread_stop, 0u, __ATOMIC_SEQ_CST);
  ASSERT_TRUE(
      wait_until([] { return count_of(trace_text(), "touch /tmp/Cellular/atcmd.log") == 2; }, 2500ms));
  std::this_thread::sleep_for(300ms);
  first.send("\r\n+FROM: 2\r\n");
  second.send("\r\n+FROM: 3\r\n");
  EXPECT_TRUE(wait_until([] { return log_has("+FROM: 3"); }));
  EXPECT_FALSE(log_has("+FROM: 2"));
}

TEST_F(AtcmdAtReader, ReadsAllThreePorts) {
  PtyModem aux, at, at2;
  Reader reader{0x2C7C, 0x0306, at.path(), aux.path(), at2.path()};
  reader.start([&] { at.send("\r\n+POKE\r\n"); });
  aux.send("\r\n+FROM: aux\r\n");
  at.send("\r\n+FROM: at\r\n");
  at2.send("\r\n+FROM: at2\r\n");
  EXPECT_TRUE(wait_until([] {
    return log_has("+FROM: aux") && log_has("+FROM: at\r") && log_has("+FROM: at2");
  })) << log();
  // The aux port is only read: besides the modem's own end, it is open read-only and non-blocking.
  auto access_modes = [](const std::string& path) {
    std::vector<long> modes;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(e.path(), ec) != path) continue;
      std::string info = read_file("/proc/self/fdinfo/" + e.path().filename().string());
      size_t pos = info.find("flags:");
      if (pos != std::string::npos) modes.push_back(std::strtol(info.c_str() + pos + 6, nullptr, 8));
    }
    return modes;
  };
  bool read_only = false;
  for (long f : access_modes(aux.path()))
    read_only = read_only || ((f & O_ACCMODE) == O_RDONLY && (f & O_NONBLOCK) != 0);
  EXPECT_TRUE(read_only);
  std::string sys = syslog_text();
  EXPECT_NE(sys.find("open device1 =" + aux.path()), std::string::npos) << sys;
  EXPECT_NE(sys.find("open device2 =" + at.path()), std::string::npos) << sys;
  EXPECT_NE(sys.find("open device3=" + at2.path()), std::string::npos) << sys;
}

TEST_F(AtcmdAtReader, NoPortMeansNoReader) {
  Reader none{0x2C7C, 0x0125, ""};
  EXPECT_EQ(atcmd_read(none.device()), nullptr);
  Reader missing{0x2C7C, 0x0125, "/dev/ttyUSB9"};
  EXPECT_EQ(atcmd_read(missing.device()), nullptr);
  EXPECT_EQ(atcmd_read(nullptr), nullptr);
}

std::string syslog_after_flush() {
  static int seq = 0;
  std::string mark = "atcmd-reader-flush-" + std::to_string(++seq);
  syslog(LOG_USER | LOG_DEBUG, "%s", mark.c_str());
  EXPECT_TRUE(wait_until([&] { return syslog_text().find(mark) != std::string::npos; }))
      << "syslog sink never showed " << mark;
  return syslog_text();
}

struct PinCase {
  const char* name;
  uint16_t vid, pid;
  bool echo;
  std::string cmd;     // as sent
  std::string secret;  // the quoted code, which must never be stored
  std::string masked;  // the command as every log shows it
};
void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }

class AtcmdPinNeverInTheClear : public AtcmdAtReader, public ::testing::WithParamInterface<PinCase> {};

TEST_P(AtcmdPinNeverInTheClear, ButTheCallerSeesTheVerdict) {
  const PinCase& c = GetParam();
  write_file("/tmp/atcmd_chk", "");  // trace every command
  PtyModem modem{c.echo};
  modem.on(c.cmd.substr(0, c.cmd.size() - 1), Reply{{"\r\n+CME ERROR: incorrect password\r\n"}});
  auto reader = start_reader(modem, c.vid, c.pid);
  std::vector<char> out(ATCMD_CALLER_BUF, 0);
  // The SIM check sends the code without its NUL.
  EXPECT_EQ(ATcmd(modem.path().c_str(), c.cmd.c_str(), static_cast<int>(c.cmd.size()), out.data(),
                  static_cast<int>(out.size()), 3, 0),
            static_cast<int>(c.cmd.size()));
  std::string answer = out.data();
  EXPECT_NE(answer.find("incorrect password"), std::string::npos) << answer;
  EXPECT_EQ(answer.rfind(c.masked, 0), 0u) << answer;
  EXPECT_EQ(answer.find(c.secret), std::string::npos);
  EXPECT_EQ(std::string(atemp_for_19D2), c.masked.substr(0, 31));

  std::string text = log();
  EXPECT_NE(text.find(c.masked), std::string::npos) << text;
  EXPECT_EQ(text.find(c.secret), std::string::npos) << text;

  std::string sys = syslog_after_flush();
  std::string pattern = c.masked.substr(0, c.masked.size() - 1);
  EXPECT_NE(sys.find("ATcmd [" + modem.path() + "][" + pattern + "] and get result ["), std::string::npos)
      << sys;
  EXPECT_EQ(sys.find(c.secret), std::string::npos) << sys;
}

INSTANTIATE_TEST_SUITE_P(Codes, AtcmdPinNeverInTheClear,
                         ::testing::Values(PinCase{"echoing_module", 0x2C7C, 0x0125, true,
                                                   "AT+CPIN=\"2468\"\r", "\"2468\"", "AT+CPIN=\"****\"\r"},
                                           PinCase{"puk_and_new_pin", 0x2C7C, 0x0125, true,
                                                   "AT+CPIN=\"97531864\",\"1357\"\r", "\"97531864\"",
                                                   "AT+CPIN=\"****\",\"****\"\r"},
                                           PinCase{"zte_record_text", 0x19D2, 0x1432, false,
                                                   "AT+CPIN=\"2468\"\r", "\"2468\"", "AT+CPIN=\"****\"\r"}),
                         [](const auto& i) { return std::string(i.param.name); });

int check_ok_fn(const char* r) { return check_ok(r); }

TEST_F(AtcmdAtReader, ExeAtcmdResendsOnlyWhatHasNotSucceeded) {
  PtyModem modem;
  modem.on("ATE1", Reply{{"\r\nOK\r\n"}});
  modem.on("AT+CMEE=2", Reply{{"\r\nERROR\r\n"}});  // no check: done once sent
  modem.on("AT+QURCCFG=\"urcport\",\"usbat\"", std::vector<Reply>{{{"\r\nERROR\r\n"}}, {{"\r\nOK\r\n"}}});
  modem.on("AT+CPIN=\"8642\"", Reply{{"\r\nOK\r\n"}});
  auto reader = start_reader(modem, 0x2C7C, 0x0125);
  at_init_item items[4] = {};
  std::snprintf(items[0].cmd, sizeof items[0].cmd, "ATE1\r");
  items[0].check = check_ok_fn;
  std::snprintf(items[1].cmd, sizeof items[1].cmd, "AT+CMEE=2\r");
  std::snprintf(items[2].cmd, sizeof items[2].cmd, "AT+QURCCFG=\"urcport\",\"usbat\"\r");
  items[2].check = check_ok_fn;
  std::snprintf(items[3].cmd, sizeof items[3].cmd, "AT+CPIN=\"8642\"\r");
  items[3].check = check_ok_fn;

  EXPECT_EQ(exe_ATcmd(items, modem.path().c_str(), 4), 1);
  EXPECT_EQ(items[2].done, 0);
  // A record of the same second qualifies for a new send of the same command: let the second turn
  // so that the re-sent command is answered by its own record.
  long now = get_uptime_();
  ASSERT_TRUE(wait_until([&] { return get_uptime_() > now; }, 2500ms));
  EXPECT_EQ(exe_ATcmd(items, modem.path().c_str(), 4), 0);
  EXPECT_EQ(modem.commands(),
            (std::vector<std::string>{"ATE1", "AT+CMEE=2", "AT+QURCCFG=\"urcport\",\"usbat\"",
                                      "AT+CPIN=\"8642\"", "AT+QURCCFG=\"urcport\",\"usbat\""}));
  std::string sys = syslog_after_flush();
  EXPECT_NE(sys.find("exe_ATcmd [AT+CPIN=\"****\""), std::string::npos) << sys;
  EXPECT_EQ(sys.find("\"8642\""), std::string::npos) << sys;
  EXPECT_EQ(log().find("\"8642\""), std::string::npos);
}

TEST_F(AtcmdAtReader, ExeAtcmdLeavesItemsUndoneWhenThePortIsMissing) {
  at_init_item items[2] = {};
  std::snprintf(items[0].cmd, sizeof items[0].cmd, "ATE1\r");
  std::snprintf(items[1].cmd, sizeof items[1].cmd, "AT+CMEE=2\r");
  items[1].done = 1;
  EXPECT_EQ(exe_ATcmd(items, "/dev/ttyUSB7", 2), 1);
  EXPECT_EQ(items[0].done, 0);
}

struct SmsCase {
  const char* name;
  bool echo;
  int want_result;
  std::string want_body;  // what the modem received as the message
};
void PrintTo(const SmsCase& c, std::ostream* os) { *os << c.name; }

class AtcmdSmsSend : public AtcmdAtReader, public ::testing::WithParamInterface<SmsCase> {};

TEST_P(AtcmdSmsSend, BodyFollowsThePrompt) {
  const SmsCase& c = GetParam();
  PtyModem modem{c.echo};
  modem.on("AT+CMGS=\"5551234\"", Reply{{"\r\n> "}});
  modem.on_sms(Reply{{"\r\n+CMGS: 7\r\n\r\nOK\r\n"}});
  auto reader = start_reader(modem, 0x2C7C, 0x0125);
  std::string cmd = cmd_bytes("AT+CMGS=\"5551234\"\r");
  std::vector<char> out(ATCMD_CALLER_BUF, 0);
  int r = ATcmdcmgs(modem.path().c_str(), cmd.c_str(), static_cast<int>(cmd.size()), out.data(),
                    static_cast<int>(out.size()), 1, 0, "hello there");
  EXPECT_EQ(r, c.want_result);
  EXPECT_EQ(modem.sms_body(), c.want_body);
  if (c.echo) {
    // The echo record: the echo line (completed by the line end before the prompt) and the record end.
    EXPECT_EQ(std::string(out.data()), "AT+CMGS=\"5551234\"\r\r\n\r\n");
    // The final answer was logged (and waited for), but is not the caller's.
    EXPECT_TRUE(wait_until([] { return log_has("+CMGS: 7"); }));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prompt, AtcmdSmsSend,
    ::testing::Values(SmsCase{"echo_then_body_and_ctrl_z", true, 2, "hello there"},
                      // Without the echo there is no "T+CMGS=" to go on: nothing more is sent.
                      SmsCase{"no_echo_no_body", false, 19, ""}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
