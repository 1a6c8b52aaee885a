// The NMEA reader on a simulated modem's GNSS port, and the 19D2:0396's position reports through the AT
// reader: the latest chunk in "/tmp/Cellular/nmea.log", read through "/tmp/GNSS/NMEA_srcData" (made
// again when removed), stop requests, rotation of the file, early failures.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>

#include "modemkit/nmea.h"
#include "routerbox/box.h"
#include "routerbox/modemsim.h"
#include "test_atcmd_fixture.h"
#include "host_records.h"
#include "testsupport/threads.h"

namespace {

using namespace attest;

constexpr const char* kNmeaLog = "/tmp/Cellular/nmea.log";
constexpr const char* kLink = "/tmp/GNSS/NMEA_srcData";

// The simulator's own framing of an NMEA sentence: '*', upper-case hex of the XOR after '$', "\r\n".
std::string sim_sentence(const std::string& body) {
  unsigned x = 0;
  for (size_t i = 1; i < body.size(); ++i) x ^= static_cast<unsigned char>(body[i]);
  char hex[4];
  std::snprintf(hex, sizeof hex, "*%02X", x);
  return body + hex + "\r\n";
}

// A synthesised sentence of the library: lower-case hex.
std::string our_sentence(const std::string& body) {
  unsigned x = 0;
  for (size_t i = 1; i < body.size(); ++i) x ^= static_cast<unsigned char>(body[i]);
  char hex[4];
  std::snprintf(hex, sizeof hex, "*%02x", x);
  return body + hex + "\r\n";
}

std::string through_link() { return read_file(kLink); }

// The NMEA reader thread as the host runs it, on the GNSS port of one modem.
class NmeaThread {
 public:
  explicit NmeaThread(const std::string& gnss_port) : host_(0x2C7C, 0x0125) {
    modemkit_test::HostRecords::put(host_.node.gnss_port, gnss_port);
  }
  ~NmeaThread() {
    if (reader_.running()) {
      __atomic_store_n(&thread_stop, 1u, __ATOMIC_SEQ_CST);
      if (poke_) poke_();
      if (!joined_within(5000ms)) ADD_FAILURE() << "the NMEA reader did not end";
      __atomic_store_n(&thread_stop, 0u, __ATOMIC_SEQ_CST);
    }
  }
  NmeaThread(const NmeaThread&) = delete;
  NmeaThread& operator=(const NmeaThread&) = delete;

  // Starts the reader; `poke` makes the port deliver something (the reader sees requests only then).
  void start(std::function<void()> poke, bool wait_for_link = true) {
    poke_ = std::move(poke);
    ASSERT_TRUE(reader_.start(&nmea_read, &host_.dev));
    if (wait_for_link)
      ASSERT_TRUE(wait_until([] { return std::filesystem::is_symlink(kLink); })) << "no link was made";
    else
      ASSERT_TRUE(wait_until([] { return std::filesystem::exists(kNmeaLog); })) << "no file was made";
  }
  pthread_t id() const { return reader_.id(); }
  bool joined_within(std::chrono::milliseconds limit) { return reader_.joined_within(limit); }

