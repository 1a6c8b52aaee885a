// A box with the router's interfaces and the access-point agent stand-in, seen as usagemond sees them:
// /proc/net/dev, busybox ifconfig, /sys/class/net (with bond0's slaves file), the record files, the
// conntrack limit and the tools it runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "routerbox/box.h"

using ::testing::HasSubstr;

namespace {

// The router's interfaces, written out by name: eth0, br0-br4, usbnet0, ra0-ra7, rai0-rai7, apcli0,
// bond0 and its two slaves.
const std::set<std::string>& router_names() {
  // Built once, on the first call, by a lambda that runs on the spot; later calls return the same
  // set by reference, so a caller that needs another name has to copy it first. It holds 27 names:
  // six single ones, five bridges and two runs of eight. The loopback is not among them.
  static const std::set<std::string> names = [] {
    std::set<std::string> s = {"eth0", "usbnet0", "apcli0", "bond0", "usb0", "eth1"};
    for (int i = 0; i <= 4; ++i) s.insert("br" + std::to_string(i));
    for (int i = 0; i <= 7; ++i) {
      s.insert("ra" + std::to_string(i));
      s.insert("rai" + std::to_string(i));
    }
    return s;
  }();
  return names;
}

using Counters = std::array<unsigned long long, 16>;

// /proc/net/dev as name -> its sixteen counters.
std::map<std::string, Counters> parse_net_dev(const std::string& text) {
  std::map<std::string, Counters> out;
  std::istringstream in(text);
  std::string line;
  // The first two lines are column headings. A text with fewer lines ends the skip early and gives
  // an empty map.
  for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {}
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // The kernel pads names on the left to line the columns up, so the blanks go before the name
    // becomes a key.
    name.erase(0, name.find_first_not_of(' '));
    std::istringstream nums(line.substr(colon + 1));
    Counters c{};
    for (auto& v : c) nums >> v;
    // The stream fails when a line holds fewer than sixteen numbers. Such a line is left out
    // rather than stored half filled, and a later at() on its name throws.
    if (nums) out[name] = c;
  }
  return out;
}

// A set drops both order and repeats, so lists from ifconfig, ls and /proc compare equal however
// each tool sorts them.
std::set<std::string> words(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

// One box serves every test of the suite, so its state carries over from one to the next: counters
// keep what earlier tests sent, and a changed file stays changed. Tests therefore compare a
// reading with an earlier one and never with a fixed total.
class RouterLinks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { box_ = new routerbox::Box({.router_links = true, .ap_agent = 4}); }
  static void TearDownTestSuite() {
    delete box_;
    box_ = nullptr;
  }
  // Reads the file afresh on each call, so two calls around an action give its before and after.
  std::map<std::string, Counters> net_dev() const {
    return parse_net_dev(box_->run({"cat", "/proc/net/dev"}).out);
  }
  static routerbox::Box* box_;
};
routerbox::Box* RouterLinks::box_ = nullptr;

// Indexes into Counters: the eight receive columns come first, so the transmit side starts at 8,
// and in each half bytes precede packets.
constexpr int kRxBytes = 0, kRxPackets = 1, kTxBytes = 8, kTxPackets = 9;

TEST_F(RouterLinks, TheBoxHasExactlyTheRoutersInterfacesAllUp) {
  std::set<std::string> expected = router_names();
  expected.insert("lo");
  std::set<std::string> in_proc;
  for (const auto& [name, c] : net_dev()) in_proc.insert(name);
  EXPECT_EQ(in_proc, expected);
  // The daemon's own pipeline for the interfaces that are up: every one of them, and lo.
  auto alive = box_->sh("/sbin/ifconfig | /usr/bin/awk '/Link encap/{print $1}'");
  ASSERT_EQ(alive.status, 0) << alive.err;
  EXPECT_EQ(words(alive.out), expected);
  EXPECT_EQ(words(box_->sh("ls /sys/class/net").out), expected);
}

