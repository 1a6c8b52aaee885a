// Switch control against the simulated MT7531 (registers and the access log it keeps) and against a
// back end whose every read fails (the fall-back values). Expected accesses are worked out from the
// register layout: PHY indirect access 0x701C = start | reg << 25 | addr << 20 | write | clause 22 | data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "switch_access.h"
#include "vlan.h"

using ::testing::ElementsAreArray;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class SimSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlan-switch-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    ctx_.sw.reset();
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void open() {
    std::string why;
    ctx_.sw = vlan::open_switch_sim(dir_, &why);
    ASSERT_TRUE(ctx_.sw) << why;
  }
  // The access log since the last call.
  std::vector<std::string> accesses() {
    std::vector<std::string> all = lines_of(slurp(dir_ + "/access.log"));
    std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  std::string state() {
    ctx_.sw.reset();  // the chip's state is written when the access ends
    std::string s = slurp(dir_ + "/state");
    open();
    return s;
  }
  std::string dir_;
  size_t seen_ = 0;
  vlan::vlan_ctx ctx_;
};

// The accesses of one PHY power write to PHY address a with the given register 0 value, after the first
// (which also turns the PHY access trap on).
std::vector<std::string> phy_write_log(unsigned a, unsigned value, bool first) {
  char w[64], r[64];
  const unsigned cmd = 0x80050000u | (a << 20) | value;
  std::snprintf(w, sizeof w, "mw 0x1f 0x701c 0x%08x", cmd);
  std::snprintf(r, sizeof r, "mr 0x1f 0x701c 0x%08x", cmd & ~0x80000000u);
  std::vector<std::string> out;
  if (first) {
    out = {"mr 0x1f 0x7804 0x00000000", "mw 0x1f 0x7804 0x00000020"};
  } else {
    out = {"mr 0x1f 0x7804 0x00000020"};
  }
  out.push_back(w);
  out.push_back(r);
  return out;
}

