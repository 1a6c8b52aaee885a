// The configuration loader against a fresh store per case: the port table it builds and the keys it
// writes back. Expected values are worked out from the key table and the loader's rules by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <functional>
#include <string>
#include <vector>

#include "kvstore.h"
#include "vlan.h"

namespace {

struct Seed {
  unsigned key;
  char kind;  // 'u' uint, 'b' u8
  unsigned value;
};

class Loader : public ::testing::Test {
 protected:
  void TearDown() override { drop(); }
  void load(const std::vector<Seed>& seeds) {
    drop();
    char tmpl[] = "/tmp/vlan-loader-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ctx_ = vlan::vlan_ctx{};
    ctx_.store = open_csman(dir_.c_str(), 0);
    ASSERT_GE(ctx_.store, 0);
    ctx_.wan_map = vlan::map_pair{2, 0};
    for (const Seed& s : seeds) {
      int r = s.kind == 'b' ? write_csman_uc(ctx_.store, s.key, static_cast<unsigned char>(s.value))
                            : write_csman_uint(ctx_.store, s.key, s.value);
      ASSERT_EQ(r, 0) << std::hex << s.key;
    }
    vlan::vlan_load_config(ctx_);
  }
  unsigned uint_at(unsigned key) {
    unsigned v = 0xDEADBEEF;
    read_csman_uint(ctx_.store, key, &v);
    return v;
  }
  bool has(unsigned key) { return kvstore_kind_of(ctx_.store, key) != KVSTORE_KIND_NONE; }
  void drop() {
    if (ctx_.store >= 0) close_csman(ctx_.store);
    ctx_.store = -1;
    if (!dir_.empty()) {
      std::string cmd = "rm -rf '" + dir_ + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    dir_.clear();
  }
  std::string dir_;
  vlan::vlan_ctx ctx_;
};

TEST_F(Loader, DefaultLanVidOutsideItsRangeCountsAsOne) {
  struct Row {
    std::vector<Seed> seeds;
    int want;
  } rows[] = {
      {{}, 1},
      {{{0x934420, 'u', 0}}, 1},
      {{{0x934420, 'u', 4092}}, 1},
      {{{0x934420, 'u', 0xFFFFFFFF}}, 1},
      {{{0x934420, 'u', 4091}}, 4091},
      {{{0x934420, 'u', 100}, {0x934210, 'u', 7}}, 100},
  };
  for (const Row& row : rows) {
    load(row.seeds);
    SCOPED_TRACE(row.want);
    EXPECT_EQ(ctx_.lan_default_vid, row.want);
    EXPECT_EQ(uint_at(0x934210), static_cast<unsigned>(row.want));  // group 0 carries it
    // The LAN records that no group claims take it as their LAN VID.
    for (int i = ctx_.first_lan; i < ctx_.first_virtual; ++i) {
      EXPECT_EQ(ctx_.ports[i].lan_vid, row.want);
      EXPECT_EQ(uint_at(0x932011 + i), static_cast<unsigned>(row.want));
    }
  }
}

TEST_F(Loader, WanSelectorsMakeTheWanAndLanMaps) {
  struct Row {
    const char* what;
    std::vector<Seed> seeds;
    int wan_num, lan_num, virtual_num;
    std::vector<std::pair<int, int>> records;  // (role, port) per record
  } rows[] = {
      {"no selector", {}, 0, 2, 0, {{2, 1}, {2, 2}}},
      {"main WAN", {{0x10600, 'b', 99}}, 1, 1, 0, {{1, 2}, {2, 1}}},
      {"profile 5 on selector 15", {{0x1060f, 'b', 5}}, 1, 1, 0, {{1, 2}, {2, 1}}},
      {"profile 6 is not Ethernet", {{0x10600, 'b', 6}}, 0, 2, 0, {{2, 1}, {2, 2}}},
      {"several Ethernet WANs still one",
       {{0x10600, 'b', 99}, {0x10601, 'b', 1}, {0x10602, 'b', 3}},
       1,
       1,
       0,
       {{1, 2}, {2, 1}}},
      {"virtual WAN flags",
       {{0x10600, 'b', 99},
        {0x15020, 'u', 1},
        {0x10601, 'b', 9},
        {0x15029, 'u', 1},
        {0x10602, 'b', 12},
        {0x1502c, 'u', 0},
        {0x10603, 'b', 17},
        {0x15031, 'u', 1}},
       1,
       1,
       2,
       {{1, 2}, {2, 1}, {3, 0}, {3, 0}}},
      {"virtual WAN with only LAN ports",
       {{0x10600, 'b', 16}, {0x15030, 'u', 1}},
       0,
       2,
       1,
       {{2, 1}, {2, 2}, {3, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    load(row.seeds);
    EXPECT_EQ(ctx_.wan_num, row.wan_num);
    EXPECT_EQ(ctx_.lan_num, row.lan_num);
    EXPECT_EQ(ctx_.virtualwan_num, row.virtual_num);
    EXPECT_EQ(ctx_.port_count, static_cast<int>(row.records.size()));
    EXPECT_EQ(ctx_.first_lan, row.wan_num);
    EXPECT_EQ(ctx_.first_virtual, row.wan_num + row.lan_num);
    for (size_t i = 0; i < row.records.size(); ++i) {
      EXPECT_EQ(ctx_.ports[i].role, row.records[i].first) << i;
      EXPECT_EQ(ctx_.ports[i].port, row.records[i].second) << i;
    }
    unsigned char n = 0;
    ASSERT_EQ(read_csman_uc(ctx_.store, 0x8000f200, &n), 0);
    EXPECT_EQ(n, row.lan_num);
    ASSERT_EQ(read_csman_uc(ctx_.store, 0x8000f230, &n), 0);
    EXPECT_EQ(n, row.wan_num);
  }
}

TEST_F(Loader, EnabledGroupsClaimTheirMemberPorts) {
  // No WAN: record 0 is port 1, record 1 port 2.
  const std::vector<Seed> groups = {
      // group 1: port 1, plain
      {0x934291, 'u', 1},
      {0x934241, 'u', 0b01},
      {0x934211, 'u', 10},
      // group 2: port 2, doubly tagged, bridged to uplink stored 6 with inner VID 300
      {0x934292, 'u', 1},
      {0x934242, 'u', 0b10},
      {0x934212, 'u', 20},
      {0x934222, 'u', 1},
      {0x934232, 'u', 1},
      {0x934272, 'u', 6},
      {0x934282, 'u', 300},
      // group 4: port 1 as well, later, so it wins; its explicit bridge number is 7
      {0x934294, 'u', 1},
      {0x934244, 'u', 0b01},
      {0x934214, 'u', 40},
      {0x934404, 'u', 1},
      {0x934414, 'u', 7},
      // group 5 claims both ports but is not enabled
      {0x934245, 'u', 0b11},
      {0x934215, 'u', 50},
      // per-record keys the groups override
      {0x932011, 'u', 99},
      {0x932062, 'u', 33}};
  load(groups);
  const vlan::port_rec& r0 = ctx_.ports[0];
  const vlan::port_rec& r1 = ctx_.ports[1];
  EXPECT_EQ(r0.lan_vid, 40);
  EXPECT_EQ(r0.group, 7);
  EXPECT_EQ(r0.custom_br, 1);
  EXPECT_EQ(ctx_.custom_bridge_seen, 1);
  EXPECT_EQ(r1.lan_vid, 20);
  EXPECT_EQ(r1.group, 2);
  EXPECT_EQ(r1.double_tag, 1);
  EXPECT_EQ(r1.bridge_mode, 1);
  EXPECT_EQ(r1.uplink, 5);  // stored form minus one
  EXPECT_EQ(r1.vid, 300);
  // Written back per record.
  EXPECT_EQ(uint_at(0x932011), 40u);
  EXPECT_EQ(uint_at(0x932061), 7u);
  EXPECT_EQ(uint_at(0x932012), 20u);
  EXPECT_EQ(uint_at(0x932062), 2u);
  EXPECT_EQ(uint_at(0x9320c2), 1u);
  EXPECT_EQ(uint_at(0x932032), 1u);
  EXPECT_EQ(uint_at(0x932052), 6u);
  // Group bridge numbers and LAN VIDs of the records.
  // Record 0 took the explicit-bridge flag of group 4, its last match: group 1, which it also matched,
  // is then numbered by its own bridge-number key (unset, 0).
  EXPECT_EQ(ctx_.group_bridge[1], 0);
  EXPECT_EQ(ctx_.group_bridge[2], 2);
  EXPECT_EQ(ctx_.group_bridge[4], 7);
  EXPECT_EQ(ctx_.group_bridge[5], 0);
  EXPECT_EQ(ctx_.lan_vids[0], 40);
  EXPECT_EQ(ctx_.lan_vids[1], 20);
  // Active groups 1, 2 and 4: bits 2 and 1 of the pattern (group 4 has no bit there).
  EXPECT_EQ(uint_at(0x933042), 0b0110u);
  EXPECT_THAT(std::vector<int>(ctx_.taken.vid, ctx_.taken.vid + ctx_.taken.n),
              ::testing::ElementsAre(40, 20));
}

TEST_F(Loader, TagBasedModeLeavesGroupsOutOfThePortRecords) {
  load({{0x932a00, 'u', 1},
        {0x934291, 'u', 1},
        {0x934241, 'u', 0b11},
        {0x934211, 'u', 10},
        {0x932012, 'u', 12}});
  EXPECT_EQ(ctx_.ports[0].lan_vid, 1);  // its key held 0: the default
  EXPECT_EQ(ctx_.ports[1].lan_vid, 12);
  EXPECT_EQ(ctx_.lan_vids[0], 0);
  EXPECT_EQ(ctx_.lan_vids[1], 0);
  EXPECT_EQ(uint_at(0x933042), 0b0100u);  // the enabled groups still count
}

TEST_F(Loader, WanRecordGetsItsDefaultVidAndLosesAnyLanVid) {
  struct Row {
    const char* what;
    std::vector<Seed> seeds;
    int vid;
    bool vid_written;
  } rows[] = {
      {"no VID, single tag", {{0x10600, 'b', 99}, {0x934420, 'u', 10}}, 11, true},
      {"no VID, doubly tagged", {{0x10600, 'b', 99}, {0x9320c1, 'u', 1}}, 0, false},
      {"own VID", {{0x10600, 'b', 99}, {0x932001, 'u', 300}}, 300, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<Seed> seeds = row.seeds;
    seeds.push_back({0x932011, 'u', 5});
    seeds.push_back({0x932061, 'u', 3});
    load(seeds);
    EXPECT_EQ(ctx_.ports[0].vid, row.vid);
    EXPECT_EQ(has(0x932001), row.vid_written);
    if (row.vid_written) {
      EXPECT_EQ(uint_at(0x932001), static_cast<unsigned>(row.vid));
    }
    EXPECT_EQ(ctx_.ports[0].lan_vid, 0);
    EXPECT_EQ(ctx_.ports[0].group, 0);
    EXPECT_EQ(uint_at(0x932011), 0u);
    EXPECT_EQ(uint_at(0x932061), 0u);
  }
}

TEST_F(Loader, UplinkKeepsNinetyNineAndDropsOneOtherwise) {
  for (auto [stored, want] : {std::pair{99u, 99}, {1u, 0}, {6u, 5}, {13u, 12}, {0u, -1}}) {
    load({{0x932051, 'u', stored}});
    EXPECT_EQ(ctx_.ports[0].uplink, want) << stored;
  }
}

TEST(ActiveGroupPattern, BitReversalOfEightThenShiftedByFour) {
  // Worked by hand from R(x, 1) = x, R(x, n) = R(x mod 2^(n/2), n/2) << n/2 | R(x >> n/2, n/2).
  struct Row {
    std::uint32_t bitmap, pattern;
  } rows[] = {
      {0x0, 0x0}, {0x1, 0x8},  {0x2, 0x4},   {0x4, 0x2},   {0x8, 0x1},   {0x9, 0x9},
      {0xF, 0xF}, {0xF0, 0x0}, {0x400, 0x0}, {0x800, 0x1}, {0x801, 0x9}, {0xFFF, 0xF},
  };
  for (const Row& r : rows)
    EXPECT_EQ(vlan::active_group_pattern(r.bitmap), r.pattern) << std::hex << r.bitmap;
}

}  // namespace
