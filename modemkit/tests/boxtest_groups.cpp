// Store groups: every read and write list moves the right keys to the right record offsets with the
// right kinds. The expected rows come from data/groups_lists.txt and the shapes in
// test_groups_util.h; a store seeded with a distinct value per key (or a record with a distinct
// value per field) shows where each value went.
#include <dlfcn.h>

#include <fstream>
#include <mutex>
#include <thread>

#define GROUPTEST_BOXED 1
#include "test_groups_util.h"

// The library's store writes resolve to the program first: these count every integer and text write
// per key while counting is on and pass each one on to the store unchanged.
namespace {
std::mutex g_write_mutex;
bool g_counting = false;
std::map<uint32_t, int> g_write_count;

void note_write(unsigned int key) {
  std::lock_guard<std::mutex> lock(g_write_mutex);
  if (g_counting) ++g_write_count[key];
}

template <typename Fn>
Fn next_symbol(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int write_csman_uint(int handle, unsigned int key, unsigned int value) {
  static const auto real = next_symbol<int (*)(int, unsigned int, unsigned int)>("write_csman_uint");
  note_write(key);
  return real(handle, key, value);
}

extern "C" int write_csman_int(int handle, unsigned int key, int value) {
  static const auto real = next_symbol<int (*)(int, unsigned int, int)>("write_csman_int");
  note_write(key);
  return real(handle, key, value);
}

extern "C" int write_csman_str(int handle, unsigned int key, const char* text) {
  static const auto real = next_symbol<int (*)(int, unsigned int, const char*)>("write_csman_str");
  note_write(key);
  return real(handle, key, text);
}

namespace grouptest {
namespace {

// The same bit pattern for signed and unsigned rows, so a key read both ways in one group agrees.
uint32_t seed_int(uint32_t key) { return key ^ 0x5A5A5A5Au; }
std::string seed_text(uint32_t key) { return "v" + hex(key); }  // 11 characters: fits every field

class ReadList : public StoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReadList, SeededKeysLandAtTheirOffsets) {
  const int group = GetParam();
  constexpr int kProfile = 3;  // not 0, so fixed and indexed profile keys differ
  int profile = 0;
  if (group == 9 || group == 10) {
    if (have_private_tmp_) {
      std::ofstream("/tmp/apn_profile_idx_0") << kProfile << "\n";
      profile = kProfile;
    } else if (access("/tmp/apn_profile_idx_0", F_OK) == 0) {
      GTEST_SKIP() << "no private /tmp and the host has an APN profile index file";
    }
  }
  const std::vector<Row> rows = expected(true, group, profile);
  ASSERT_FALSE(rows.empty());

  std::map<uint32_t, char> seeded;
  for (const Row& r : rows) {
    const auto [it, fresh] = seeded.emplace(r.key, r.kind);
    if (!fresh) {
      // One key feeding two fields must be read the same way (text or integer) both times.
      ASSERT_EQ(it->second == 't', r.kind == 't') << hex(r.key);
      continue;
    }
    switch (r.kind) {
      case 'u':
        ASSERT_EQ(write_csman_uint(h_, r.key, seed_int(r.key)), 0);
        break;
      case 'i':
        ASSERT_EQ(write_csman_int(h_, r.key, static_cast<int>(seed_int(r.key))), 0);
        break;
      case 'h':
        ASSERT_EQ(write_csman_us(h_, r.key, static_cast<unsigned short>(r.key & 0xFFFF)), 0);
        break;
      default:
        ASSERT_EQ(write_csman_str(h_, r.key, seed_text(r.key).c_str()), 0);
        break;
    }
  }

  std::vector<unsigned char> want(sizeof(cellular_info_t), 0);
  for (const Row& r : rows) {
    ASSERT_LE(r.offset + r.size, want.size()) << hex(r.key);
    if (r.kind == 'u' || r.kind == 'i') {
      const uint32_t v = seed_int(r.key);
      std::memcpy(&want[r.offset], &v, 4);
    } else if (r.kind == 'h') {
      const uint16_t v = static_cast<uint16_t>(r.key & 0xFFFF);
      std::memcpy(&want[r.offset], &v, 2);
    } else {
      std::memset(&want[r.offset], 0, r.size);
      const std::string t = seed_text(r.key);
      std::memcpy(&want[r.offset], t.data(), t.size());
    }
  }

  ASSERT_EQ(read_group(group), 0);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (bytes()[i] != want[i]) {
      std::string owner = "no field of this group";
      for (const Row& r : rows)
        if (i >= r.offset && i < r.offset + r.size) owner = "the field of " + hex(r.key);
      FAIL() << "group " << group << ": record byte " << i << " (" << owner << ") is " << int(bytes()[i])
             << ", expected " << int(want[i]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, ReadList,
                         ::testing::Values(1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 20, 21, 22, 23,
                                           24, 25),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "group" + std::to_string(p.param);
                         });

class WriteList : public StoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(WriteList, FieldsArePublishedUnderTheirKeysWithTheirKinds) {
  const int group = GetParam();
  const std::vector<Row> rows = expected(false, group);
  ASSERT_FALSE(rows.empty());

  // A distinct, non-zero value per field; texts are short enough for every field.
  auto int_of = [](uint32_t offset) { return 0x01000000u + offset * 16u + 1u; };
  auto text_of = [](uint32_t offset) { return "w" + std::to_string(offset); };
  for (const Row& r : rows) {
    if (r.kind == 't')
      put_text(r.offset, text_of(r.offset));
    else
      put_u32(r.offset, int_of(r.offset));
  }

  struct Want {
    char kind;
    uint32_t offset;
  };
  std::map<uint32_t, Want> want;  // the last write of a key is what stays
  for (const Row& r : rows) want[r.key] = {r.kind, r.offset};

  ASSERT_EQ(write_group(group), 0);
  for (const auto& [key, w] : want) {
    switch (w.kind) {
      case 'u':
        EXPECT_EQ(kind_of(key), KVSTORE_KIND_UINT) << hex(key);
        EXPECT_EQ(uint(key), int_of(w.offset)) << hex(key);
        break;
      case 'i':
        EXPECT_EQ(kind_of(key), KVSTORE_KIND_INT) << hex(key);
        EXPECT_EQ(sint(key), static_cast<int32_t>(int_of(w.offset))) << hex(key);
        break;
      default:
        EXPECT_EQ(kind_of(key), KVSTORE_KIND_STR) << hex(key);
        EXPECT_EQ(str(key), text_of(w.offset)) << hex(key);
        break;
    }
  }
  std::set<uint32_t> keys;
  for (const auto& kv : want) keys.insert(kv.first);
  EXPECT_EQ(all_keys(), keys) << "group " << group << " wrote other keys than its list";
}

// Each row of a write list is one write: a key is written as many times as the list names it (write 1
// names 0x801E7C60 twice, once through group 2), and no row is performed twice.
TEST_P(WriteList, EachRowIsWrittenOnce) {
  const int group = GetParam();
  const std::vector<Row> rows = expected(false, group);
  ASSERT_FALSE(rows.empty());
  // Every condition of the status blocks holds, so each of their rows is written too.
  for (const Row& r : rows) {
    if (r.kind == 't')
      put_text(r.offset, "x");
    else
      put_u32(r.offset, 1);
  }
  std::map<uint32_t, int> want;
  for (const Row& r : rows) ++want[r.key];

  {
    std::lock_guard<std::mutex> lock(g_write_mutex);
    g_write_count.clear();
    g_counting = true;
  }
  const int result = write_group(group);
  std::map<uint32_t, int> got;
  {
    std::lock_guard<std::mutex> lock(g_write_mutex);
    g_counting = false;
    got.swap(g_write_count);
  }
  ASSERT_EQ(result, 0);
  for (const auto& [key, n] : want) EXPECT_EQ(got[key], n) << "group " << group << " key " << hex(key);
  for (const auto& [key, n] : got) EXPECT_TRUE(want.count(key)) << "group " << group << " wrote " << hex(key);
}

INSTANTIATE_TEST_SUITE_P(Groups, WriteList,
                         ::testing::Values(1, 2, 6, 7, 8, 9, 10, 11, 15, 16, 17, 19, 20, 22, 23, 25),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "group" + std::to_string(p.param);
                         });

// Read and write lists of one group differ; a group without a list for a direction does nothing.
TEST_F(StoreTest, DirectionsWithoutAListChangeNothing) {
  struct Case {
    int type;
    int group;
  } cases[] = {{0, 14}, {0, 18}, {1, 12}, {1, 13}, {1, 21}, {1, 24}, {0, 3},
               {1, 3},  {0, 26}, {1, 0},  {0, -1}, {2, 6},  {7, 6}};
  ASSERT_EQ(write_csman_uint(h_, 0x001E4000, 7), 0);  // a key group 12 and others read
  std::memset(bytes(), 0xA5, sizeof *rec_);
  for (const Case& c : cases) {
    EXPECT_EQ(get_modem_init_para(1, c.type, rec_.get(), c.group), 0) << c.type << "/" << c.group;
    for (std::size_t i = 0; i < sizeof *rec_; ++i)
      if (bytes()[i] != 0xA5) FAIL() << "type " << c.type << " group " << c.group << " changed byte " << i;
  }
  EXPECT_EQ(all_keys(), std::set<uint32_t>{0x001E4000});
}

// Keys the store does not hold leave their fields as they were.
TEST_F(StoreTest, MissingKeysLeaveFieldsAlone) {
  std::memset(bytes(), 0xEE, sizeof *rec_);
  for (int g : {1, 2, 6, 7, 8, 11, 12, 15, 16, 17, 19, 21, 22, 23, 24, 25}) {
    ASSERT_EQ(read_group(g), 0);
    for (std::size_t i = 0; i < sizeof *rec_; ++i)
      if (bytes()[i] != 0xEE) FAIL() << "group " << g << " changed byte " << i << " from an empty store";
  }
  // One key present: only its field changes.
  ASSERT_EQ(write_csman_uint(h_, 0x801E7560, 2), 0);
  ASSERT_EQ(read_group(8), 0);
  int32_t card;
  std::memcpy(&card, bytes() + 27440, 4);
  EXPECT_EQ(card, 2);
  for (std::size_t i = 0; i < sizeof *rec_; ++i)
    if ((i < 27440 || i >= 27444) && bytes()[i] != 0xEE) FAIL() << "byte " << i << " changed";
}

// Texts are cut at the field size less one and terminated inside the field, in both directions.
TEST_F(StoreTest, TextsAreCutAtTheFieldSize) {
  struct Case {
    int group;
    uint32_t key;
    uint32_t offset;
    uint32_t size;
  } cases[] = {
      {11, 0x801E0D01, 18556, 32},    // model_name
      {8, 0x001E4090, 27524, 12},     // SIM A PIN
      {15, 0x80550080, 27624, 16},    // sim_lock copy
      {17, 0x001E2280, 31920, 256},   // network selection text
      {19, 0x801E2311, 35564, 2048},  // the one long text
  };
  for (const Case& c : cases) {
    std::memset(bytes(), 0xEE, sizeof *rec_);
    const std::string long_text(c.size + 9, 'x');
    ASSERT_EQ(write_csman_str(h_, c.key, long_text.c_str()), 0);
    ASSERT_EQ(read_group(c.group), 0);
    const std::string got(reinterpret_cast<const char*>(bytes() + c.offset));
    EXPECT_EQ(got, std::string(c.size - 1, 'x')) << hex(c.key);
    EXPECT_EQ(bytes()[c.offset + c.size - 1], 0) << hex(c.key);
    EXPECT_EQ(bytes()[c.offset + c.size], 0xEE) << hex(c.key) << ": the byte after the field was written";
    ASSERT_EQ(write_csman(h_, c.key, nullptr, 0, CSM_KIND_CLEAR), 0);
  }

  // Writing: a record text that fills its field without a terminator is published cut, not run on
  // into the next field.
  struct WCase {
    int group;
    uint32_t key;
    uint32_t offset;
    uint32_t size;
  } wcases[] = {
      {6, 0x801E0D01, 18556, 32},   // model_name, followed by hw_version
      {6, 0x801E2B91, 18620, 160},  // fw_version
      {11, 0x801EA510, 26805, 35},  // block A text, followed by an integer
      {15, 0x801E3201, 27500, 12},  // followed at once by another text and the SIM A PIN
      {11, 0x801EA790, 26948, 16},  // first block B text, followed by the next
  };
  for (const WCase& c : wcases) {
    std::memset(bytes(), 'y', sizeof *rec_);
    bytes()[26804] = 0;  // block A flags clear
    bytes()[26936] = 0;  // block B flags clear
    std::memset(bytes() + c.offset, 'z', c.size);
    ASSERT_EQ(write_group(c.group), 0);
    EXPECT_EQ(str(c.key), std::string(c.size - 1, 'z')) << hex(c.key);
  }
}

// The connection-status group of a power cycle: after zeroing the record, every status key is 0 or
// empty, the band names of columns 1-6 are empty and those of columns 7-9 stay.
TEST_F(StoreTest, ConnectionStatusResetLeavesEveryStatusKeyZeroOrEmpty) {
  const uint32_t int_keys[] = {0x801E5020, 0x801E3C01, 0x801E1901,  // from the record
                               0x801E8500, 0x801E1301, 0x801E1300, 0x801E0F01, 0x801E0E01, 0x801E2B31,
                               0x801E87E0, 0x801E2BB1, 0x801E2B61, 0x801E5E00, 0x801E2BA1, 0x801E7E20,
                               0x801E5F00, 0x801E1A01, 0x801E2B41, 0x801E2B51, 0x801E2BE0, 0x801E80F0,
                               0x801E3501, 0x801E3601, 0x801E8700, 0x801E8720, 0x801E8760, 0x801E8740,
                               0x801E8780, 0x801E87A0, 0x801EA900, 0x801E8000, 0x801E8010, 0x801E8020,
                               0x801E8030, 0x801E9580, 0x801E8040};
  const uint32_t text_keys[] = {0x801E3E01, 0x801E1001, 0x801E2B71, 0x801E5B00, 0x801EA940,
                                0x801E9010, 0x801E5230, 0x801E2BC0, 0x801E0D01, 0x801E2B91,
                                0x801E8600, 0x801E2B81, 0x801E5301, 0x801E5311};
  for (uint32_t k : int_keys) ASSERT_EQ(write_csman_uint(h_, k, 77), 0);
  for (uint32_t k : text_keys) ASSERT_EQ(write_csman_str(h_, k, "stale"), 0);
  for (int c = 1; c <= 9; ++c)
    for (int r = 0; r < 32; ++r) ASSERT_EQ(write_csman_str(h_, kBandColumnKey[c] + r, "Band X"), 0);
  ASSERT_EQ(write_csman_str(h_, 0x801E2B81 + 1, "neighbour"), 0);  // not a status key

  // The record as a power cycle leaves it: zeroed.
  ASSERT_EQ(write_group(14), 0);

  for (uint32_t k : int_keys) {
    EXPECT_EQ(kind_of(k), KVSTORE_KIND_UINT) << hex(k);
    EXPECT_EQ(uint(k), 0u) << hex(k);
  }
  for (uint32_t k : text_keys) EXPECT_EQ(str(k), "") << hex(k);
  for (int c = 1; c <= 9; ++c)
    for (int r = 0; r < 32; ++r)
      EXPECT_EQ(str(kBandColumnKey[c] + r), c <= 6 ? "" : "Band X") << "column " << c << " row " << r;
  EXPECT_EQ(str(0x801E2B81 + 1), "neighbour");
  std::set<uint32_t> keys(std::begin(int_keys), std::end(int_keys));
  keys.insert(std::begin(text_keys), std::end(text_keys));
  for (int c = 1; c <= 9; ++c)
    for (int r = 0; r < 32; ++r) keys.insert(kBandColumnKey[c] + r);
  keys.insert(0x801E2B81 + 1);
  EXPECT_EQ(all_keys(), keys);
}

// The network-selection clear: twelve keys removed, nothing else touched.
TEST_F(StoreTest, SelectionClearRemovesItsKeys) {
  const uint32_t cleared[] = {0x001E2280, 0x001E22A0, 0x001E2290, 0x001E70F0, 0x001E70D0, 0x001E70B0,
                              0x001E7100, 0x001E70E0, 0x001E70C0, 0x001E2270, 0x001E7090, 0x001E70A0};
  for (uint32_t k : cleared) ASSERT_EQ(write_csman_str(h_, k, "set"), 0);
  ASSERT_EQ(write_csman_int(h_, 0x001E71D0, 5), 0);  // a selection key that stays
  std::memset(bytes(), 0x33, sizeof *rec_);
  ASSERT_EQ(write_group(18), 0);
  for (uint32_t k : cleared) EXPECT_FALSE(has(k)) << hex(k);
  EXPECT_EQ(all_keys(), std::set<uint32_t>{0x001E71D0});
  for (std::size_t i = 0; i < sizeof *rec_; ++i)
    if (bytes()[i] != 0x33) FAIL() << "byte " << i << " changed";
}

// Blocks A and B of the status write follow the host's flags and their own counts.
TEST_F(StoreTest, StatusBlocksFollowFlagsAndCounts) {
  struct Case {
    const char* what;
    uint8_t flags_a, flags_b;
    bool counts_set;
    std::set<uint32_t> want;  // keys of the blocks expected in the store
  };
  std::set<uint32_t> all_a, all_b,
      bare_a = {0x801EA510, 0x801EA520, 0x801EA550, 0x801EA5A0, 0x801EA600, 0x801EA660};
  for (const Row& r : block_rows_all()) (r.key >= 0x801EA780 ? all_b : all_a).insert(r.key);
  auto join = [](std::set<uint32_t> a, const std::set<uint32_t>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"both blocks, every count set", 0, 0, true, join(all_a, all_b)},
      {"other flag bits do not count", 0xFE, 0x80, true, join(all_a, all_b)},
      {"block A kept back", 1, 0, true, all_b},
      {"block B kept back", 0, 1, true, all_a},
      {"both kept back", 3, 0x41, true, {}},
      {"counts 0: only the counts and the block A text", 0, 0, false, join(bare_a, {0x801EA780})},
  };
  for (const Case& c : cases) {
    for (uint32_t k : all_keys()) ASSERT_EQ(write_csman(h_, k, nullptr, 0, CSM_KIND_CLEAR), 0);
    std::memset(bytes(), 0, sizeof *rec_);
    bytes()[26804] = c.flags_a;
    bytes()[26936] = c.flags_b;
    put_text(26805, "cell A");
    for (uint32_t off = 26840; off < 26936; off += 4) put_u32(off, c.counts_set ? off : 0);
    put_u32(26944, c.counts_set ? 16 : 0);
    for (uint32_t i = 0; i < 16; ++i) put_text(26948 + 16 * i, "nb" + std::to_string(i));
    ASSERT_EQ(write_group(11), 0) << c.what;

    std::set<uint32_t> blocks;
    for (uint32_t k : all_keys())
      if (all_a.count(k) || all_b.count(k)) blocks.insert(k);
    EXPECT_EQ(blocks, c.want) << c.what;
    if (blocks.count(0x801EA660)) {
      EXPECT_EQ(sint(0x801EA660), sint(0x801EA600)) << c.what;
    }
    if (blocks.count(0x801EA5B0 + 16 * 4)) {
      EXPECT_EQ(sint(0x801EA5B0 + 64), 26876 + 16) << c.what;
    }
    if (blocks.count(0x801EA790 + 16 * 15)) {
      EXPECT_EQ(str(0x801EA790 + 240), "nb15") << c.what;
    }
  }
}

// Each call has its own store handle and no shared state: threads exchanging groups at the same time
// each get their own result.
TEST_F(StoreTest, ThreadsExchangeGroupsIndependently) {
  ASSERT_EQ(write_csman_str(h_, 0x801E0D01, "EC25"), 0);
  ASSERT_EQ(write_csman_uint(h_, 0x801E7560, 2), 0);
  constexpr int kThreads = 4, kRounds = 40;
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &errors] {
      auto rec = std::make_unique<cellular_info_t>();
      for (int i = 0; i < kRounds && errors[t].empty(); ++i) {
        std::memset(rec.get(), 0, sizeof *rec);
        rec->temperature = 40u + static_cast<uint32_t>(t);
        if (get_modem_init_para(1, 1, rec.get(), 11) != 0) errors[t] = "write failed";
        std::memset(rec.get(), 0, sizeof *rec);
        if (get_modem_init_para(1, 0, rec.get(), 11) != 0) errors[t] = "read failed";
        if (std::string(rec->model_name) != "EC25") errors[t] = "model name " + std::string(rec->model_name);
        if (get_modem_init_para(1, 0, rec.get(), 8) != 0 || rec->sim_lock.dualsim_card_status != 2)
          errors[t] = "SIM in use not read";
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], "") << "thread " << t;
  const uint32_t temp = uint(0x801E8500);
  EXPECT_TRUE(temp >= 40 && temp < 40 + kThreads) << temp;
}

// The store cannot be opened: -1 and the record untouched.
TEST_F(StoreTest, UnreachableStoreFails) {
  const std::string blocker = dir_ + "/not-a-dir";
  std::ofstream(blocker) << "x";
  ASSERT_EQ(setenv(KVSTORE_PATH_ENV, (blocker + "/store").c_str(), 1), 0);
  std::memset(bytes(), 0x11, sizeof *rec_);
  EXPECT_EQ(read_group(6), -1);
  EXPECT_EQ(write_group(6), -1);
  for (std::size_t i = 0; i < sizeof *rec_; ++i)
    if (bytes()[i] != 0x11) FAIL() << "byte " << i << " changed";
}

}  // namespace
}  // namespace grouptest
