// The QMI channel against capture logs written by the test: which record read_qmi_atres takes (ids,
// stamp, the 0/26 acceptance rule, a record whose count lies), what QMIcmd writes and returns, the
// record layout, the trace and its cap, the reader thread on a FIFO node, and the WDS indication walk
// into the store with hostile lengths. The log path is literal, so every test runs in a box.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvstore.h"
#include "modemkit/atcmd.h"
#include "modemkit/driver.h"
#include "modemkit/qmicmd.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr const char* kLog = "/tmp/Cellular/qmicmd.log";

std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One record as the reader writes it, with the stamp and count the test chooses.
void append_record(const Bytes& b, int64_t stamp, int32_t count = -1) {
  fs::create_directories("/tmp/Cellular");
  std::string rec(QMICMD_RECORD_SIZE, '\0');
  std::memcpy(rec.data(), b.data(), b.size());
  int32_t used = count >= 0 || count < -1 ? count : static_cast<int32_t>(b.size());
  std::memcpy(rec.data() + 2048, &used, 4);
  std::memcpy(rec.data() + 2056, &stamp, 8);
  std::ofstream(kLog, std::ios::binary | std::ios::app) << rec;
}

// A control-service answer to get-client-id with transaction `txn` and error `error`.
Bytes ctl_answer(uint8_t txn, uint16_t error, uint8_t client = 7) {
  return {0x01,
          0x17,
          0x00,
          0x80,
          0x00,
          0x00,
          0x01,
          txn,
          0x22,
          0x00,
          0x0c,
          0x00,
          0x02,
          0x04,
          0x00,
          error ? uint8_t{1} : uint8_t{0},
          0x00,
          static_cast<uint8_t>(error & 0xff),
          static_cast<uint8_t>(error >> 8),
          0x01,
          0x02,
          0x00,
          0x03,
          client};
}
const Bytes kGetClient = {0x01, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
                          0x22, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0x03};

// A NAS answer (client 9, transaction 0x0105) with result and error in TLV 0x02.
Bytes nas_answer(uint16_t result, uint16_t error) {
  return {0x01,
          0x13,
          0x00,
          0x80,
          0x03,
          0x09,
          0x02,
          0x05,
          0x01,
          0x24,
          0x00,
          0x07,
          0x00,
          0x02,
          0x04,
          0x00,
          static_cast<uint8_t>(result),
          static_cast<uint8_t>(result >> 8),
          static_cast<uint8_t>(error),
          static_cast<uint8_t>(error >> 8)};
}
const Bytes kNasRequest = {0x01, 0x0c, 0x00, 0x00, 0x03, 0x09, 0x00, 0x05, 0x01, 0x24, 0x00, 0x00, 0x00};

class QmiChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all("/tmp/Cellular");
    fs::remove("/tmp/qmiresult");
    fs::remove("/tmp/qmiresult.1");
    now_ = get_uptime_();
  }
  // Looks once for the answer to `req` sent at `sent_at` into an output of `size` bytes.
  int look(const Bytes& req, uint64_t sent_at, size_t size = 64) {
    out_.assign(size + 8, 0xEE);
    qmi_request r{};
    r.out = out_.data();
    r.out_size = static_cast<uint32_t>(size);
    r.req = req.data();
    r.req_len = static_cast<uint32_t>(req.size());
    r.sent_at = sent_at;
    return read_qmi_atres(&r, 0);
  }
  Bytes out(size_t n) const { return Bytes(out_.begin(), out_.begin() + static_cast<long>(n)); }
  long now_ = 0;
  Bytes out_;
};

