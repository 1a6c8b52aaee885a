// A store on a file system that runs out of room (a small tmpfs in the box): a write fails with a
// negative result and a message, never a signal; what was committed stays readable; once there is
// room again, writes work, the store's data file growing again.
#include <cstdio>

#include "fullfs.h"

namespace {

using namespace fullfs;

TEST(FullFileSystem, WriteFailsCleanlyAndTheStoreRecovers) {
  std::unique_ptr<HeldSnapshot> snapshot;
  ASSERT_NO_FATAL_FAILURE(full_store(snapshot));

  // The committed keys read back; a write still fails while the disk is full.
  int h = open_csman(kStore, 0);
  ASSERT_GE(h, 0);
  for (unsigned i = 0; i < 20; ++i) {
    int v = -1;
    ASSERT_EQ(read_csman_int(h, 0x100u + i, &v), 0);
    EXPECT_EQ(v, static_cast<int>(i));
  }
  const std::string big(3000, 'w');
  int failed = 0;
  for (unsigned i = 0; i < 400 && failed == 0; ++i) failed = write_csman_str(h, 0x2000u + i, big.c_str()) < 0;
  EXPECT_EQ(failed, 1);

  // Room again: writes work, in this process and in a new one, and the data file grows again for
  // them (120 kB of values: more than the store had room for when the disk ran full).
  snapshot.reset();
  ASSERT_EQ(unlink(kFiller), 0);
  const off_t before = size_of(kData);
  EXPECT_EQ(write_csman_int(h, 0x300u, 42), 0);
  for (unsigned i = 0; i < 40; ++i) ASSERT_EQ(write_csman_str(h, 0x3000u + i, big.c_str()), 0) << i;
  EXPECT_GT(size_of(kData), before);
  ASSERT_EQ(close_csman(h), 0);
  const pid_t again = fork();
  ASSERT_GE(again, 0);
  if (again == 0) {
    const int w = open_csman(kStore, 0);
    int v = 0;
    char text[3001];
    _exit(w >= 0 && read_csman_int(w, 0x300u, &v) == 0 && v == 42 &&
                  read_csman_str_l(w, 0x3027u, text, sizeof text) == 0 && text == big &&
                  write_csman_int(w, 0x301u, 1) == 0
              ? 0
              : 1);
  }
  EXPECT_EQ(status_of(again), 0);
  umount2(kFs, MNT_DETACH);
}

// The kvstore tool on the full store: a refused write is its usual error and exit status, never a
// signal; reads go on; once there is room, its writes work again.
TEST(FullFileSystem, TheToolGetsAnErrorNotASignal) {
  std::unique_ptr<HeldSnapshot> snapshot;
  ASSERT_NO_FATAL_FAILURE(full_store(snapshot));
  const std::string big(3000, 'x');
  int refused = 0;
  for (unsigned i = 0; i < 40 && refused == 0; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "0x%08X", 0x5000u + i);
    const testsupport::Ran r = run({"kvstore", "set", key, "str", big});
    ASSERT_GE(r.status, 0) << "kvstore set ended by a signal";
    if (r.status != 0) {
      refused = 1;
      EXPECT_EQ(r.err, std::string("kvstore: cannot write ") + key + " (error -5)\n");
    }
  }
  EXPECT_EQ(refused, 1);
  const testsupport::Ran get = run({"kvstore", "get", "0x113"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "19\n");
  const testsupport::Ran dump = run({"kvstore", "dump"});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("0x00000100 int 0\n"), std::string::npos) << dump.out;

  snapshot.reset();
  ASSERT_EQ(unlink(kFiller), 0);
  for (unsigned i = 0; i < 40; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "0x%08X", 0x6000u + i);
    const testsupport::Ran r = run({"kvstore", "set", key, "str", big});
    ASSERT_EQ(r.status, 0) << key << ": " << r.err;
  }
  const testsupport::Ran back = run({"kvstore", "get", "0x6027"});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, big + "\n");
  umount2(kFs, MNT_DETACH);
}

}  // namespace