 private:
  modemkit_test::HostRecords host_;
  testsupport::ReaderThread reader_;
  std::function<void()> poke_;
};

class NmeaReader : public ::testing::Test {
 protected:
  void SetUp() override { fresh_tmp(); }
};

TEST_F(NmeaReader, LinkShowsTheLatestChunk) {
  routerbox::ModemSim sim{"2C7C:0125"};
  ASSERT_EQ(sim.port("gnss"), "/dev/ttyUSB3");
  NmeaThread reader{sim.port("gnss")};
  reader.start([&sim] { sim.control("nmea gnss $GPTXT,01,01,02,BYE"); });

  EXPECT_EQ(std::filesystem::read_symlink(kLink), kNmeaLog);
  EXPECT_NE(trace_text().find("touch /tmp/Cellular/nmea.log"), std::string::npos) << trace_text();

  // Each chunk replaces the file: the first sentence is gone once the second has arrived.
  const std::string first = sim_sentence("$GPTXT,01,01,02,FIRST");
  const std::string second = sim_sentence("$GPTXT,01,01,02,SECOND");
  sim.control("nmea gnss $GPTXT,01,01,02,FIRST");
  EXPECT_TRUE(wait_until([&] { return through_link() == first + "\r\n"; }, 4000ms)) << through_link();
  sim.control("nmea gnss $GPTXT,01,01,02,SECOND");
  EXPECT_TRUE(wait_until([&] { return through_link() == second + "\r\n"; }, 4000ms)) << through_link();
}

TEST_F(NmeaReader, PeriodicSentencesArriveThroughTheLink) {
  routerbox::ModemSim sim{"2C7C:0125", "gnss-nmea"};
  NmeaThread reader{sim.port("gnss")};
  reader.start([] {});  // the modem reports once a second anyway
  const std::string gga = sim_sentence("$GPGGA,123519.00,2503.6280,N,12130.7650,E,1,08,0.9,45.3,M,16.0,M,,");
  const std::string gsv2 = sim_sentence("$GPGSV,2,2,06,19,15,090,22,24,50,260,19");
  // A second's reports, whole: they begin with $GPGGA and end with the last $GPGSV, then the line end.
  EXPECT_TRUE(wait_until(
      [&] {
        std::string t = through_link();
        return t.starts_with(gga) && t.ends_with(gsv2 + "\r\n");
      },
      5000ms))
      << through_link();
}

TEST_F(NmeaReader, RemovedLinkIsMadeAgain) {
  routerbox::ModemSim sim{"2C7C:0125"};
  NmeaThread reader{sim.port("gnss")};
  reader.start([&sim] { sim.control("nmea gnss $GPTXT,01,01,02,BYE"); });
  ASSERT_EQ(unlink(kLink), 0);
  sim.control("nmea gnss $GPTXT,01,01,02,AGAIN");
  ASSERT_TRUE(wait_until([] { return std::filesystem::is_symlink(kLink); }, 4000ms));
  EXPECT_EQ(std::filesystem::read_symlink(kLink), kNmeaLog);
  EXPECT_TRUE(wait_until([&] { return through_link() == sim_sentence("$GPTXT,01,01,02,AGAIN") + "\r\n"; }))
      << through_link();
}

TEST_F(NmeaReader, OnlyStopRequestOneEndsIt) {
  routerbox::ModemSim sim{"2C7C:0125"};
  NmeaThread reader{sim.port("gnss")};
  reader.start([&sim] { sim.control("nmea gnss $GPTXT,01,01,02,BYE"); });

  // 2 is for the AT reader only: this one reads on and keeps writing.
  __atomic_store_n(&thread_stop, 2u, __ATOMIC_SEQ_CST);
  sim.control("nmea gnss $GPTXT,01,01,02,TWO");
  ASSERT_TRUE(wait_until([] { return through_link().find("TWO") != std::string::npos; }, 4000ms));
  sim.control("nmea gnss $GPTXT,01,01,02,STILL");
  ASSERT_TRUE(wait_until([] { return through_link().find("STILL") != std::string::npos; }, 4000ms));
  EXPECT_FALSE(reader.joined_within(0ms));

  // 1 ends it after its next batch.
  __atomic_store_n(&thread_stop, 1u, __ATOMIC_SEQ_CST);
  sim.control("nmea gnss $GPTXT,01,01,02,LAST");
  EXPECT_TRUE(reader.joined_within(4000ms));
  routerbox::flush_syslog();
  EXPECT_NE(syslog_text().find("----nmea_read thread_stop=1----"), std::string::npos) << syslog_text();
  // Later sentences are not read any more.
  ASSERT_TRUE(wait_until([] { return through_link().find("LAST") != std::string::npos; }));
  sim.control("nmea gnss $GPTXT,01,01,02,AFTER");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(through_link().find("AFTER"), std::string::npos);
  __atomic_store_n(&thread_stop, 0u, __ATOMIC_SEQ_CST);
}

TEST_F(NmeaReader, LinkDirectoryMissingIsSaidOnceAndTheLinkComesWhenItIsThere) {
  std::filesystem::remove_all("/tmp/GNSS");
  routerbox::ModemSim sim{"2C7C:0125"};
  NmeaThread reader{sim.port("gnss")};
  reader.start([&sim] { sim.control("nmea gnss $GPTXT,01,01,02,BYE"); }, false);
  // Sentences still reach the file while no link can be made; the failure is logged once.
  for (const char* word : {"ONE", "TWO", "THREE"}) {
    sim.control(std::string("nmea gnss $GPTXT,01,01,02,") + word);
    ASSERT_TRUE(wait_until([&] { return read_file(kNmeaLog).find(word) != std::string::npos; }, 4000ms))
        << word;
  }
  routerbox::flush_syslog();
  EXPECT_EQ(count_of(syslog_text(), "link /tmp/GNSS/NMEA_srcData to /tmp/Cellular/nmea.log failed"), 1u)
      << syslog_text();
  // Once the host has made the directory, the next chunk brings the link.
  std::filesystem::create_directories("/tmp/GNSS");
  sim.control("nmea gnss $GPTXT,01,01,02,LINKED");
  ASSERT_TRUE(wait_until([] { return std::filesystem::is_symlink(kLink); }, 4000ms));
  EXPECT_TRUE(wait_until([] { return through_link().find("LINKED") != std::string::npos; }));
}

void ignore_signal(int) {}

TEST_F(NmeaReader, ASignalDoesNotEndIt) {
  // A handler without SA_RESTART: the reader's wait for its port is interrupted, as it is when the host
  // handles a signal on that thread.
  struct sigaction sa {
  }, old{};
  sa.sa_handler = ignore_signal;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  {
    routerbox::ModemSim sim{"2C7C:0125"};
    NmeaThread reader{sim.port("gnss")};
    reader.start([&sim] { sim.control("nmea gnss $GPTXT,01,01,02,BYE"); });
    // Idle, the reader spends its time waiting for the port; some of these land in that wait.
    for (int i = 0; i < 8; ++i) {
      pthread_kill(reader.id(), SIGUSR1);
      std::this_thread::sleep_for(250ms);
    }
    EXPECT_FALSE(reader.joined_within(0ms));
    sim.control("nmea gnss $GPTXT,01,01,02,AWAKE");
    EXPECT_TRUE(wait_until([] { return through_link().find("AWAKE") != std::string::npos; }, 4000ms));
  }
  sigaction(SIGUSR1, &old, nullptr);
}

std::vector<std::string> nmea_backups() {
  // "nmea.log.<digits>"
  auto is_backup = [](const std::string& n) {
    const std::string stem = "nmea.log.";
    return n.size() > stem.size() && n.starts_with(stem) &&
           n.find_first_not_of("0123456789", stem.size()) == std::string::npos;
  };
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator("/tmp/Cellular"))
    if (is_backup(e.path().filename().string())) out.push_back(e.path().filename().string());
  return out;
}

