// The full store of the box tests: a store on a small tmpfs that has run full, its map full too.
#ifndef KVSTORE_TESTS_FULLFS_H
#define KVSTORE_TESTS_FULLFS_H

#include <fcntl.h>
#include <lmdb.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvstore.h"
#include "routerbox/box.h"
#include "testsupport/process.h"

namespace fullfs {

inline constexpr const char kFs[] = "/tmp/small";
inline constexpr const char kStore[] = "/tmp/small/store";
inline constexpr const char kFiller[] = "/tmp/small/filler";
inline constexpr const char kData[] = "/tmp/small/store/data.mdb";

// Fills the file system with one file until a write fails for lack of room.
inline void fill(const char *path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {}
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
}

inline int status_of(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -100;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

inline off_t size_of(const char *path) {
  struct stat st {};
  return stat(path, &st) == 0 ? st.st_size : -1;
}

// A program of this build run to its end on the small store.
inline testsupport::Ran run(const std::vector<std::string> &args) {
  std::vector<std::string> argv = args;
  argv[0] = routerbox::bin_dir() + "/" + argv[0];
  return testsupport::run_to_end(argv, "KVSTORE_PATH", kStore);
}

// Another process that holds one read snapshot of the store (through LMDB itself) until this object
// goes: pages that later commits free cannot be handed out again while it lives, so writers use up
// the map's free pages, and once the map is full every write needs a new step. The tests end it before
// they make room again, so that the room they make is enough.
class HeldSnapshot {
 public:
  HeldSnapshot() {
    int ready[2];
    // Close-on-exec: programs the test starts must not keep the snapshot alive.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop_, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(stop_[1]);
      MDB_env *env = nullptr;
      MDB_txn *txn = nullptr;
      if (mdb_env_create(&env) != 0 || mdb_env_set_mapsize(env, static_cast<size_t>(size_of(kData))) != 0 ||
          mdb_env_open(env, kStore, MDB_RDONLY | MDB_NOTLS, 0600) != 0 ||
          mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) != 0 || write(ready[1], "r", 1) != 1) {
        _exit(1);
      }
      char c;
      while (read(stop_[0], &c, 1) > 0) {}
      mdb_txn_abort(txn);
      mdb_env_close(env);
      _exit(0);
    }
    close(ready[1]);
    close(stop_[0]);
    char c;
    held_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~HeldSnapshot() {
    close(stop_[1]);
    if (pid_ > 0) status_of(pid_);
  }
  HeldSnapshot(const HeldSnapshot &) = delete;
  HeldSnapshot &operator=(const HeldSnapshot &) = delete;
  bool held() const { return held_; }

 private:
  int stop_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

// A store of 20 keys (0x100 + i holds i) on a 512 KiB tmpfs, with the `kvstore load` lines of `seed`,
// on a file system that is then filled; with `snapshot` holding a snapshot from before, a writer (a
// child: not the one that filled the disk) writes big values until one is refused and then small
// ones until 20 in a row are, so the store's map is full and every write needs a step the file
// system cannot give. The child must end by itself: a signal (SIGBUS) would be the fault.
inline void full_store(std::unique_ptr<HeldSnapshot> &snapshot, const std::string &seed = {}) {
  ASSERT_EQ(mkdir(kFs, 0755), 0);
  ASSERT_EQ(mount("tmpfs", kFs, "tmpfs", 0, "size=512k"), 0) << std::strerror(errno);
  const int h = open_csman(kStore, 0);
  ASSERT_GE(h, 0);
  for (unsigned i = 0; i < 20; ++i) ASSERT_EQ(write_csman_int(h, 0x100u + i, static_cast<int>(i)), 0);
  ASSERT_EQ(close_csman(h), 0);
  if (!seed.empty()) {
    const std::string file = "/tmp/fullfs.seed";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, seed.data(), seed.size()), static_cast<ssize_t>(seed.size()));
    close(fd);
    const testsupport::Ran r = run({"kvstore", "load", file});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  snapshot = std::make_unique<HeldSnapshot>();
  ASSERT_TRUE(snapshot->held());
  fill(kFiller);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int w = open_csman(kStore, 0);
    if (w < 0) _exit(10);
    const std::string text(3000, 'v');
    unsigned i = 0;
    while (i < 400 && write_csman_str(w, 0x1000u + i, text.c_str()) == 0) ++i;
    if (i == 400) _exit(11);  // 1.2 MB written into 512 kB
    for (unsigned refused = 0, k = 0x20000; refused < 20 && k < 0x30000; ++k) {
      refused = write_csman_int(w, k, 1) < 0 ? refused + 1 : 0;
    }
    _exit(0);
  }
  ASSERT_EQ(status_of(pid), 0) << "a negative number is the signal that ended the writer";
}

// The 20 keys full_store() committed read back.
inline void expect_committed_keys() {
  const int h = open_csman(kStore, 0);
  ASSERT_GE(h, 0);
  for (unsigned i = 0; i < 20; ++i) {
    int v = -1;
    EXPECT_EQ(read_csman_int(h, 0x100u + i, &v), 0);
    EXPECT_EQ(v, static_cast<int>(i));
  }
  close_csman(h);
}

}  // namespace fullfs

#endif
