// The data plane of the tag-based setup, on a kernel with 802.1Q (the router VM, scripts/router-vm):
// a frame that a LAN peer sends on a tagged switch port reaches the CPU port eth0 with its VLAN tag;
// the kernel hands it to the 802.1Q interface of that VID, and the interface's bridge (the VLAN's
// subnet) takes it. Frames of another VID reach only their own interface, and frames of a VID the
// setup made no interface for reach none. A kernel without 802.1Q gets stand-in VLAN interfaces that
// see every frame of eth0 whatever its tag, so there the test has nothing to check and skips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "vlanbox.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using namespace vlantest;

routerbox::BoxOptions routerbox::test_box_options() { return {.cpu_port = true, .wifi_aps = true}; }

namespace {

// Tag-based mode: VLAN 1 on port 1 in subnet 0 (br0); VLAN 100 on port 2 and VLAN 200 without ports,
// both in subnet 12 (br12, its own address).
const char* kTag =
    "0x00932a00 uint 1\n"
    "0x00010004 ip 192.168.8.1\n0x00010005 ip 255.255.255.0\n"
    "0x8000f341 raw 020000000001\n0x8000f34d raw 02000000000c\n"
    "0x00932400 uint 1\n0x00932500 uint 1\n0x00932800 uint 0\n"
    "0x00932401 uint 100\n0x00932501 uint 2\n0x00932801 uint 12\n"
    "0x00934601 str \"10.1.0.1\"\n0x00934701 str \"255.255.0.0\"\n"
    "0x00932402 uint 200\n0x00932802 uint 12\n";

const char* kWatched[] = {"eth0", "eth0.1", "eth0.100", "eth0.200", "br0", "br12"};

std::map<std::string, long> rx_counts() {
  std::map<std::string, long> out;
  for (const char* link : kWatched)
    out[link] = std::atol(slurp(std::string("/sys/class/net/") + link + "/statistics/rx_packets").c_str());
  return out;
}

// What each watched link received since `before`.
std::map<std::string, long> received_since(const std::map<std::string, long>& before) {
  std::map<std::string, long> now = rx_counts();
  for (auto& [link, n] : now) n -= before.at(link);
  return now;
}

// The LAN peer behind a tagged port: the switch passes its frames to the CPU port with their tag, so
// the peer is an 802.1Q interface on eth0's far end (eth0-sw) sending broadcast frames.
void peer_sends(int vid, int frames) {
  const std::string peer = "peer." + std::to_string(vid);
  int st = -1;
  std::string said = sh("ip link add link eth0-sw name " + peer + " type vlan id " + std::to_string(vid) +
                            " && ip link set " + peer + " up && routerbox traffic " + peer + " " +
                            std::to_string(frames) + " 2>&1",
                        &st);
  ASSERT_EQ(st, 0) << said;
}

// Waits (up to 2 s) until eth0 has taken `frames` more than `before` says, then lets the kernel finish
// handing them on.
void settle(const std::map<std::string, long>& before, int frames) {
  for (int i = 0; i < 200 && received_since(before).at("eth0") < frames; ++i) ::usleep(10 * 1000);
  ::usleep(100 * 1000);
}

TEST(VlanDataPlane, TaggedFrameReachesItsVlanInterfaceAndItsGroupsBridge) {
  if (::access("/proc/net/vlan/config", F_OK) != 0)
    GTEST_SKIP() << "this kernel has no 802.1Q: the box's VLAN interfaces are stand-ins "
                    "(scripts/router-vm dataplane checks it on Debian's kernel)";
  ASSERT_TRUE(seed(kTag));
  run_vlan("-b 0");
  // The setup's interfaces are the kernel's 802.1Q ones, each on eth0 with its VID.
  for (const char* vid : {"1", "100", "200"}) {
    const std::string link = std::string("eth0.") + vid;
    EXPECT_THAT(slurp("/proc/net/vlan/" + link), HasSubstr(link + "  VID: " + vid)) << link;
  }
  ASSERT_TRUE(in_bridge("br12", "eth0.100"));
  ASSERT_TRUE(in_bridge("br12", "eth0.200"));
  ASSERT_TRUE(in_bridge("br0", "eth0.1"));

  struct Case {
    int vid;
    std::map<std::string, long> want;  // frames received per link
  } cases[] = {
      {100, {{"eth0", 5}, {"eth0.1", 0}, {"eth0.100", 5}, {"eth0.200", 0}, {"br0", 0}, {"br12", 5}}},
      {200, {{"eth0", 5}, {"eth0.1", 0}, {"eth0.100", 0}, {"eth0.200", 5}, {"br0", 0}, {"br12", 5}}},
      {1, {{"eth0", 5}, {"eth0.1", 5}, {"eth0.100", 0}, {"eth0.200", 0}, {"br0", 5}, {"br12", 0}}},
      // No interface has VID 300: the kernel takes the frames on eth0 and hands them to no VLAN.
      {300, {{"eth0", 5}, {"eth0.1", 0}, {"eth0.100", 0}, {"eth0.200", 0}, {"br0", 0}, {"br12", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("VID " + std::to_string(c.vid));
    const auto before = rx_counts();
    peer_sends(c.vid, 5);
    settle(before, 5);
    const auto got = received_since(before);
    EXPECT_EQ(got, c.want);
    std::string seen = "VID " + std::to_string(c.vid) + ", 5 frames from the LAN peer; received:";
    for (const char* link : kWatched) seen += " " + std::string(link) + " " + std::to_string(got.at(link));
    std::printf("%s\n", seen.c_str());
  }
  // The 802.1Q interface counts them as its own: the kernel's per-VLAN statistics.
  EXPECT_THAT(slurp("/proc/net/vlan/eth0.100"), ContainsRegex("total frames received +5\n"));
}

}  // namespace