TEST_F(NmeaReader, RotationKeepsTheNewestBackupOnly) {
  routerbox::ModemSim sim{"2C7C:0125"};
  NmeaThread reader{sim.port("gnss")};
  reader.start([&sim] { sim.control("nmea gnss $GPTXT,01,01,02,BYE"); });
  // About 400 KB waiting on the port: the reader takes at most 32767 bytes a second, so the file is
  // rotated after the first 98,304 bytes written and again after the next.
  const std::string line(990, 'x');
  sim.control("flood gnss 400 $GPTXT," + line);
  ASSERT_TRUE(wait_until([] { return nmea_backups().size() == 1; }, 10000ms));
  std::string first = nmea_backups().front();
  // The second rotation takes the place of the first backup (rotations are seconds apart, so their
  // names differ). A rotation renames the file before it drops the older backup, so for a moment
  // both are there: what counts is the state once the rotation is done, one backup, not the first.
  std::vector<std::string> now;
  EXPECT_TRUE(wait_until(
      [&] {
        now = nmea_backups();
        return now.size() == 1 && now.front() != first;
      },
      10000ms))
      << now.size() << " backups, the first " << first;
  // The file goes on holding the latest chunk.
  EXPECT_TRUE(wait_until([] { return std::filesystem::exists(kNmeaLog); }));
}