TEST_F(SimSwitch, PortPowerReachesThePhysOfTheChosenPorts) {
  struct Row {
    const char* what;
    int choice;
    bool up;
    std::vector<std::pair<int, int>> records;  // (role, logical port)
    std::vector<unsigned> phys;                // PHY addresses written, in order
  } rows[] = {
      {"all ports, empty table", vlan::kChoiceAll, true, {}, {3, 4}},
      {"all ports down", vlan::kChoiceAll, false, {{1, 2}, {2, 1}}, {3, 4}},
      {"WAN port", vlan::kChoiceWan, false, {{1, 2}, {2, 1}}, {4}},
      {"LAN port", vlan::kChoiceLan, true, {{1, 2}, {2, 1}}, {3}},
      {"two LAN ports", vlan::kChoiceLan, false, {{2, 1}, {2, 2}}, {3, 4}},
      {"LAN choice without LAN records", vlan::kChoiceLan, false, {{1, 2}, {3, 0}}, {}},
      {"unknown choice", 7, true, {{1, 2}, {2, 1}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    seen_ = 0;
    ctx_ = vlan::vlan_ctx{};
    open();
    for (size_t i = 0; i < row.records.size(); ++i) {
      ctx_.ports[i].role = row.records[i].first;
      ctx_.ports[i].port = row.records[i].second;
    }
    if (row.up)
      vlan::ports_enable(ctx_, row.choice);
    else
      vlan::ports_disable(ctx_, row.choice);
    std::vector<std::string> want;
    for (size_t i = 0; i < row.phys.size(); ++i) {
      auto part = phy_write_log(row.phys[i], row.up ? 0x3100 : 0x2900, i == 0);
      want.insert(want.end(), part.begin(), part.end());
    }
    EXPECT_THAT(accesses(), ElementsAreArray(want));
    std::string st = state();
    for (unsigned a : row.phys)
      EXPECT_NE(st.find("phy " + std::to_string(a) + " 0 " + (row.up ? "0x3100" : "0x2900")),
                std::string::npos)
          << st;
  }
}

TEST_F(SimSwitch, PortAttributesFollowTheRecordIndexAndTheMode) {
  struct Row {
    const char* what;
    bool tag_based;
    int roles[3];
    std::vector<std::string> attrs;
  } rows[] = {
      {"port-based WAN+LAN", false, {1, 2, 0}, {"w 0x2310 0x810000c0", "w 0x2410 0x810000c0"}},
      {"port-based two LANs and a virtual WAN",
       false,
       {2, 2, 3},
       {"w 0x2310 0x810000c0", "w 0x2410 0x810000c0"}},
      // Tag-based: the WAN keeps the transparent attribute, a LAN port becomes a user port.
      {"tag-based WAN+LAN", true, {1, 2, 0}, {"w 0x2310 0x810000c0", "w 0x2410 0x81000000"}},
      {"tag-based two LANs", true, {2, 2, 0}, {"w 0x2310 0x81000000", "w 0x2410 0x81000000"}},
      {"nothing but a virtual WAN", false, {3, 0, 0}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ctx_ = vlan::vlan_ctx{};
    open();
    accesses();
    for (int i = 0; i < 3; ++i) ctx_.ports[i].role = row.roles[i];
    if (row.tag_based)
      vlan::switch_init_tag_vlan(ctx_, vlan::kPortTable, 3);
    else
      vlan::switch_init_port_vlan(ctx_, vlan::kPortTable, 3);
    std::vector<std::string> want;
    for (int v = 1; v <= 16; ++v) {
      char ctl[40], rd[40];
      std::snprintf(ctl, sizeof ctl, "w 0x0090 0x%08x", 0x80001000u + v);
      std::snprintf(rd, sizeof rd, "r 0x0090 0x%08x", 0x1000u + v);  // busy bit already clear
      want.insert(want.end(), {"w 0x0094 0x40000001", ctl, rd});
    }
    want.insert(want.end(), row.attrs.begin(), row.attrs.end());
    EXPECT_THAT(accesses(), ElementsAreArray(want));
  }
}

TEST_F(SimSwitch, CpuPortAndUserPortControl) {
  open();
  vlan::switch_init_cpu_port(ctx_);
  EXPECT_THAT(accesses(), ElementsAreArray({"w 0x2610 0x81000000", "w 0x2604 0x20ff0003",
                                            "w 0x2304 0x00ff0003", "w 0x2404 0x00ff0003"}));
}

TEST_F(SimSwitch, SlotsFillEvenThenOddHalvesAndAreReusedPerVlanId) {
  // Bits 24-31 of a slot register are cleared, the other slot's twelve bits kept.
  ASSERT_TRUE(std::ofstream(dir_ + "/state") << "reg 0x0100 0xff123456\nreg 0x2414 0xabcd0000\n");
  open();
  vlan::switch_add_port_vlan(ctx_, 4, 2);
  EXPECT_THAT(accesses(), ElementsAreArray({
                              "r 0x2414 0xabcd0000",
                              "w 0x2414 0xabcd0002",  // PVID 2, upper half kept
                              "r 0x0100 0xff123456",
                              "w 0x0100 0x00123002",  // slot 0: bits 0-11
                              "w 0x0090 0x80001002",
                              "r 0x0094 0x00000000",
                              "w 0x0094 0x40500001",  // port 4 and the CPU port 6, valid, IVL
                              "w 0x0090 0x80001002",
                          }));
  EXPECT_EQ(ctx_.next_slot, 1);
  vlan::switch_add_port_vlan(ctx_, 3, 7);
  std::vector<std::string> log = accesses();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[2], "r 0x0100 0x00123002");
  EXPECT_EQ(log[3], "w 0x0100 0x00007002");  // slot 1: bits 12-23
  vlan::lan_slot three{};
  three.pairs[0][0] = 1;
  three.pairs[0][1] = 3;
  three.pairs[1][0] = 2;
  three.pairs[1][1] = 4;
  vlan::switch_set_lan_vlan(ctx_, three, 9);
  EXPECT_THAT(accesses(), ElementsAreArray({
                              "r 0x2314 0x00000007",
                              "w 0x2314 0x00000009",
                              "r 0x2414 0xabcd0002",
                              "w 0x2414 0xabcd0009",
                              "r 0x0104 0x00000000",
                              "w 0x0104 0x00000009",  // slot 2: next register, even half
                              "w 0x0090 0x80001009",
                              "r 0x0094 0x40480001",
                              "w 0x0094 0x40580001",  // ports 3 and 4 and the CPU port
                              "w 0x0090 0x80001009",
                          }));
  EXPECT_EQ(ctx_.next_slot, 3);
  // VLAN 7 again: its slot (1) is reused and no new slot is taken.
  vlan::switch_add_port_vlan(ctx_, 3, 7);
  log = accesses();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[2], "r 0x0100 0x00007002");
  EXPECT_EQ(log[3], "w 0x0100 0x00007002");
  EXPECT_EQ(ctx_.next_slot, 3);
  // The VLAN table holds the entries the data register carried when each write command ran.
  std::string st = state();
  EXPECT_NE(st.find("vlan 2 0x40500001"), std::string::npos) << st;
  EXPECT_NE(st.find("vlan 9 0x40580001"), std::string::npos) << st;
}

TEST_F(SimSwitch, EmptyLanListStillWritesSlotAndAMemberlessEntry) {
  open();
  vlan::lan_slot none{};
  vlan::switch_set_lan_vlan(ctx_, none, 10);
  EXPECT_THAT(accesses(),
              ElementsAreArray({"r 0x0100 0x00000000", "w 0x0100 0x0000000a", "w 0x0090 0x8000100a",
                                "r 0x0094 0x00000000", "w 0x0094 0x00000000", "w 0x0090 0x8000100a"}));
}

TEST_F(SimSwitch, RegistersAndPhysKeepTheirContentsBetweenRuns) {
  open();
  ASSERT_TRUE(ctx_.sw->reg_write(0x2014, 0x12345678));
  vlan::phy_write(ctx_, 2, 0, 0x2900);
  ctx_.sw.reset();
  open();
  std::uint32_t v = 0;
  ASSERT_TRUE(ctx_.sw->reg_read(0x2014, &v));
  EXPECT_EQ(v, 0x12345678u);
  // A read over the indirect access returns the PHY register's data and clears the busy bit.
  ASSERT_TRUE(
      ctx_.sw->mii_write(0x1f, 0x701c, 0x80000000u | (0u << 25) | (3u << 20) | (2u << 18) | (1u << 16)));
  ASSERT_TRUE(ctx_.sw->mii_read(0x1f, 0x701c, &v));
  EXPECT_EQ(v, 0x00392900u);  // addr 3 << 20 | read << 18 | clause 22 << 16 | data
}

// Every read fails: the fall-back values of the register sequences.
class DeadSwitch final : public vlan::SwitchAccess {
 public:
  std::vector<std::string> log;
  bool reg_read(std::uint32_t reg, std::uint32_t*) override {
    log.push_back("r " + hex(reg) + " failed");
    return false;
  }
  bool reg_write(std::uint32_t reg, std::uint32_t value) override {
    log.push_back("w " + hex(reg) + " " + hex(value));
    return true;
  }
  bool mii_read(std::uint32_t, std::uint32_t reg, std::uint32_t*) override {
    log.push_back("mr " + hex(reg) + " failed");
    return false;
  }
  bool mii_write(std::uint32_t, std::uint32_t reg, std::uint32_t value) override {
    log.push_back("mw " + hex(reg) + " " + hex(value));
    return true;
  }
  static std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
  }
};

TEST(DeadSwitchTest, FailedReadsGiveTheFallBackValues) {
  vlan::vlan_ctx ctx;
  auto dead = std::make_unique<DeadSwitch>();
  DeadSwitch* d = dead.get();
  ctx.sw = std::move(dead);
  vlan::switch_add_port_vlan(ctx, 3, 5);
  EXPECT_THAT(d->log, ElementsAreArray({"r 2314 failed", "w 2314 ffff0005", "r 100 failed", "w 100 fff005",
                                        "w 90 80001005", "r 94 failed", "w 94 ff48ffff", "w 90 80001005"}));
  d->log.clear();
  // The PHY trap is left alone when it cannot be read; the poll gives up after eleven reads.
  vlan::phy_write(ctx, 3, 0, 0x3100);
  std::vector<std::string> want = {"mr 7804 failed", "mw 701c 80453100"};
  for (int i = 0; i < 11; ++i) want.push_back("mr 701c failed");
  EXPECT_THAT(d->log, ElementsAreArray(want));
}

}  // namespace