TEST_F(RouterLinks, CountersMoveByWhatIsSentEitherWay) {
  struct Case {
    const char* ifname;
    unsigned count, size;
    bool from_wire;  // sent by the far end: the box end receives it
  };
  // Each interface appears once, so its whole growth belongs to one case. bond0 and eth1 are both
  // here on purpose of the checks below: the 1000 bytes that eth1 receives must not show in
  // bond0's receive counter, though the slaves file names eth1.
  const Case cases[] = {
      {"eth0", 3, 100, false},  {"br4", 5, 60, false},     {"rai7", 2, 1514, false},
      {"bond0", 4, 300, false}, {"usbnet0", 6, 200, true}, {"eth1", 1, 1000, true},
  };
  const auto before = net_dev();
  for (const Case& c : cases) {
    std::string why;
    if (c.from_wire) {
      // The far ends of the links live in the network namespace "wire"; a frame sent there arrives
      // at the box end and counts as received.
      auto r = box_->sh(std::string("ip netns exec wire routerbox traffic ") + c.ifname + " " +
                        std::to_string(c.count) + " " + std::to_string(c.size));
      ASSERT_EQ(r.status, 0) << c.ifname << ": " << r.err;
    } else {
      ASSERT_TRUE(box_->send_frames(c.ifname, c.count, c.size, &why)) << c.ifname << ": " << why;
    }
  }
  const auto after = net_dev();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ifname);
    const Counters& b = before.at(c.ifname);
    const Counters& a = after.at(c.ifname);
    const int bytes = c.from_wire ? kRxBytes : kTxBytes, packets = c.from_wire ? kRxPackets : kTxPackets;
    const int other = c.from_wire ? kTxBytes : kRxBytes;
    // The size is that of the whole frame as the kernel counts it: eth0's 3 frames of 100 add
    // exactly 300 transmitted bytes and 3 packets. Any stray frame on the interface between the
    // two readings would break the equality.
    EXPECT_EQ(a[bytes] - b[bytes], 1ULL * c.count * c.size);
    EXPECT_EQ(a[packets] - b[packets], c.count);
    EXPECT_EQ(a[other], b[other]);
  }
  // Nothing else moved.
  for (const auto& [name, c] : after) {
    // Covers the interfaces without a case, lo included. An interface that appeared after the
    // first reading makes at() throw, which also fails the test.
    bool sent = false;
    for (const Case& k : cases) sent = sent || name == k.ifname;
    if (!sent) {
      EXPECT_EQ(c[kRxBytes], before.at(name)[kRxBytes]) << name;
      EXPECT_EQ(c[kTxBytes], before.at(name)[kTxBytes]) << name;
    }
  }
}