TEST_F(QmiChannel, TakesTheFirstRecordWithTheRequestsIdsStampedAtOrAfterTheSend) {
  append_record(ctl_answer(4, 0, 1), 500);  // another transaction
  append_record(ctl_answer(5, 0, 2), 499);  // right ids, before the send
  append_record(ctl_answer(5, 0, 3), 500);  // the answer
  append_record(ctl_answer(5, 0, 4), 501);  // a later one of the same ids
  EXPECT_EQ(look(kGetClient, 500), 1);
  EXPECT_EQ(out(24), ctl_answer(5, 0, 3));
  EXPECT_EQ(out_[24], 0xEE) << "only the bytes the record uses";
}

TEST_F(QmiChannel, AcceptsErrorCodesZeroAndTwentySixOnlyButCopiesEveryMatch) {
  struct Case {
    Bytes answer;
    const Bytes* request;
    int want;
  };
  const Case cases[] = {
      {ctl_answer(5, 0), &kGetClient, 1},     {ctl_answer(5, 26), &kGetClient, 1},
      {ctl_answer(5, 0x30), &kGetClient, 0},  {nas_answer(0, 0), &kNasRequest, 1},
      {nas_answer(1, 0x1a), &kNasRequest, 1}, {nas_answer(1, 0x0e), &kNasRequest, 0},
  };
  for (const Case& c : cases) {
    fs::remove(kLog);
    append_record(c.answer, 100);
    EXPECT_EQ(look(*c.request, 100), c.want)
        << "error byte " << int(c.answer[17]) << "/" << int(c.answer[18]);
    EXPECT_EQ(out(c.answer.size()), c.answer);
  }
}

TEST_F(QmiChannel, NoMatchIsZeroAndAMissingLogIsMinusOne) {
  EXPECT_EQ(look(kGetClient, 100), -1);
  append_record(ctl_answer(6, 0), 100);
  EXPECT_EQ(look(kGetClient, 100), 0);
  EXPECT_EQ(out_[0], 0xEE) << "nothing copied";
}

TEST_F(QmiChannel, CopiesNoMoreThanTheOutputHoldsNorMoreThanTheRecordWhateverItsCountSays) {
  append_record(ctl_answer(5, 0), 100);
  EXPECT_EQ(look(kGetClient, 100, 10), 1);
  const Bytes answer = ctl_answer(5, 0);
  EXPECT_EQ(out(10), Bytes(answer.begin(), answer.begin() + 10));
  EXPECT_EQ(out_[10], 0xEE);

  fs::remove(kLog);
  append_record(ctl_answer(5, 0), 100, 0x7fffffff);  // a count far past the 2048 bytes of a record
  EXPECT_EQ(look(kGetClient, 100, 4096), 1);
  EXPECT_EQ(out_[2048], 0xEE) << "at most the record's 2048 bytes";
  fs::remove(kLog);
  append_record(ctl_answer(5, 0), 100, -5);
  EXPECT_EQ(look(kGetClient, 100), 1);
  EXPECT_EQ(out_[0], 0xEE) << "a negative count copies nothing";
}

TEST_F(QmiChannel, AHalfWrittenRecordAtTheEndIsNotRead) {
  append_record(ctl_answer(4, 0), 100);
  std::string rec(1000, '\0');
  std::memcpy(rec.data(), ctl_answer(5, 0).data(), 24);
  std::ofstream(kLog, std::ios::binary | std::ios::app) << rec;
  EXPECT_EQ(look(kGetClient, 100), 0);
}

