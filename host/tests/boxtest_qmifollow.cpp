// The follower of the QMI capture log: it hands every record appended after it started to the
// packet-service parser, in order, through a rotation (the rest of the old file, then the new file from
// its start), and never more than a record holds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modemkit/qmicmd.h"
#include "qmifollow.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kLog = "/tmp/q/qmicmd.log";

// A record holding a WDS packet-service indication with connection status `status`.
void append(const std::string& path, uint8_t status, int32_t count = 18) {
  const uint8_t msg[18] = {0x01, 0x11, 0x00, 0x80, 0x01, 0x05, 0x04, 0x00,   0x00,
                           0x22, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, status, 0x00};
  std::string rec(QMICMD_RECORD_SIZE, '\0');
  std::memcpy(rec.data(), msg, sizeof msg);
  std::memcpy(rec.data() + QMICMD_RECORD_COUNT_AT, &count, 4);
  std::ofstream(path, std::ios::binary | std::ios::app) << rec;
}

class QmiFollow : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all("/tmp/q");
    fs::create_directories("/tmp/q");
    index_vwan = 0;  // nothing published: the status value tells what was handed
    packet_service_status_value = 0;
  }
  void TearDown() override { index_vwan = -1; }
};

TEST_F(QmiFollow, HandsWhatIsAppendedAfterItStarted) {
  append(kLog, 7);
  wwanhost::QmiFollower f{kLog};
  EXPECT_EQ(f.take_new(), 0) << "what the log held before is not handed";
  EXPECT_EQ(packet_service_status_value, 0);
  append(kLog, 1);
  append(kLog, 2);
  EXPECT_EQ(f.take_new(), 2);
  EXPECT_EQ(packet_service_status_value, 2);
  EXPECT_EQ(f.take_new(), 0);
}

TEST_F(QmiFollow, ReadsTheRestOfARotatedLogThenTheNewOneFromItsStart) {
  std::ofstream(kLog).flush();
  wwanhost::QmiFollower f{kLog};
  f.take_new();
  append(kLog, 3);
  fs::rename(kLog, std::string(kLog) + ".100");
  EXPECT_EQ(f.take_new(), 1) << "moved aside, no new log yet";
  EXPECT_EQ(packet_service_status_value, 3);
  append(kLog, 4);
  append(kLog, 5);
  EXPECT_EQ(f.take_new(), 2);
  EXPECT_EQ(packet_service_status_value, 5);
}

TEST_F(QmiFollow, ALogThatIsNotThereYetIsTakenFromItsStartAndCountsAreBounded) {
  wwanhost::QmiFollower f{kLog};
  ASSERT_TRUE(f.start());
  append(kLog, 6, 0x7fffffff);  // a count past the record: the parser gets the record's 2048 bytes
  for (int i = 0; i < 100 && packet_service_status_value != 6; ++i) usleep(20000);
  f.stop();
  EXPECT_EQ(packet_service_status_value, 6);
  // A half-written record waits for its end.
  std::ofstream(kLog, std::ios::binary | std::ios::app) << std::string(100, '\x01');
  EXPECT_EQ(f.take_new(), 0);
}

}  // namespace
