// A store on a file system that runs out of room (a small tmpfs in the box): a write fails with a
// negative result and a message, never a signal; what was committed stays readable; once there is
// room again, writes work.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kvstore.h"

namespace {

constexpr const char kFs[] = "/tmp/small";
constexpr const char kStore[] = "/tmp/small/store";
constexpr const char kFiller[] = "/tmp/small/filler";

// Fills the file system with one file until a write fails for lack of room.
void fill(const char *path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {}
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
}

int status_of(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -100;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(FullFileSystem, WriteFailsCleanlyAndTheStoreRecovers) {
  ASSERT_EQ(mkdir(kFs, 0755), 0);
  ASSERT_EQ(mount("tmpfs", kFs, "tmpfs", 0, "size=512k"), 0) << std::strerror(errno);
  int h = open_csman(kStore, 0);
  ASSERT_GE(h, 0);
  for (unsigned i = 0; i < 20; ++i) ASSERT_EQ(write_csman_int(h, 0x100u + i, static_cast<int>(i)), 0);
  ASSERT_EQ(close_csman(h), 0);
  fill(kFiller);

  // In a child, as a writer that is not the one that filled the disk: big values until a write
  // is refused. The child must end by itself: a signal (SIGBUS) would be the fault.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int w = open_csman(kStore, 0);
    if (w < 0) _exit(10);
    const std::string text(3000, 'v');
    for (unsigned i = 0; i < 400; ++i) {
      if (write_csman_str(w, 0x1000u + i, text.c_str()) < 0) _exit(0);  // refused: the sound end
    }
    _exit(11);  // 1.2 MB written into 512 kB
  }
  ASSERT_EQ(status_of(pid), 0) << "a negative number is the signal that ended the writer";

  // The committed keys read back; a write still fails while the disk is full.
  h = open_csman(kStore, 0);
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

  // Room again: writes work, in this process and in a new one.
  ASSERT_EQ(unlink(kFiller), 0);
  EXPECT_EQ(write_csman_int(h, 0x300u, 42), 0);
  ASSERT_EQ(close_csman(h), 0);
  const pid_t again = fork();
  ASSERT_GE(again, 0);
  if (again == 0) {
    const int w = open_csman(kStore, 0);
    int v = 0;
    _exit(w >= 0 && read_csman_int(w, 0x300u, &v) == 0 && v == 42 && write_csman_int(w, 0x301u, 1) == 0 ? 0
                                                                                                        : 1);
  }
  EXPECT_EQ(status_of(again), 0);
  umount2(kFs, MNT_DETACH);
}

}  // namespace