TEST_F(QmiChannel, RecordLayoutIsDataCountZeroWordAndUptime) {
  Bytes msg = ctl_answer(5, 0);
  EXPECT_EQ(record_qmi_response(msg.data(), static_cast<int>(msg.size()), kLog), -1) << "no directory yet";
  fs::create_directories("/tmp/Cellular");
  ASSERT_EQ(record_qmi_response(msg.data(), static_cast<int>(msg.size()), kLog), 2064);
  std::string f = read_file(kLog);
  ASSERT_EQ(f.size(), 2064u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 24), msg);
  EXPECT_EQ(f.substr(24, 2048 - 24), std::string(2048 - 24, '\0'));
  int32_t used = 0, zero = -1;
  int64_t stamp = 0;
  std::memcpy(&used, f.data() + 2048, 4);
  std::memcpy(&zero, f.data() + 2052, 4);
  std::memcpy(&stamp, f.data() + 2056, 8);
  EXPECT_EQ(used, 24);
  EXPECT_EQ(zero, 0);
  EXPECT_GE(stamp, now_);
  EXPECT_LE(stamp, get_uptime_());
  struct stat st {};
  ASSERT_EQ(stat(kLog, &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // More than a record holds is cut to 2048 bytes.
  std::vector<uint8_t> big(3000, 0xAB);
  ASSERT_EQ(record_qmi_response(big.data(), 3000, kLog), 2064);
  f = read_file(kLog);
  std::memcpy(&used, f.data() + 2064 + 2048, 4);
  EXPECT_EQ(used, 2048);
}

// The modem's answer, appended while QMIcmd waits.
std::thread answer_later(Bytes b, int64_t stamp) {
  return std::thread([b = std::move(b), stamp] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    append_record(b, stamp);
  });
}

TEST_F(QmiChannel, SendWritesTheRequestAndFindsTheAnswer) {
  std::ofstream("/tmp/node").flush();
  std::thread modem = answer_later(ctl_answer(5, 0), now_ + 1000);
  Bytes buf(64, 0xEE);
  EXPECT_EQ(QMIcmd("/tmp/node", kGetClient.data(), 16, buf.data(), 64, 2, 0), 1);
  modem.join();
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 24), ctl_answer(5, 0));
  std::string sent = read_file("/tmp/node");
  EXPECT_EQ(Bytes(sent.begin(), sent.end()), kGetClient);
}

TEST_F(QmiChannel, SendTakesNoAnswerThatWasInTheLogBeforeTheRequest) {
  std::ofstream("/tmp/node").flush();
  // Right ids, a stamp that fits: but it was there before the request went out.
  append_record(ctl_answer(5, 0, 1), now_ + 1000);
  Bytes buf(64, 0xEE);
  EXPECT_EQ(QMIcmd("/tmp/node", kGetClient.data(), 16, buf.data(), 64, 1, 0), 0);
  EXPECT_EQ(buf[0], 0xEE);
  // After a rotation the log is a fresh file, read from its start.
  fs::rename(kLog, std::string(kLog) + ".5");
  append_record(ctl_answer(5, 0, 2), now_ + 1000);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::rename(kLog, std::string(kLog) + ".6");
    append_record(ctl_answer(5, 0, 3), now_ + 1000);
  });
  EXPECT_EQ(QMIcmd("/tmp/node", kGetClient.data(), 16, buf.data(), 64, 2, 0), 1);
  later.join();
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 24), ctl_answer(5, 0, 3));
}

TEST_F(QmiChannel, SendResults) {
  Bytes buf(64, 0);
  EXPECT_EQ(QMIcmd("/tmp/no/such/node", kGetClient.data(), 16, buf.data(), 64, 1, 0), -1);
  std::ofstream("/tmp/node").flush();
  // Mode 2 does not wait: the bytes written.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(QMIcmd("/tmp/node", kGetClient.data(), 16, buf.data(), 64, 5, 2), 16);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  // No answer within one second: 0 (the log exists, so no pause for a missing log).
  fs::create_directories("/tmp/Cellular");
  std::ofstream(kLog).flush();
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(QMIcmd("/tmp/node", kGetClient.data(), 16, buf.data(), 64, 1, 0), 0);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  // An answer with an error: 0, but copied.
  std::thread modem = answer_later(ctl_answer(5, 0x30), now_ + 1000);
  EXPECT_EQ(QMIcmd("/tmp/node", kGetClient.data(), 16, buf.data(), 64, 1, 0), 0);
  modem.join();
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 24), ctl_answer(5, 0x30));
}

