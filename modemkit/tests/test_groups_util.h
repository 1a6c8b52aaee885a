// Shared pieces of the store group tests: a private /tmp and store per test process, the expected
// group lists (read from data/groups_lists.txt and expanded by the rules below, never taken from the
// library's own tables), and typed store helpers.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvstore.h"
#include "modemkit/bandinfo.h"
#include "modemkit/cellular_info.h"

namespace grouptest {

// One expected move. kind: 'u' u32, 'i' i32, 'h' u16, 't' text of `size` bytes (0 = size not named).
struct Row {
  uint32_t key;
  uint32_t offset;
  char kind;
  uint32_t size;
};

inline std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// ---- The shapes the lists refer to by name, written out from their descriptions.

// Band name table: column c (1-9) row r is key base[c] + r at offset 4 + 2048 (c - 1) + 64 r.
inline constexpr uint32_t kBandColumnKey[10] = {0,          0x801E8050, 0x801E8070, 0x801E8090, 0x801E80B0,
                                                0x801E9590, 0x801E80D0, 0x801EA480, 0x801EA4A0, 0x801EA4C0};
inline uint32_t band_offset(int c, int r) { return 4 + 2048u * (c - 1) + 64u * r; }

inline std::vector<Row> band_rows() {
  std::vector<Row> v;
  for (int r = 0; r < 32; ++r)
    for (int c = 1; c <= 9; ++c) v.push_back({kBandColumnKey[c] + r, band_offset(c, r), 't', 64});
  return v;
}

// Active APN profile p: texts at key + 16p, offset + 32p; the profile values at offset + 4p from
// key (fixed) or key + 16p (indexed).
inline std::vector<Row> apn_rows(int p, bool indexed_values) {
  const uint32_t k = 16u * p;
  const uint32_t kv = indexed_values ? k : 0;
  return {
      {0x001E6200 + k, 19452 + 32u * p, 't', 32}, {0x001E6800 + k, 21500 + 32u * p, 't', 32},
      {0x001E6600 + k, 20476 + 32u * p, 't', 32}, {0x001E6A00 + kv, 22524 + 4u * p, 'i', 4},
      {0x001E7800 + kv, 22652 + 4u * p, 'i', 4},  {0x001E6300 + k, 22972 + 32u * p, 't', 32},
      {0x001E6900 + k, 25020 + 32u * p, 't', 32}, {0x001E6700 + k, 23996 + 32u * p, 't', 32},
      {0x001E6B00 + kv, 26044 + 4u * p, 'i', 4},  {0x001E7900 + kv, 26172 + 4u * p, 'i', 4},
  };
}

// Blocks A and B of the status write when every condition holds (flags clear, counts not 0).
inline std::vector<Row> block_rows_all() {
  std::vector<Row> v = {
      {0x801EA510, 26805, 't', 35}, {0x801EA530, 26844, 'i', 4}, {0x801EA540, 26848, 'i', 4},
      {0x801EA520, 26840, 'i', 4},  {0x801EA560, 26856, 'i', 4}, {0x801EA570, 26860, 'i', 4},
      {0x801EA580, 26864, 'i', 4},  {0x801EA590, 26868, 'i', 4}, {0x801EA550, 26852, 'i', 4}};
  for (uint32_t i = 0; i < 5; ++i) v.push_back({0x801EA5B0 + 16 * i, 26876 + 4 * i, 'i', 4});
  v.push_back({0x801EA5A0, 26872, 'i', 4});
  for (uint32_t i = 0; i < 5; ++i) v.push_back({0x801EA610 + 16 * i, 26916 + 4 * i, 'i', 4});
  v.push_back({0x801EA670, 26900, 'i', 4});
  v.push_back({0x801EA680, 26904, 'i', 4});
  v.push_back({0x801EA690, 26908, 'i', 4});
  v.push_back({0x801EA6A0, 26912, 'i', 4});
  v.push_back({0x801EA600, 26896, 'i', 4});
  v.push_back({0x801EA660, 26896, 'i', 4});
  for (uint32_t i = 0; i < 16; ++i) v.push_back({0x801EA790 + 16 * i, 26948 + 16 * i, 't', 16});
  v.push_back({0x801EA780, 26944, 'i', 4});
  return v;
}

// ---- The lists file.

struct Lists {
  std::map<int, std::vector<std::string>> read, write;  // group -> items as written
};

inline std::vector<std::string> split_items(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    const std::size_t semi = s.find("; ", pos);
    out.push_back(s.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos));
    if (semi == std::string::npos) break;
    pos = semi + 2;
  }
  return out;
}