TEST_F(RouterLinks, Bond0HasItsSlavesFileAndItsOwnKernelEntries) {
  const std::string slaves = "/sys/class/net/bond0/bonding/slaves";
  auto r = box_->run({"cat", slaves});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0:usb0 2:eth1\n");
  // Read the way the daemon reads it: "%d:%s" pairs.
  std::FILE* f = std::fopen(box_->host_path(slaves).c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::vector<std::pair<int, std::string>> pairs;
  int n = 0;
  // Fifteen characters and the terminating zero, matching the %15s of the scan; the two must
  // change together.
  char name[16] = {};
  while (pairs.size() < 4 && std::fscanf(f, "%d:%15s", &n, name) == 2) pairs.emplace_back(n, name);
  std::fclose(f);
  EXPECT_EQ(pairs, (std::vector<std::pair<int, std::string>>{{0, "usb0"}, {2, "eth1"}}));
  // The kernel's own attributes of bond0 are still there and live.
  auto stat = [&] { return box_->run({"cat", "/sys/class/net/bond0/statistics/tx_packets"}).out; };
  EXPECT_EQ(box_->run({"cat", "/sys/class/net/bond0/operstate"}).out, "up\n");
  // stoull stops at the newline that ends the attribute. The starting value is read here because
  // earlier tests may already have sent on bond0.
  const unsigned long long tx0 = std::stoull(stat());
  ASSERT_TRUE(box_->send_frames("bond0", 7));
  EXPECT_EQ(std::stoull(stat()), tx0 + 7);
  // A test may change the slaves or take the file away, as the bonding driver would.
  EXPECT_EQ(box_->sh("echo 1:eth1 > " + slaves + " && cat " + slaves).out, "1:eth1\n");
  // Status 0 needs both the removal to succeed and the file to be gone. It is not put back, so
  // tests that run later in this box find no slaves file.
  EXPECT_EQ(box_->sh("rm " + slaves + " && ! test -e " + slaves).status, 0);
}

// The record as the daemon parses it: the router's exact format, 51 numbers.
constexpr const char* kApFormat =
    "APMgnt_Info_Traffic_@%llu,%llu,%llu@_@%llu,%llu,%llu@%llu,%llu,%llu@%llu,%llu,%llu@%llu,%llu,%llu@%llu,%"
    "llu,%llu@%llu,%llu,%llu@%llu,%llu,%llu@%llu,%llu,%llu@_@%llu,%llu,%llu@%llu,%llu,%llu@%llu,%llu,%llu@%"
    "llu,%llu,%llu@%llu,%llu,%llu@%llu,%llu,%llu@%llu,%llu,%llu@%llu,%llu,%llu@";

// 17 triplets, or empty when the line does not parse to 51 values.
std::vector<std::array<unsigned long long, 3>> parse_ap(const std::string& line) {
  unsigned long long v[51] = {};
  unsigned long long* p = v;
  int got =
      std::sscanf(line.c_str(), kApFormat, p, p + 1, p + 2, p + 3, p + 4, p + 5, p + 6, p + 7, p + 8, p + 9,
                  p + 10, p + 11, p + 12, p + 13, p + 14, p + 15, p + 16, p + 17, p + 18, p + 19, p + 20,
                  p + 21, p + 22, p + 23, p + 24, p + 25, p + 26, p + 27, p + 28, p + 29, p + 30, p + 31,
                  p + 32, p + 33, p + 34, p + 35, p + 36, p + 37, p + 38, p + 39, p + 40, p + 41, p + 42,
                  p + 43, p + 44, p + 45, p + 46, p + 47, p + 48, p + 49, p + 50);
  // sscanf returns how many numbers it stored before the first mismatch. A record with a single
  // triplet gives 3 and so an empty result, never a partly filled one.
  if (got != 51) return {};
  std::vector<std::array<unsigned long long, 3>> t(17);
  // Three numbers in a row make a triplet: v[0] to v[2] fill t[0], v[3] starts t[1], and v[50]
  // ends t[16].
  for (int i = 0; i < 51; ++i) t[static_cast<size_t>(i / 3)][static_cast<size_t>(i % 3)] = v[i];
  return t;
}

TEST_F(RouterLinks, TheApAgentWritesOneParsableRecordPerAccessPointAndItsCountersGrow) {
  // A record of the wrong length is refused by the parser (the oracle is the format, not the agent).
  ASSERT_TRUE(parse_ap("APMgnt_Info_Traffic_@1,2,3@_@").empty());
  // Failures here do not stop the test: a record that does not parse goes in as an empty vector,
  // which keeps the index equal to the access point's number.
  auto read_all = [&] {
    std::vector<std::vector<std::array<unsigned long long, 3>>> aps;
    for (int n = 0; n < 4; ++n) {
      auto r = box_->run({"cat", "/tmp/aptraffic/APTraffic_" + std::to_string(n)});
      EXPECT_EQ(r.status, 0) << n;
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one line: " << r.out;
      aps.push_back(parse_ap(r.out));
      EXPECT_EQ(aps.back().size(), 17U) << "APTraffic_" << n << ": " << r.out;
    }
    return aps;
  };
  EXPECT_NE(box_->run({"test", "-e", "/tmp/aptraffic/APTraffic_4"}).status, 0) << "only the four asked for";
  const auto first = read_all();
  // Longer than two writing intervals, so the second reading cannot find the same record still in
  // place.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));  // the agent writes once a second
  const auto later = read_all();
  for (size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE("access point " + std::to_string(n));
    // An empty record has already been reported by read_all; indexing it would be out of bounds.
    if (first[n].size() != 17 || later[n].size() != 17) continue;
    for (const auto& rec : {first[n], later[n]}) {
      unsigned long long tx = 0, rx = 0;
      // Triplet 0 is the access point's total, so the sum starts at 1 and takes in the sixteen
      // that follow. Within a triplet the order is sent, received, both.
      for (size_t k = 1; k < 17; ++k) {
        EXPECT_EQ(rec[k][2], rec[k][0] + rec[k][1]) << "TxRx of VAP triplet " << k;
        tx += rec[k][0];
        rx += rec[k][1];
      }
      EXPECT_EQ(rec[0][0], tx);
      EXPECT_EQ(rec[0][1], rx);
      EXPECT_EQ(rec[0][2], tx + rx);
    }
    EXPECT_GT(later[n][0][2], first[n][0][2]) << "the totals grow";
    // A single triplet may stand still between the readings but must not fall; only the total has
    // to rise.
    for (size_t k = 0; k < 17; ++k) EXPECT_GE(later[n][k][2], first[n][k][2]) << "triplet " << k;
  }
}

TEST_F(RouterLinks, ConntrackLimitAndTheDaemonsToolsWorkInTheBox) {
  auto max = box_->run({"cat", "/proc/sys/net/netfilter/nf_conntrack_max"});
  ASSERT_EQ(max.status, 0) << max.err;
  EXPECT_GT(std::stoul(max.out), 0UL);
  auto lines = box_->sh("/bin/netstat -aunt | /usr/bin/wc -l");
  ASSERT_EQ(lines.status, 0) << lines.err;
  EXPECT_GE(std::stoi(lines.out), 2) << "netstat's two heading lines at least";
  // One sample of one second, with a row for all processors together and one for each. The checks
  // below match the column spacing too, since a reader of this output may depend on it.
  auto cpu = box_->run({"/usr/bin/mpstat", "-P", "ALL", "1", "1"});
  ASSERT_EQ(cpu.status, 0) << cpu.err;
  EXPECT_THAT(cpu.out, HasSubstr("Average:     all"));
  EXPECT_THAT(cpu.out, HasSubstr("Average:       0"));
}

TEST(ApAgent, RefusesBadArguments) {
  // A box of its own, built without the agent option, so the listing further down shows only what
  // the commands here write.
  routerbox::Box box;
  for (const char* bad : {"--aps 0", "--aps 129", "--interval 0", "--bogus"}) {
    auto r = box.sh(std::string("routerbox apagent ") + bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_THAT(r.err, HasSubstr("routerbox apagent")) << bad;
  }
  // With --once the agent returns after writing, which lets ls run. The exact listing also shows
  // that the refused calls above left no records behind.
  auto once = box.sh("routerbox apagent --once --aps 2 && ls /tmp/aptraffic");
  EXPECT_EQ(once.status, 0) << once.err;
  EXPECT_EQ(once.out, "APTraffic_0\nAPTraffic_1\n");
  // The constructor applies the same upper bound as the command line, but reports it by throwing.
  EXPECT_THROW(routerbox::Box({.ap_agent = 129}), std::runtime_error);
}

// The documented maxima are accepted: 128 access points, an interval of an hour; one more of either is not.
TEST(ApAgent, AcceptsItsDocumentedMaxima) {
  routerbox::Box box;
  auto r = box.sh("routerbox apagent --aps 128 --interval 3600 --once && ls /tmp/aptraffic | wc -l");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "128\n");
  auto longer = box.sh("routerbox apagent --interval 3601 --once");
  EXPECT_EQ(longer.status, 2);
  EXPECT_THAT(longer.err, HasSubstr("--interval takes 1 to 3600 seconds")) << longer.err;
}

}  // namespace
