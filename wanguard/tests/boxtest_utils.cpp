// The WAN, LAN and VLAN lookups against a real store: which key each reads and what text it gives.
#include <unistd.h>

#include "guard_fixture.h"
#include "rules.h"
#include "utils.h"

namespace {

using namespace wgtest;
using namespace wanguard;

// Derives from the plain gtest base, not GuardTest, so these tests neither run wanguard nor need
// the baseline packet filter. Each test gets its own Store object and passes that store's handle
// to the lookups, so what it seeds is read back through the same connection.
class GuardLookups : public ::testing::Test {
 protected:
  Store st;
  int h() const { return st.handle(); }
};

TEST_F(GuardLookups, LanSubnetFallsBackToAClassCNetmask) {
  struct Case {
    const char* addr;
    const char* mask;  // nullptr: not set
    const char* expected;
  };
  const Case cases[] = {
      {"192.168.1.1", "0.0.0.0", "192.168.1.1/255.255.255.0"},
      {"10.0.0.1", "255.0.0.0", "10.0.0.1/255.0.0.0"},
      {"172.16.5.4", nullptr, "172.16.5.4/255.255.255.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    st.ip(0x10004, c.addr);
    if (c.mask != nullptr) {
      st.ip(0x10005, c.mask);
    } else {
      st.clear(0x10005);
    }
    EXPECT_EQ(lan_subnet(h()), c.expected);
  }
}

// The arguments are default mask, address, own mask. The own mask wins when set, then the default.
TEST_F(GuardLookups, SubnetTextTakesTheDefaultMaskThenTheLanFallback) {
  EXPECT_EQ(subnet_text("255.255.0.0", "10.1.1.1", "255.255.255.192"), "10.1.1.1/255.255.255.192");
  EXPECT_EQ(subnet_text("255.255.0.0", "10.1.1.1", "0.0.0.0"), "10.1.1.1/255.255.0.0");
  // No netmask anywhere: never ADDRESS/0.0.0.0, which would match every destination.
  EXPECT_EQ(subnet_text("0.0.0.0", "10.1.1.1", "0.0.0.0"), "10.1.1.1/255.255.255.0");
  EXPECT_EQ(subnet_text("", "10.1.1.1", ""), "10.1.1.1/255.255.255.0");
}

// The VLAN index shows in the last hex digit of its keys: VLAN 3 reads 0x9300C3, 0x9300D3 and
// 0x930123. VLAN 2 has nothing stored and must give empty text, not its neighbour's values.
TEST_F(GuardLookups, VlanLookupsReadTheirOwnKeys) {
  st.s(0x9300C3, "br3");
  st.ip(0x9300D3, "192.168.40.1");
  st.ip(0x930123, "255.255.255.128");
  st.ip(0x10005, "255.255.0.0");
  EXPECT_EQ(vlan_ifname(h(), 3), "br3");
  EXPECT_EQ(vlan_ip(h(), 3), "192.168.40.1");
  EXPECT_EQ(vlan_mask(h(), 3), "255.255.255.128");
  EXPECT_EQ(default_mask(h()), "255.255.0.0");
  EXPECT_EQ(vlan_ifname(h(), 2), "");
  EXPECT_EQ(vlan_ip(h(), 2), "");
}

// Slot kinds run one ahead of WAN numbers: kind 1 is WAN 0 (0x80010190) and kind 16 is WAN 15
// (0x8001019F). Kind 99 is the main WAN, which has a key of its own.
TEST_F(GuardLookups, WanZeroAndSlotKindOneNameTheSameKey) {
  st.s(0x80010190, "eth1");
  st.s(0x8001019F, "eth16");
  st.s(0x8001000B, "usbnet0");
  EXPECT_EQ(wan_ifname(h(), 0), "eth1");
  EXPECT_EQ(wan_ifname(h(), 15), "eth16");
  EXPECT_EQ(wan_ifname(h(), kMainWan), "usbnet0");
  std::string name;
  EXPECT_TRUE(slot_ifname(h(), 1, name));
  EXPECT_EQ(name, "eth1");
  EXPECT_TRUE(slot_ifname(h(), 16, name));
  EXPECT_EQ(name, "eth16");
  EXPECT_TRUE(slot_ifname(h(), 99, name));
  EXPECT_EQ(name, "usbnet0");
  // These sit just outside the accepted kinds 1 to 16 and 99. On the first pass name still holds
  // "usbnet0", so the empty result shows that a refused kind clears the output.
  for (int kind : {0, 17, 98, -1}) {
    EXPECT_FALSE(slot_ifname(h(), kind, name)) << kind;
    EXPECT_EQ(name, "");
  }
}

// wan_enabled answers with the WAN's own number, or -1 when its flag is unset, so a caller must
// compare with -1 rather than test for true.
TEST_F(GuardLookups, WanAddressEnableAndType) {
  st.ip(0x80010002, "10.64.1.2");
  st.ip(0x80010117, "10.0.7.2");
  st.i(0x10083, 1);
  // Any nonzero flag will do here: 3 is stored, yet the result is 7, the WAN number.
  st.i(0x10107, 3);
  st.i(0x10003, 64);
  st.i(0x10127, 128);
  EXPECT_EQ(wan_ip(h(), kMainWan), "10.64.1.2");
  EXPECT_EQ(wan_ip(h(), 7), "10.0.7.2");
  EXPECT_EQ(wan_ip(h(), 6), "");
  EXPECT_EQ(wan_enabled(h(), kMainWan), kMainWan);
  EXPECT_EQ(wan_enabled(h(), 7), 7);
  EXPECT_EQ(wan_enabled(h(), 6), -1);
  EXPECT_EQ(wan_type(h(), kMainWan), 64);
  EXPECT_EQ(wan_type(h(), 7), 128);
}

// wan_is_exempt: each row sets its keys in an otherwise empty store (they are cleared after the row).
TEST_F(GuardLookups, WanIsExemptByConnectionType) {
  struct Case {
    const char* what;
    int w;
    // Enable flags are 0x10100 plus the WAN number and types 0x10120 plus it; the main WAN uses
    // 0x10083 and 0x10003. A row that leaves the type out tests type 0.
    std::vector<std::pair<unsigned, int>> keys;
    int expected;
  };
  // A disabled WAN gives -1 even when an exemption is stored. For an enabled one, 0x10238
  // overrides the type and gives 1, even when it holds 5. Otherwise the type picks the key and its
  // stored value comes back unchanged, or 0 if unset. Rows that seed two candidate keys use
  // different values to show which was read: type 16 gives 4 for WAN 13 but 9 for WAN 4.
  const Case cases[] = {
      {"disabled WAN", 5, {{0x10125, 65}, {0x40010, 1}}, -1},
      {"type 65 reads 0x40010 for WAN 5", 5, {{0x10105, 1}, {0x10125, 65}, {0x40010, 7}}, 7},
      {"type 65 reads 0x40010 for the main WAN", 99, {{0x10083, 1}, {0x10003, 65}, {0x40010, 7}}, 7},
      {"all WANs exempt", 3, {{0x10103, 1}, {0x10123, 200}, {0x10238, 1}}, 1},
      {"all WANs exempt, main WAN", 99, {{0x10083, 1}, {0x10238, 5}}, 1},
      {"all WANs exempt, but disabled", 3, {{0x10238, 1}}, -1},
      {"type 0, main WAN", 99, {{0x10083, 1}, {0x3500F, 1}}, 1},
      {"type 0, WAN 2", 2, {{0x10102, 1}, {0x351C2, 1}}, 1},
      {"type 0, WAN 2, other WAN's key", 2, {{0x10102, 1}, {0x351C3, 1}}, 0},
      {"type 16, WAN 13", 13, {{0x1010D, 1}, {0x1012D, 16}, {0x1E2170, 4}, {0x1E2171, 9}}, 4},
      {"type 16, WAN 4", 4, {{0x10104, 1}, {0x10124, 16}, {0x1E2170, 4}, {0x1E2171, 9}}, 9},
      {"type 16, main WAN", 99, {{0x10083, 1}, {0x10003, 16}, {0x1E0017, 6}}, 6},
      {"type 19", 6, {{0x10106, 1}, {0x10126, 19}, {0x3650D6, 2}}, 2},
      {"type 19, main WAN", 99, {{0x10083, 1}, {0x10003, 19}, {0x36500F, 2}}, 2},
      {"type 32, variant 2", 4, {{0x10104, 1}, {0x10124, 32}, {0x80004224, 2}}, 1},
      {"type 32, variant 3",
       4,
       {{0x10104, 1}, {0x10124, 32}, {0x80004224, 3}, {0x11002F, 8}, {0x110013, 1}},
       8},
      {"type 32, other variant", 4, {{0x10104, 1}, {0x10124, 32}, {0x11002F, 8}, {0x110013, 3}}, 3},
      {"type 32, main WAN", 99, {{0x10083, 1}, {0x10003, 32}, {0x11000F, 5}}, 5},
      {"type 64", 1, {{0x10101, 1}, {0x10121, 64}, {0x40011, 1}}, 1},
      {"type 64, main WAN", 99, {{0x10083, 1}, {0x10003, 64}, {0x4000F, 3}}, 3},
      {"type 80", 15, {{0x1010F, 1}, {0x1012F, 80}, {0x37001F, 2}}, 2},
      {"type 80, main WAN", 99, {{0x10083, 1}, {0x10003, 80}, {0x37000F, 2}}, 2},
      {"type 96", 0, {{0x10100, 1}, {0x10120, 96}, {0x50020, 1}}, 1},
      {"type 96, main WAN", 99, {{0x10083, 1}, {0x10003, 96}, {0x50002, 4}}, 4},
      {"type 128", 9, {{0x10109, 1}, {0x10129, 128}, {0x60039, 1}}, 1},
      {"type 128, main WAN", 99, {{0x10083, 1}, {0x10003, 128}, {0x60003, 2}}, 2},
      {"unknown type", 9, {{0x10109, 1}, {0x10129, 7}, {0x60039, 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [key, value] : c.keys) st.i(key, value);
    EXPECT_EQ(wan_is_exempt(h(), c.w), c.expected);
    // A leftover 0x10238 would turn later expectations into 1, such as the type 0 row that expects
    // 0.
    for (const auto& kv : c.keys) st.clear(kv.first);
  }
}

// The link itself counts, even when its target is missing; a check that followed links would give
// 0 for the dangling one.
TEST_F(GuardLookups, FileExistsIsAnExistenceTest) {
  ASSERT_EQ(sh("mkdir -p /tmp/fe/dir && : > /tmp/fe/file && ln -sf /tmp/fe/none /tmp/fe/dangling"), 0);
  EXPECT_EQ(file_exists("/tmp/fe/file"), 1);
  EXPECT_EQ(file_exists("/tmp/fe/dir"), 1);
  EXPECT_EQ(file_exists("/tmp/fe/dangling"), 1);
  EXPECT_EQ(file_exists("/tmp/fe/none"), 0);
}

TEST_F(GuardLookups, OverlongInterfaceNamesAreReadWholeSoTheCheckRefusesThem) {
  st.s(0x80010190, "abcdefghijklmnopq");  // 17 characters: never cut down to a valid 15
  // The read stops at 16 characters, one more than Linux allows in an interface name, which is
  // enough for check_ifname to refuse it. Cut to 15, it would pass as the name of a different
  // interface.
  EXPECT_EQ(wan_ifname(h(), 0).size(), 16u);
  EXPECT_FALSE(check_ifname("test", "WAN 0 interface name", wan_ifname(h(), 0)));
}

}  // namespace
