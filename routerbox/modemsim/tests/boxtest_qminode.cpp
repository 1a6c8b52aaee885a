// The simulated modem's QMI control node as a program sees it: bytes unchanged both ways, one message
// per read, EAGAIN when empty and non-blocking, a blocking read that waits, poll and epoll readiness,
// and the node going away with the modem.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "routerbox/modemsim.h"

namespace {

using namespace std::chrono_literals;

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

const std::string kGetNas =
    bytes({0x01, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x22, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0x03});
const std::string kGotOne = bytes({0x01, 0x17, 0x00, 0x80, 0x00, 0x00, 0x01, 0x01, 0x22, 0x00, 0x0c, 0x00,
                                   0x02, 0x04, 0x00, 0,    0,    0,    0,    0x01, 0x02, 0x00, 0x03, 0x01});

class QmiNode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse cannot be used here: no QMI node";
    // A TLV with the bytes a terminal would rewrite or act on: CR, LF, ^C, ^Z, DEL, NUL, 0xFF.
    std::ofstream("/tmp/t.qmi") << "nas 0x0024\n  tlv 0x10 0D 0A 03 1A 7F 00 FF\nend\n";
    routerbox::ModemSimOptions o;
    o.qmi_scenario = "/tmp/t.qmi";
    sim_ = std::make_unique<routerbox::ModemSim>("2C7C:0125", "", o);
    ASSERT_EQ(sim_->qmi(), "/dev/cdc-wdm0");
    fd_ = ::open("/dev/cdc-wdm0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd_, 0) << std::strerror(errno);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  void put(const std::string& m) { ASSERT_EQ(::write(fd_, m.data(), m.size()), ssize_t(m.size())); }
  // Waits up to 2 s for the node to be readable.
  bool readable(int ms = 2000) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0;
  }
  std::string get(size_t size = 4096) {
    std::string b(size, '\0');
    ssize_t n = ::read(fd_, b.data(), b.size());
    return n < 0 ? "error " + std::to_string(errno) : b.substr(0, static_cast<size_t>(n));
  }
  std::unique_ptr<routerbox::ModemSim> sim_;
  int fd_ = -1;
};

TEST_F(QmiNode, OneReadIsOneWholeMessageAndBytesPassUnchanged) {
  errno = 0;
  EXPECT_EQ(get(), "error " + std::to_string(EAGAIN)) << "nothing queued";
  put(kGetNas);
  put(bytes({0x01, 0x0c, 0x00, 0x00, 0x03, 0x01, 0x00, 0x07, 0x00, 0x24, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(readable());
  std::this_thread::sleep_for(100ms);  // both answers are queued by now
  EXPECT_EQ(get(), kGotOne);
  ASSERT_TRUE(readable());
  EXPECT_EQ(get(), bytes({0x01, 0x1d, 0x00, 0x80, 0x03, 0x01, 0x02, 0x07, 0x00, 0x24,
                          0x00, 0x11, 0x00, 0x02, 0x04, 0x00, 0,    0,    0,    0,
                          0x10, 0x07, 0x00, 0x0D, 0x0A, 0x03, 0x1A, 0x7F, 0x00, 0xFF}));
  EXPECT_FALSE(readable(100));
  EXPECT_EQ(sim_->commands(),
            (std::vector<std::string>{"qmi: ctl 0x0022 txn 1", "qmi: svc 3 0x0024 client 1 txn 7"}));
}

TEST_F(QmiNode, ASmallBufferTakesTheMessageInParts) {
  put(kGetNas);
  ASSERT_TRUE(readable());
  EXPECT_EQ(get(5), kGotOne.substr(0, 5));
  EXPECT_EQ(get(), kGotOne.substr(5));
}

TEST_F(QmiNode, EpollReportsInputOnlyWhileAMessageWaits) {
  int ep = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd_;
  ASSERT_EQ(epoll_ctl(ep, EPOLL_CTL_ADD, fd_, &ev), 0);
  epoll_event got{};
  EXPECT_EQ(epoll_wait(ep, &got, 1, 100), 0);
  // The indication comes while the wait is under way.
  std::thread later([&] {
    std::this_thread::sleep_for(200ms);
    sim_->control("qmi wds-status 1 0");
  });
  EXPECT_EQ(epoll_wait(ep, &got, 1, 3000), 1);
  later.join();
  EXPECT_NE(got.events & EPOLLIN, 0u);
  EXPECT_EQ(get(), bytes({0x01, 0x11, 0x00, 0x80, 0x01, 0xFF, 0x04, 0x00, 0x00, 0x22, 0x00, 0x05, 0x00, 0x01,
                          0x02, 0x00, 0x01, 0x00}));
  EXPECT_EQ(epoll_wait(ep, &got, 1, 100), 0);
  ::close(ep);
}

TEST_F(QmiNode, ABlockingReadWaitsForTheNextMessage) {
  int b = ::open("/dev/cdc-wdm0", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(b, 0);
  std::thread later([&] {
    std::this_thread::sleep_for(300ms);
    sim_->control("qmi wds-status 2 0");
  });
  auto t0 = std::chrono::steady_clock::now();
  char buf[256];
  ssize_t n = ::read(b, buf, sizeof buf);
  later.join();
  EXPECT_EQ(n, 18);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
  ::close(b);
}

TEST_F(QmiNode, TheNodeGoesWithTheModem) {
  ::close(fd_);
  fd_ = -1;
  sim_->stop();
  EXPECT_FALSE(std::filesystem::exists("/dev/cdc-wdm0"));
}

// Within 3 s the node gives a packet-service status indication (WDS 0x0022) with status `status` and
// reconfiguration 0.
void expect_wds_status(const std::string& node, int status) {
  int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 3000), 1);
  char buf[64];
  ASSERT_EQ(::read(fd, buf, sizeof buf), 18);
  EXPECT_EQ(std::string(buf + 9, 2), bytes({0x22, 0x00}));
  EXPECT_EQ(std::string(buf + 16, 2), bytes({status, 0x00}));
  ::close(fd);
}

TEST(QmiNodeEvents, AScenarioEventSendsTheIndication) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse cannot be used here: no QMI node";
  std::ofstream("/tmp/e.qmi") << "event at 300ms wds-status 1 0\n";
  routerbox::ModemSimOptions o;
  o.qmi_scenario = "/tmp/e.qmi";
  routerbox::ModemSim sim{"1199:9071", "", o};
  expect_wds_status(sim.qmi(), 1);
}

// The AT scenario names its network's QMI answers (`qmi FILE`): the node plays them without a QMI
// scenario of its own.
TEST(QmiNodeEvents, TheAtScenariosQmiFileIsPlayed) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse cannot be used here: no QMI node";
  std::ofstream("/tmp/net.qmi") << "event at 300ms wds-status 2 0\n";
  std::ofstream("/tmp/net.scn") << "qmi net.qmi\n";
  routerbox::ModemSim sim{"2C7C:0306", "/tmp/net.scn"};
  expect_wds_status(sim.qmi(), 2);
}

}  // namespace