TEST_F(QmiChannel, HexdumpOfSeventeenBytesWritesTwoLines) {
  Bytes b = {0x01, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 0xff};
  EXPECT_EQ(hexdump(b.data(), 17, 3, 42), 0);
  std::string want =
      "\r\n========= Buffer lens:[17] ==option=[3]==time=42=====\n"
      "  0000  01 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f  .ABCDEFGHIJKLMNO\r\n"
      "  0010  ff" +
      std::string(45, ' ') + "  .\r\n";
  EXPECT_EQ(read_file("/tmp/qmiresult"), want);
}

TEST_F(QmiChannel, TheTraceIsCappedWithOneOlderGeneration) {
  std::string big(QMICMD_TRACE_CAP, 'x');
  std::ofstream("/tmp/qmiresult") << big;
  Bytes b = {0x01};
  hexdump(b.data(), 1, 1, 99);
  EXPECT_EQ(read_file("/tmp/qmiresult.1"), big);
  EXPECT_EQ(read_file("/tmp/qmiresult"),
            "\r\n========= Buffer lens:[1] ==option=[1]==time=99=====\n  0000  01" + std::string(45, ' ') +
                "  .\r\n");
}

// ---- the reader thread on a FIFO standing in for the control node

dev_node_t g_node;
dev_ops_t g_ops;
usb_device g_dev;

TEST_F(QmiChannel, ReaderRecordsWhatTheNodeGivesAndEndsOnStop) {
  ASSERT_EQ(mkfifo("/dev/qmitest0", 0600), 0) << std::strerror(errno);
  fs::create_directories("/tmp/Cellular");
  std::memset(&g_node, 0, sizeof g_node);
  std::strcpy(g_node.ctrl_node, "qmitest0");
  g_ops.dev_node = &g_node;
  g_dev.dev_ops = &g_ops;
  thread_stop = 0;
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, qmicmd_read, &g_dev), 0);
  int w = -1;
  for (int i = 0; i < 200 && w < 0; ++i) {
    w = open("/dev/qmitest0", O_WRONLY | O_NONBLOCK);
    if (w < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(w, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reader's settle time
  Bytes msg = ctl_answer(9, 0);
  ASSERT_EQ(write(w, msg.data(), msg.size()), 24);
  for (int i = 0; i < 300 && fs::file_size(kLog) < 2064; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string f = read_file(kLog);
  ASSERT_EQ(f.size(), 2064u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 24), msg);
  EXPECT_NE(read_file("/tmp/qmiresult").find("==option=[1]==time=99="), std::string::npos);
  EXPECT_NE(read_file("/var/log/cmdtrace.log").find("touch /tmp/Cellular/qmicmd.log"), std::string::npos);
  // A lone byte is not a message; it wakes the reader, which then sees the stop request.
  thread_stop = 1;
  uint8_t one = 0x01;
  ASSERT_EQ(write(w, &one, 1), 1);
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_sec += 3;
  EXPECT_EQ(pthread_timedjoin_np(t, nullptr, &ts), 0);
  EXPECT_EQ(fs::file_size(kLog), 2064u);
  close(w);
  thread_stop = 0;
}

std::vector<std::string> backups() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator("/tmp/Cellular"))
    if (e.path().filename().string().rfind("qmicmd.log.", 0) == 0) out.push_back(e.path().string());
  return out;
}

