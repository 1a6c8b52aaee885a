// The store's file check is pinned to the LMDB version whose format it decodes. This program stands
// in another LMDB release: its own mdb_version (which the store library's call resolves to, as it
// would to a newer liblmdb) names 0.9.99. The store must then open without the deep check, say so
// once, and keep every check that does not decode the format.
#include <lmdb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kvstore.h"
#include "storedir.h"

extern "C" __attribute__((visibility("default"))) char *mdb_version(int *major, int *minor, int *patch) {
  static char text[] = "LMDB 0.9.99: (a later release)";
  if (major != nullptr) *major = 0;
  if (minor != nullptr) *minor = 9;
  if (patch != nullptr) *patch = 99;
  return text;
}

namespace {

constexpr const char *kNotice =
    "kvstore: the store's file check decodes the data files of LMDB 0.9.24; this program is built "
    "against LMDB 0.9.24 and runs with LMDB 0.9.99, so stores are opened without it\n";

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Two keys in a store written through LMDB directly: 0x80000001 a text this store writes (kind byte
// 5, then the text), 0x80000002 a record it never writes (an unknown kind byte), which the deep check
// refuses at open.
void plant(const StoreDir &dir) {
  put_raw_records(dir, {{0x80000001u, std::string("\x05"
                                                  "kept",
                                                  5)},
                        {0x80000002u, std::string("\x09\x01\x02", 3)}});
}

TEST(FileCheckVersion, AnotherLmdbOpensTheStoreWithoutTheDeepCheckAndSaysSoOnce) {
  StoreDir dir;
  plant(dir);
  testing::internal::CaptureStderr();
  const int h = open_csman(dir.c_str(), 0);
  ASSERT_GE(h, 0) << testing::internal::GetCapturedStderr();
  char buf[32] = {};
  EXPECT_EQ(read_csman_str_l(h, 0x80000001u, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "kept");
  // The record that the deep check would have refused the store for is still no value to read.
  EXPECT_LT(read_csman_str_l(h, 0x80000002u, buf, sizeof buf), 0);
  EXPECT_EQ(write_csman_uint(h, 0x80000003u, 7), 0);
  EXPECT_EQ(close_csman(h), 0);
  // A second store of the same process: no second notice.
  StoreDir other;
  const int h2 = open_csman(other.c_str(), 0);
  EXPECT_GE(h2, 0);
  if (h2 >= 0) close_csman(h2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, kNotice), 1) << err;
  EXPECT_EQ(err.find("cannot open"), std::string::npos) << err;
}

// What the check knows without decoding LMDB's format still holds: an emptied data file is a
// damaged store, not a new one.
TEST(FileCheckVersion, EmptiedDataFileIsStillRefused) {
  StoreDir dir;
  plant(dir);
  ASSERT_EQ(truncate(dir.file("data.mdb").c_str(), 0), 0);
  testing::internal::CaptureStderr();
  const int h = open_csman(dir.c_str(), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(h, 0);
  if (h >= 0) close_csman(h);
  EXPECT_NE(err.find("is empty (damaged store)"), std::string::npos) << err;
}

}  // namespace