// The count that triggers a rotation is "more than 98,304 bytes written": a file that has taken exactly
// that many is not rotated at the next chunk, one that has taken one byte more is. The port is a pipe
// here, so each chunk the test writes arrives whole and is recorded as one (chunk + CR LF bytes).
TEST_F(NmeaReader, RotationComesExactlyPastTheLimit) {
  for (const size_t extra : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(extra);
    fresh_tmp();
    const std::string fifo = "/tmp/gnss-fifo-" + std::to_string(extra);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int w = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(w, 0);
    // Closed after the reader has ended (its stop request is a write into the pipe).
    const std::unique_ptr<int, void (*)(int*)> writer{new int(w), [](int* fd) {
                                                        close(*fd);
                                                        delete fd;
                                                      }};
    ASSERT_GE(fcntl(w, F_SETPIPE_SZ, 1 << 20), 65536);
    NmeaThread reader{fifo};
    reader.start([w] { (void)!write(w, "$GPTXT,POKE", 11); });
    // Sends one chunk and waits until the reader has recorded exactly it.
    auto send = [&](char fill, size_t size) {
      const std::string chunk(size, fill);
      ASSERT_EQ(write(w, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
      ASSERT_TRUE(wait_until([&] { return read_file(kNmeaLog) == chunk + "\r\n"; }, 5000ms)) << fill;
    };
    // Three records of 32,768 bytes (+ extra): 98,304 (+ extra) written.
    send('a', 32766);
    send('b', 32766);
    send('c', 32766 + extra);
    EXPECT_TRUE(nmea_backups().empty());
    send('d', 100);
    EXPECT_EQ(nmea_backups().size(), extra) << (extra == 0 ? "rotated at the limit" : "not rotated past it");
  }
}

struct EarlyCase {
  const char* name;
  bool device;
  bool node;
  const char* gnss;
  const char* message;
};
void PrintTo(const EarlyCase& c, std::ostream* os) { *os << c.name; }

class NmeaEarlyFailure : public NmeaReader, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(NmeaEarlyFailure, ReturnsAtOnce) {
  const EarlyCase& c = GetParam();
  dev_node_t node{};
  std::snprintf(node.gnss_port, sizeof node.gnss_port, "%s", c.gnss);
  dev_ops_t ops{};
  ops.dev_node = c.node ? &node : nullptr;
  usb_device dev{};
  dev.dev_ops = &ops;
  testing::internal::CaptureStdout();
  void* ret = nmea_read(c.device ? &dev : nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ret, nullptr);
  EXPECT_NE(out.find(c.message), std::string::npos) << out;
  // Nothing was set up: no file, no link.
  EXPECT_FALSE(std::filesystem::exists(kNmeaLog));
  struct stat st {};
  EXPECT_NE(lstat(kLink, &st), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NmeaEarlyFailure,
    ::testing::Values(EarlyCase{"no_device", false, false, "", "usb device node is null"},
                      EarlyCase{"no_node", true, false, "", "No device information "},
                      EarlyCase{"no_gnss_port", true, true, "", "No device is opened."},
                      EarlyCase{"port_missing", true, true, "/dev/ttyUSB9", "No device is opened."}),
    [](const auto& i) { return std::string(i.param.name); });

// The 19D2:0396 reports on its AT port; the AT reader hands them over and they become sentences.
TEST_F(NmeaReader, Me3630ReportsBecomeSentences) {
  routerbox::ModemSim sim{"19D2:0396", "zte-gnss"};
  Reader at{0x19D2, 0x0396, sim.at_port()};
  at.start([&sim] { sim.urc("+CREG: 1"); });
  const std::string gsv =
      our_sentence("$GPGSV,2,1,6,3,00,000,34.5,7,00,000,30.0,12,00,000,28.0,15,00,000,25.0") +
      our_sentence("$GPGSV,2,2,6,19,00,000,22.0,24,00,000,19.0");
  const std::string position =
      our_sentence("$GPRMC,123519.00,A,2503.6280N,N,12130.7650E,E,0.6,84.4,201226,,,D") +
      our_sentence("$GPGGA,,,,,,,,0.9,45.3,,,,,");
  // The two reports may come in one chunk or in two; either way each shows through the link.
  bool saw_gsv = false, saw_position = false;
  EXPECT_TRUE(wait_until(
      [&] {
        std::string t = through_link();
        saw_gsv = saw_gsv || t.find(gsv) != std::string::npos;
        saw_position = saw_position || t.find(position) != std::string::npos;
        return saw_gsv && saw_position;
      },
      5000ms))
      << through_link();
  EXPECT_EQ(std::filesystem::read_symlink(kLink), kNmeaLog);
  // Reports are not kept in the capture log.
  EXPECT_EQ(read_file(kLog).find("+ZGPSR"), std::string::npos);
  EXPECT_EQ(read_file(kLog).find("+ZGMEASURE"), std::string::npos);
}

}  // namespace