inline const Lists& lists() {
  static const Lists l = [] {
    Lists out;
    std::ifstream in(MODEMKIT_TEST_DATA "/groups_lists.txt");
    EXPECT_TRUE(in.good()) << "missing " MODEMKIT_TEST_DATA "/groups_lists.txt";
    for (std::string s; std::getline(in, s);) {
      if (s.empty() || s[0] == '#') continue;
      const std::size_t sp = s.find(' '), bar = s.find(" | ");
      EXPECT_TRUE(sp != std::string::npos && bar != std::string::npos && bar > sp) << s;
      if (sp == std::string::npos || bar == std::string::npos || bar <= sp) continue;
      const std::string dir = s.substr(0, sp);
      EXPECT_TRUE(dir == "read" || dir == "write") << s;
      auto& dst = dir == "read" ? out.read : out.write;
      dst[std::stoi(s.substr(sp + 1, bar - sp - 1))] = split_items(s.substr(bar + 3));
    }
    return out;
  }();
  return l;
}

inline std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Expected rows of one group and direction, continuations and named shapes expanded. `apn_profile`
// is the profile the index file selects in the test.
inline std::vector<Row> expected(bool reading, int group, int apn_profile = 0) {
  const auto& src = reading ? lists().read : lists().write;
  std::vector<Row> rows;
  const auto it = src.find(group);
  if (it == src.end()) return rows;
  for (const std::string& item : it->second) {
    const std::vector<std::string> t = words(item);
    auto word = [&t](std::size_t i) { return i < t.size() ? t[i] : std::string(); };
    auto num = [](const std::string& w, int base) {
      return static_cast<uint32_t>(std::stoul(w, nullptr, base));
    };
    if (reading && t.size() >= 5 && word(0).rfind("0x", 0) == 0 && word(1) == "→") {
      // KEY → OFFSET `field` (kind)
      const std::string k = word(4);
      const char kind = k == "(u32)" ? 'u' : k == "(i32)" ? 'i' : k == "(u16)" ? 'h' : 't';
      EXPECT_TRUE(kind != 't' || (k == "(text" && t.size() == 6)) << item;
      const uint32_t size = kind == 't' ? num(word(5), 10) : kind == 'h' ? 2 : 4;
      rows.push_back({num(word(0), 16), num(word(2), 10), kind, size});
    } else if (!reading && t.size() == 5 && word(2) == "→") {
      // OFFSET `field` → KEY (kind)
      const std::string k = word(4);
      const char kind = k == "(u32)" ? 'u' : k == "(i32)" ? 'i' : 't';
      EXPECT_TRUE(kind != 't' || k == "(text)") << item;
      rows.push_back({num(word(3), 16), num(word(0), 10), kind, kind == 't' ? 0u : 4u});
    } else if (!reading && t.size() == 11 && word(1) == "+" && word(2) == "4i" && word(3) == "→" &&
               word(7) == "(u32,") {
      // OFFSET + 4i → KEY + STEPi (u32, i = 0..4)
      for (uint32_t i = 0; i < 5; ++i)
        rows.push_back({num(word(4), 16) + num(word(6), 10) * i, num(word(0), 10) + 4 * i, 'u', 4});
    } else if (item.rfind("then everything of group ", 0) == 0) {
      for (const Row& r : expected(reading, std::stoi(word(4)), apn_profile)) rows.push_back(r);
    } else if (item == "then the 9 × 32 text table (below)") {
      for (const Row& r : band_rows()) rows.push_back(r);
    } else if (reading && item == "then the APN profile reads with fixed integer keys (below)") {
      for (const Row& r : apn_rows(apn_profile, false)) rows.push_back(r);
    } else if (reading && item == "then the APN profile reads with indexed integer keys (below)") {
      for (const Row& r : apn_rows(apn_profile, true)) rows.push_back(r);
    } else if (!reading && item == "then blocks A and B (below)") {
      for (const Row& r : block_rows_all()) rows.push_back(r);
    } else {
      ADD_FAILURE() << "group " << group << ": item the tests cannot expand: " << item;
    }
  }
  return rows;
}

