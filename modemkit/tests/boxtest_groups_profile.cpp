// The APN profile slots of the connection-profile reads: the active profile comes from
// /tmp/apn_profile_idx_0 (each test runs in a fresh router box, so that /tmp is its own), its texts
// and values sit at stride 16 in the store and at their array slots in the record.
#include <fstream>

#define GROUPTEST_BOXED 1
#include "test_groups_util.h"

namespace grouptest {
namespace {

class ApnProfile : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (!have_private_tmp_) GTEST_SKIP() << "needs a private /tmp (mount namespace)";
  }
  static void index_file(const char* text) {
    if (text == nullptr) {
      std::remove("/tmp/apn_profile_idx_0");
      return;
    }
    std::ofstream("/tmp/apn_profile_idx_0") << text;
  }
  // The keys of profiles 0-15 seeded with a value naming the key. (Beyond 15 the tables run into
  // each other: SIM A's keys of profiles 16-31 are SIM B's keys of profiles 0-15, and SIM B's
  // password keys of profiles 16-31 are SIM A's value keys, so only 0-15 have keys of their own.)
  void seed_profiles() {
    for (int p = 0; p < 16; ++p) {
      for (const Row& r : apn_rows(p, true)) {
        if (r.kind == 't')
          ASSERT_EQ(write_csman_str(h_, r.key, hex(r.key).c_str()), 0);
        else
          ASSERT_EQ(write_csman_int(h_, r.key, static_cast<int>(r.key & 0xFFFFF)), 0);
      }
    }
  }
  std::string text_at(uint32_t off) { return reinterpret_cast<const char*>(bytes() + off); }
  int32_t int_at(uint32_t off) {
    int32_t v;
    std::memcpy(&v, bytes() + off, 4);
    return v;
  }
};

// With the index file holding 2, the SIM A APN name comes from key 0x001E6220 into offset 19516.
TEST_F(ApnProfile, IndexTwoReadsTheThirdSlot) {
  index_file("2\n");
  ASSERT_EQ(write_csman_str(h_, 0x001E6220, "internet.two"), 0);
  ASSERT_EQ(read_group(10), 0);
  EXPECT_EQ(text_at(19516), "internet.two");
}

// 31 is the last slot of the record's tables and still a profile of its own there.
TEST_F(ApnProfile, IndexThirtyOneReadsTheLastSlot) {
  index_file("31");
  ASSERT_EQ(write_csman_str(h_, 0x001E6200 + 16 * 31, "last"), 0);
  ASSERT_EQ(write_csman_int(h_, 0x001E7900 + 16 * 31, 31), 0);
  ASSERT_EQ(read_group(10), 0);
  EXPECT_EQ(text_at(19452 + 32 * 31), "last");
  EXPECT_EQ(int_at(26172 + 4 * 31), 31);
}

TEST_F(ApnProfile, IndexFileSelectsTheProfile) {
  struct Case {
    const char* file;  // nullptr: no file
    int profile;
  } cases[] = {
      {nullptr, 0},
      {"0", 0},
      {"2\n", 2},
      {"15", 15},
      {"-1", 0},
      {"255", 0},
      {" 7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      // Indexes the 32 slots cannot hold fall back to profile 0 instead of landing outside them.
      {"32", 0},
      {"254", 0},
      {"-2", 0},
      {"999", 0},
  };
  seed_profiles();
  for (const Case& c : cases) {
    for (int group : {9, 10}) {
      index_file(c.file);
      std::memset(bytes(), 0, sizeof *rec_);
      ASSERT_EQ(read_group(group), 0);
      const int p = c.profile;
      const std::string what = std::string("file ") + (c.file ? "\"" + std::string(c.file) + "\"" : "none") +
                               ", group " + std::to_string(group);
      // Texts move with the profile in both groups.
      EXPECT_EQ(text_at(19452 + 32 * p), hex(0x001E6200 + 16 * p)) << what;
      EXPECT_EQ(text_at(21500 + 32 * p), hex(0x001E6800 + 16 * p)) << what;
      EXPECT_EQ(text_at(20476 + 32 * p), hex(0x001E6600 + 16 * p)) << what;
      EXPECT_EQ(text_at(22972 + 32 * p), hex(0x001E6300 + 16 * p)) << what;
      EXPECT_EQ(text_at(25020 + 32 * p), hex(0x001E6900 + 16 * p)) << what;
      EXPECT_EQ(text_at(23996 + 32 * p), hex(0x001E6700 + 16 * p)) << what;
      // The values come from the profile's own key in group 10 and from profile 0's key in group 9.
      const uint32_t k = group == 10 ? 16u * p : 0u;
      EXPECT_EQ(int_at(22524 + 4 * p), int((0x001E6A00 + k) & 0xFFFFF)) << what;
      EXPECT_EQ(int_at(22652 + 4 * p), int((0x001E7800 + k) & 0xFFFFF)) << what;
      EXPECT_EQ(int_at(26044 + 4 * p), int((0x001E6B00 + k) & 0xFFFFF)) << what;
      EXPECT_EQ(int_at(26172 + 4 * p), int((0x001E7900 + k) & 0xFFFFF)) << what;
      // No other profile slot is touched.
      for (int q = 0; q < 32; ++q) {
        if (q == p) continue;
        EXPECT_EQ(bytes()[19452 + 32 * q], 0) << what << ": slot " << q;
        EXPECT_EQ(int_at(22524 + 4 * q), 0) << what << ": slot " << q;
        EXPECT_EQ(int_at(26172 + 4 * q), 0) << what << ": slot " << q;
      }
    }
  }
}

}  // namespace
}  // namespace grouptest
