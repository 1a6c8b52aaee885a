// The metrics file in a box: off without its switch key, written each pass (with its link in /usr/www)
// while the key is 1, with the store's cellular state and the box's own interface counters, accepted by
// promtool, and removed with its link when the key goes back to 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "dashboard_metrics.h"
#include "kvstore.h"
#include "routerbox/box.h"
#include "testutil.h"

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using usagemond_test::slurp;
using usagemond_test::wait_until;

routerbox::BoxOptions routerbox::test_box_options() {
  BoxOptions o;
  o.veths.push_back({"usbnet0", "usbnet0-p"});
  return o;
}

namespace {

void seed(const std::string& lines) {
  FILE* f = std::fopen("/tmp/seed.cfg", "w");
  ASSERT_NE(f, nullptr);
  std::fputs(lines.c_str(), f);
  std::fclose(f);
  ASSERT_EQ(std::system("kvstore load /tmp/seed.cfg"), 0);
}

bool exists(const char* p) {
  struct stat st;
  return ::lstat(p, &st) == 0;
}

std::string promtool_check(const std::string& path) {
  if (::access("/usr/bin/promtool", X_OK) != 0) return "";
  std::string out;
  FILE* p = ::popen(("/usr/bin/promtool check metrics < " + path + " 2>&1").c_str(), "r");
  char buf[512];
  while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  return p != nullptr && ::pclose(p) == 0 ? "" : "promtool: " + out;
}

TEST(MetricsFile, FollowsItsSwitchKeyAndCarriesTheStoresCellularState) {
  // SIM 1 up on LTE with RSSI -73 dBm and SINR 0 dB; SIM 2 down, its stale RSSI must not show.
  seed(
      "0x801E5020 int 1\n0x801E5F00 int 73\n0x801E8860 int 95\n0x801E7E20 int 11\n0x801E2BE0 int 0\n"
      "0x801E5021 int 0\n0x801E5F01 int 60\n"
      "0x801E1901 uint 1\n0x801E1301 uint 7\n0x801E3E01 str \"LTE\"\n0x801E5230 str \"Band 3\"\n"
      "0x801E1001 str \"Chunghwa\"\n0x801E0D01 str \"EC25\"\n0x801E2B91 str \"EC25EFAR06A06M4G\"\n");
  ASSERT_EQ(std::system("routerbox traffic usbnet0-p 5 200"), 0);
  ASSERT_EQ(std::system("usagemond >/var/log/usagemond.out 2>&1"), 0);
  int pid = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        pid = std::atoi(slurp("/var/run/usagemond.pid").c_str());
        return pid > 0;
      },
      5s));

  // Off by default: a few passes and no file.
  ::sleep(3);
  EXPECT_FALSE(exists(usagemond::kMetricsFile));
  EXPECT_FALSE(exists(usagemond::kMetricsLink));

  ASSERT_EQ(std::system("kvstore set 0x40150780 int 1"), 0);
  ASSERT_TRUE(
      wait_until([] { return exists(usagemond::kMetricsFile) && exists(usagemond::kMetricsLink); }, 5s));
  const std::string text = slurp(usagemond::kMetricsLink);  // through the link, as the web server reads it
  EXPECT_THAT(text, HasSubstr("router_cellular_rssi_dbm{sim=\"1\"} -73\n"));
  EXPECT_THAT(text, Not(HasSubstr("{sim=\"2\"}")));
  EXPECT_THAT(text, HasSubstr("router_cellular_sinr_db{sim=\"1\"} 0\n"));
  EXPECT_THAT(
      text,
      HasSubstr(
          "router_cellular_info{sim=\"1\",operator=\"Chunghwa\",technology=\"LTE\",band=\"Band 3\"} 1\n"));
  EXPECT_THAT(text, HasSubstr("router_modem_info{model=\"EC25\",firmware=\"EC25EFAR06A06M4G\"} 1\n"));
  // The five frames of 200 bytes the peer sent, counted on usbnet0.
  EXPECT_THAT(text, HasSubstr("router_network_receive_bytes_total{interface=\"usbnet0\"} 1000\n"));
  EXPECT_THAT(text, HasSubstr("router_network_receive_packets_total{interface=\"usbnet0\"} 5\n"));
  EXPECT_THAT(text, HasSubstr("# TYPE router_conntrack_entries_limit gauge\n"));
  EXPECT_EQ(promtool_check(usagemond::kMetricsFile), "");
  // The pass's time, by the router's clock, and a later pass writes a later one: a file no longer
  // rewritten is told by this value standing still.
  auto written = [] {
    const std::string t = slurp(usagemond::kMetricsLink);
    const size_t at = t.find("\nrouter_metrics_written_timestamp_seconds ");
    return at == std::string::npos ? -1L : std::atol(t.c_str() + at + 42);
  };
  const long first = written();
  EXPECT_NEAR(static_cast<double>(first), static_cast<double>(::time(nullptr)), 5.0);
  EXPECT_TRUE(wait_until([&] { return written() > first; }, 5s));

  ASSERT_EQ(std::system("kvstore set 0x40150780 int 0"), 0);
  EXPECT_TRUE(
      wait_until([] { return !exists(usagemond::kMetricsFile) && !exists(usagemond::kMetricsLink); }, 5s));
  ::kill(pid, SIGTERM);
}

// One pass of the writer in this process, against the box's store.
class MetricsPass : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("mkdir -p /tmp/dashboard"), 0);
    h_ = open_csman(nullptr, 0);
    ASSERT_GE(h_, 0);
  }
  void TearDown() override { close_csman(h_); }
  void pass() { usagemond::metrics_pass(h_, found_); }
  int h_ = -1;
  usagemond::netdev_entry found_[usagemond::kNetdevMax] = {};
};

// The cellular side stores an unknown signal answer (+CSQ: 99) as csq 0 with RSSI 85: no RSSI line for
// it. The same 85 with csq 14 is a real -85 dBm (|2 * 14 - 113|), and so is any other RSSI with csq 0.
TEST_F(MetricsPass, UnknownSignalGivesNoRssiLine) {
  seed("0x40150780 int 1\n0x801E5020 int 1\n");
  struct Row {
    int rssi, csq;
    const char* line;  // nullptr: no RSSI family at all
  };
  const Row rows[] = {{85, 0, nullptr},
                      {85, 14, "router_cellular_rssi_dbm{sim=\"1\"} -85\n"},
                      {84, 0, "router_cellular_rssi_dbm{sim=\"1\"} -84\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rssi) + " with csq " + std::to_string(row.csq));
    // As the host publishes them: unsigned values.
    seed("0x801E5F00 uint " + std::to_string(row.rssi) + "\n0x801E0F01 uint " + std::to_string(row.csq) +
         "\n");
    pass();
    const std::string text = slurp(usagemond::kMetricsFile);
    if (row.line == nullptr)
      EXPECT_THAT(text, Not(HasSubstr("router_cellular_rssi_dbm")));
    else
      EXPECT_THAT(text, HasSubstr(row.line));
  }
}

// Only 1 switches the file on: 2 and -1 leave neither the file nor its link, and take away what 1 made.
TEST_F(MetricsPass, OnlyOneSwitchesTheFileOn) {
  for (int value : {2, -1, 1, 2, 1, -1}) {
    SCOPED_TRACE(value);
    seed("0x40150780 int " + std::to_string(value) + "\n");
    pass();
    EXPECT_EQ(exists(usagemond::kMetricsFile), value == 1);
    EXPECT_EQ(exists(usagemond::kMetricsLink), value == 1);
  }
}

}  // namespace