// ---- A private /tmp and a fresh store for each test.

// Moves the process into a mount namespace of its own with a fresh tmpfs on /tmp (once), so the
// literal "/tmp/apn_profile_idx_0" is the test's own. False when the system does not allow it. A
// boxed test program (GROUPTEST_BOXED) already has a /tmp of its own.
inline bool private_tmp() {
  static const bool ok = [] {
#ifdef GROUPTEST_BOXED
    return true;
#endif
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
  }();
  return ok;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    have_private_tmp_ = private_tmp();
    std::string tmpl = (have_private_tmp_ ? std::string("/tmp") : temp_root()) + "/groups.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << std::strerror(errno);
    dir_ = tmpl;
    ASSERT_EQ(setenv(KVSTORE_PATH_ENV, (dir_ + "/store").c_str(), 1), 0);
    h_ = open_csman(nullptr, 0);
    ASSERT_GE(h_, 0);
    rec_ = std::make_unique<cellular_info_t>();
    std::memset(rec_.get(), 0, sizeof *rec_);
  }
  void TearDown() override {
    if (h_ >= 0) close_csman(h_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (!dir_.empty() && std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
  }
  static std::string temp_root() {
    const char* t = getenv("TMPDIR");
    return t != nullptr && *t != '\0' ? t : "/tmp";
  }

  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(rec_.get()); }
  int read_group(int group) { return get_modem_init_para(1, 0, rec_.get(), group); }
  int write_group(int group) { return get_modem_init_para(1, 1, rec_.get(), group); }

  // Typed views of the store.
  bool has(uint32_t key) { return kvstore_kind_of(h_, key) != KVSTORE_KIND_NONE; }
  int kind_of(uint32_t key) { return kvstore_kind_of(h_, key); }
  std::string str(uint32_t key) {
    char b[4096] = {};
    EXPECT_GE(read_csman_str_l(h_, key, b, sizeof b), 0) << hex(key) << " has no text";
    return b;
  }
  uint32_t uint(uint32_t key) {
    unsigned int v = 0xDEADBEEF;
    EXPECT_GE(read_csman_uint(h_, key, &v), 0) << hex(key) << " has no integer";
    return v;
  }
  int32_t sint(uint32_t key) {
    int v = -12345;
    EXPECT_GE(read_csman_int(h_, key, &v), 0) << hex(key) << " has no integer";
    return v;
  }

  // Every key the store holds, from the store tool's dump.
  std::set<uint32_t> all_keys() {
    std::set<uint32_t> keys;
    const std::string cmd = std::string(CELLROUTER_BIN_DIR) + "/kvstore dump";
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return keys;
    char line[8192];
    while (std::fgets(line, sizeof line, p) != nullptr)
      keys.insert(static_cast<uint32_t>(std::strtoul(line, nullptr, 16)));
    EXPECT_EQ(pclose(p), 0) << cmd;
    return keys;
  }

  void put_u32(uint32_t offset, uint32_t v) { std::memcpy(bytes() + offset, &v, 4); }
  void put_text(uint32_t offset, const std::string& s) {
    std::memcpy(bytes() + offset, s.c_str(), s.size() + 1);
  }

  bool have_private_tmp_ = false;
  std::string dir_;
  int h_ = -1;
  std::unique_ptr<cellular_info_t> rec_;
};

}  // namespace grouptest