// 63 records are 130032 bytes, past the 129024 a log holds: the 64th message goes to a fresh log and the
// full one is kept aside; the third rotation clears the log and every backup first.
TEST_F(QmiChannel, ReaderRotatesTheLogAndEveryThirdRotationClearsIt) {
  ASSERT_EQ(mkfifo("/dev/qmitest1", 0600), 0) << std::strerror(errno);
  fs::create_directories("/tmp/Cellular");
  std::memset(&g_node, 0, sizeof g_node);
  std::strcpy(g_node.ctrl_node, "qmitest1");
  g_ops.dev_node = &g_node;
  g_dev.dev_ops = &g_ops;
  thread_stop = 0;
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, qmicmd_read, &g_dev), 0);
  int w = -1;
  for (int i = 0; i < 200 && w < 0; ++i) {
    w = open("/dev/qmitest1", O_WRONLY | O_NONBLOCK);
    if (w < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(w, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  size_t taken = 0;  // records the reader wrote, in every file
  auto send = [&](int count) {
    for (int i = 0; i < count; ++i) {
      Bytes msg = ctl_answer(static_cast<uint8_t>(i), 0);
      ASSERT_EQ(write(w, msg.data(), msg.size()), 24);
      // One message at a time: a FIFO would give two queued messages in one read. The reader traces
      // each record it writes (option 1).
      for (int k = 0; k < 500; ++k) {
        const std::string trace = read_file("/tmp/qmiresult");
        size_t n = 0;
        for (size_t p = trace.find("==option=[1]"); p != std::string::npos;
             p = trace.find("==option=[1]", p + 1))
          ++n;
        if (n > taken) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ++taken;
    }
  };
  send(64);
  std::vector<std::string> b = backups();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(fs::file_size(b[0]), 63u * 2064);
  EXPECT_EQ(fs::file_size(kLog), 2064u);
  send(126);  // 190 messages: rotations before the 127th and before the 190th, which clears
  EXPECT_TRUE(backups().empty());
  EXPECT_EQ(fs::file_size(kLog), 2064u);
  EXPECT_NE(read_file("/var/log/cmdtrace.log").find("rm -rf /tmp/Cellular/qmicmd.log*"), std::string::npos);
  thread_stop = 1;
  uint8_t one = 0x01;
  ASSERT_EQ(write(w, &one, 1), 1);
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_sec += 3;
  EXPECT_EQ(pthread_timedjoin_np(t, nullptr, &ts), 0);
  close(w);
  thread_stop = 0;
}

TEST_F(QmiChannel, ReaderWithoutNodesEndsAtOnce) {
  std::memset(&g_node, 0, sizeof g_node);
  std::strcpy(g_node.ctrl_node, "cdc-wdm9");
  g_ops.dev_node = &g_node;
  g_dev.dev_ops = &g_ops;
  EXPECT_EQ(qmicmd_read(&g_dev), nullptr);
  EXPECT_EQ(qmicmd_read(nullptr), nullptr);
  g_ops.dev_node = nullptr;
  EXPECT_EQ(qmicmd_read(&g_dev), nullptr);
}

// ---- packet-service indications into the store

// A WDS indication from the modem: message 0x0022 with TLV 0x01 = status, reconfiguration.
Bytes wds_indication(uint8_t status, uint8_t reconf, uint8_t flags = 0x80, uint8_t service = 0x01,
                     uint8_t sdu_flags = 0x04) {
  return {0x01, 0x11, 0x00, flags, service, 0x05, sdu_flags, 0x00,   0x00,
          0x22, 0x00, 0x05, 0x00,  0x01,    0x02, 0x00,      status, reconf};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bool key_is_three(unsigned key) {
  int h = open_csman(nullptr, 0);
  int32_t v = 0;
  int r = read_csman(h, key, &v, 4, CSM_KIND_RAW);
  close_csman(h);
  return r >= 0 && v == 3;
}
bool key_missing(unsigned key) {
  int h = open_csman(nullptr, 0);
  int k = kvstore_kind_of(h, key);
  close_csman(h);
  return k == KVSTORE_KIND_NONE;
}

struct IndCase {
  const char* name;
  Bytes bytes;
  int32_t vwan;
  uint16_t want_status;  // 0xBEEF = untouched
  bool published;
};

TEST(QmiIndication, DisconnectionReachesTheStoreOnlyWhenItShould) {
  Bytes truncated_tlv = wds_indication(1, 0);
  truncated_tlv[14] = 0x00;  // TLV 0x01 claims 256 bytes; two are there
  truncated_tlv[15] = 0x01;
  Bytes long_message = wds_indication(1, 0);
  long_message[1] = 0xff;  // the QMUX length claims far more than was received
  long_message[2] = 0x0f;
  Bytes one_byte_value = {0x01, 0x10, 0x00, 0x80, 0x01, 0x05, 0x04, 0x00, 0x00,
                          0x22, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0x01};
  // Two messages in one SDU: an unrelated one first.
  Bytes two_messages = {0x01, 0x17, 0x00, 0x80, 0x01, 0x05, 0x04, 0x00, 0x00, 0x01, 0x00, 0x02,
                        0x00, 0xaa, 0xbb, 0x22, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00};
  // A NAS message whose TLV bytes look like a WDS indication is not one.
  Bytes inner = wds_indication(1, 0);
  Bytes nas_hiding = {0x01,
                      static_cast<uint8_t>(15 + inner.size()),
                      0x00,
                      0x80,
                      0x03,
                      0x05,
                      0x04,
                      0x00,
                      0x00,
                      0x4e,
                      0x00,
                      static_cast<uint8_t>(3 + inner.size()),
                      0x00,
                      0x10,
                      static_cast<uint8_t>(inner.size()),
                      0x00};
  nas_hiding.insert(nas_hiding.end(), inner.begin(), inner.end());
  const Bytes whole = wds_indication(1, 0);
  const IndCase cases[] = {
      {"disconnected", wds_indication(1, 0), -1, 0x0001, true},
      {"connected", wds_indication(2, 0), -1, 0x0002, false},
      {"disconnected_reconfiguring", wds_indication(1, 1), -1, 0x0101, false},
      {"vwan_set", wds_indication(1, 0), 0, 0x0001, false},
      {"sent_by_host", wds_indication(1, 0, 0x00), -1, 0xBEEF, false},
      {"nas_service", wds_indication(1, 0, 0x80, 0x03), -1, 0xBEEF, false},
      {"a_response", wds_indication(1, 0, 0x80, 0x01, 0x02), -1, 0xBEEF, false},
      {"after_noise_and_before_another", cat({{0x00, 0x7f}, wds_indication(2, 0), wds_indication(1, 0)}), -1,
       0x0001, true},
      {"tlv_longer_than_message", truncated_tlv, -1, 0x0001, true},
      {"message_longer_than_received", long_message, -1, 0x0001, true},
      {"one_byte_value", one_byte_value, -1, 0x0001, true},
      {"second_message_of_sdu", two_messages, -1, 0x0001, true},
      {"cut_in_header", Bytes(whole.begin(), whole.begin() + 11), -1, 0xBEEF, false},
      {"nas_with_indication_inside", nas_hiding, -1, 0xBEEF, false},
  };
  for (const IndCase& c : cases) {
    SCOPED_TRACE(c.name);
    int h = open_csman(nullptr, 0);
    write_csman(h, QMICMD_KEY_WAN_STATE, nullptr, 0, CSM_KIND_CLEAR);
    write_csman(h, QMICMD_KEY_CELL_STATE, nullptr, 0, CSM_KIND_CLEAR);
    close_csman(h);
    packet_service_status_value = 0xBEEF;
    index_vwan = c.vwan;
    parse_qmi_message(c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(packet_service_status_value, c.want_status);
    if (c.published) {
      EXPECT_TRUE(key_is_three(QMICMD_KEY_WAN_STATE));
      EXPECT_TRUE(key_is_three(QMICMD_KEY_CELL_STATE));
    } else {
      EXPECT_TRUE(key_missing(QMICMD_KEY_WAN_STATE));
      EXPECT_TRUE(key_missing(QMICMD_KEY_CELL_STATE));
    }
  }
  index_vwan = -1;
  EXPECT_EQ(iface_type, 0x01) << "the last byte looked at was a message start";
}

}  // namespace
