// Many processes and threads on one store: no write is lost, and a write is visible to the next
// read of any other process.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvstore.h"
#include "storedir.h"

namespace {

constexpr int kProcs = 8;
constexpr int kRounds = 10000;
constexpr unsigned kOwnKeys = 250;    // per process, at kOwnBase + p * 0x1000 + i % kOwnKeys
constexpr unsigned kSharedKeys = 16;  // all processes, at kSharedBase + i % kSharedKeys
constexpr unsigned kOwnBase = 0x80100000;
constexpr unsigned kSharedBase = 0x80200000;

// The last round i < rounds with i % keys == k: what key k holds after all rounds.
int last_round(int rounds, int keys, int k) { return k + keys * ((rounds - 1 - k) / keys); }

unsigned own_key(int p, int i) {
  return kOwnBase + static_cast<unsigned>(p) * 0x1000u + static_cast<unsigned>(i) % kOwnKeys;
}
unsigned shared_key(int i) { return kSharedBase + static_cast<unsigned>(i) % kSharedKeys; }
// A shared value names its writer and round, so a torn or invented value is seen.
unsigned shared_value(int p, int i) { return (static_cast<unsigned>(p) << 16) | static_cast<unsigned>(i); }

// One worker process: returns 0 when everything it saw was right, otherwise a failure number.
int worker(const std::string &dir, int p) {
  const int h = open_csman(dir.c_str(), 0);
  if (h < 0) return 10;
  for (int i = 0; i < kRounds; ++i) {
    if (write_csman_int(h, own_key(p, i), i) != 0) return 11;
    int back = -1;
    if (read_csman_int(h, own_key(p, i), &back) != 0 || back != i) return 12;  // reads its own write
    if (write_csman_uint(h, shared_key(i), shared_value(p, i)) != 0) return 13;
    unsigned s = 0;
    if (read_csman_uint(h, shared_key(i * 7 + p), &s) == 0) {
      const unsigned writer = s >> 16, round = s & 0xFFFF;
      if (writer >= kProcs || round >= kRounds || round % kSharedKeys != (i * 7 + p) % kSharedKeys) return 14;
    }
  }
  return close_csman(h) == 0 ? 0 : 15;
}

TEST(Processes, EightWritersLoseNoWrite) {
  StoreDir dir;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(worker(dir.path(), p));
    kids.push_back(pid);
  }
  for (std::size_t p = 0; p < kids.size(); ++p) {
    int status = 0;
    ASSERT_EQ(waitpid(kids[p], &status, 0), kids[p]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << p << " status " << status;
  }
  const int h = open_csman(dir.c_str(), 0);
  ASSERT_GE(h, 0);
  // Every process's own keys hold the last round written to each of them.
  for (int p = 0; p < kProcs; ++p) {
    for (unsigned k = 0; k < kOwnKeys; ++k) {
      const int last = last_round(kRounds, kOwnKeys, static_cast<int>(k));
      int v = -1;
      ASSERT_EQ(read_csman_int(h, own_key(p, static_cast<int>(k)), &v), 0);
      ASSERT_EQ(v, last) << "process " << p << " key " << k;
    }
  }
  // Every shared key holds some process's final write to it.
  for (unsigned k = 0; k < kSharedKeys; ++k) {
    unsigned v = 0;
    ASSERT_EQ(read_csman_uint(h, kSharedBase + k, &v), 0);
    EXPECT_LT(v >> 16, static_cast<unsigned>(kProcs));
    EXPECT_GE(static_cast<int>(v & 0xFFFF), kRounds - static_cast<int>(kSharedKeys));
    EXPECT_EQ((v & 0xFFFF) % kSharedKeys, k);
  }
  EXPECT_EQ(close_csman(h), 0);
}

// Two processes take turns over pipes: each write must be what the other reads right after.
TEST(Processes, WriteIsVisibleToTheNextReadOfAnotherProcess) {
  StoreDir dir;
  int to_kid[2], to_parent[2];
  ASSERT_EQ(pipe(to_kid), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  constexpr int kTurns = 2000;
  constexpr unsigned kPing = 0x801E5F00, kPong = 0x801E5F01;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(to_kid[1]);
    close(to_parent[0]);
    const int h = open_csman(dir.c_str(), 0);
    if (h < 0) _exit(1);
    for (int i = 0; i < kTurns; ++i) {
      int turn = 0;
      if (read(to_kid[0], &turn, sizeof turn) != sizeof turn) _exit(2);
      int v = -1;
      if (read_csman_int(h, kPing, &v) != 0 || v != turn) _exit(3);
      if (write_csman_int(h, kPong, -turn) != 0) _exit(4);
      if (write(to_parent[1], &turn, sizeof turn) != sizeof turn) _exit(5);
    }
    _exit(close_csman(h) == 0 ? 0 : 6);
  }
  close(to_kid[0]);
  close(to_parent[1]);
  const int h = open_csman(dir.c_str(), 0);
  ASSERT_GE(h, 0);
  for (int i = 1; i <= kTurns; ++i) {
    ASSERT_EQ(write_csman_int(h, kPing, i), 0);
    ASSERT_EQ(write(to_kid[1], &i, sizeof i), static_cast<ssize_t>(sizeof i));
    int turn = 0;
    ASSERT_EQ(read(to_parent[0], &turn, sizeof turn), static_cast<ssize_t>(sizeof turn));
    int v = 0;
    ASSERT_EQ(read_csman_int(h, kPong, &v), 0);
    ASSERT_EQ(v, -i);
  }
  close(to_kid[1]);
  close(to_parent[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(close_csman(h), 0);
}

// Opening a store checks it; that check must never mistake another process's commits for damage.
TEST(Processes, OpensWhileAnotherProcessWritesSucceed) {
  StoreDir dir;
  {
    const int h = open_csman(dir.c_str(), 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(close_csman(h), 0);
  }
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(stop[1]);
    fcntl(stop[0], F_SETFL, O_NONBLOCK);
    const int h = open_csman(dir.c_str(), 0);
    if (h < 0) _exit(1);
    const std::string text(200, 'w');
    char c;
    for (unsigned i = 0; read(stop[0], &c, 1) < 0; ++i) {
      if (write_csman_str(h, i % 3000, text.c_str()) != 0) _exit(2);
      if (i % 7 == 0 && write_csman(h, (i * 13) % 3000, nullptr, 0, CSM_KIND_CLEAR) != 0) _exit(3);
    }
    _exit(close_csman(h) == 0 ? 0 : 4);
  }
  close(stop[0]);
  int failures = 0;
  for (int i = 0; i < 300; ++i) {
    const int h = open_csman(dir.c_str(), 0);
    if (h < 0) {
      ++failures;
      continue;
    }
    close_csman(h);
  }
  ASSERT_EQ(write(stop[1], "x", 1), 1);
  close(stop[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(failures, 0);
}

// A handle opened before fork() keeps working in both processes.
TEST(Processes, HandleSurvivesFork) {
  StoreDir dir;
  const int h = open_csman(dir.c_str(), 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_csman_int(h, 1, 100), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int v = 0;
    if (read_csman_int(h, 1, &v) != 0 || v != 100) _exit(1);
    if (write_csman_int(h, 2, 200) != 0) _exit(2);
    _exit(close_csman(h) == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  int v = 0;
  ASSERT_EQ(read_csman_int(h, 2, &v), 0);
  EXPECT_EQ(v, 200);
  ASSERT_EQ(write_csman_int(h, 3, 300), 0);
  ASSERT_EQ(read_csman_int(h, 3, &v), 0);
  EXPECT_EQ(v, 300);
  EXPECT_EQ(close_csman(h), 0);
}

// A store this process closed (and keeps idle) is opened afresh by a child and stays shared.
TEST(Processes, ClosedStoreIsSharedWithAChild) {
  StoreDir dir;
  const int h = open_csman(dir.c_str(), 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_csman_int(h, 1, 10), 0);
  ASSERT_EQ(close_csman(h), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int c = open_csman(dir.c_str(), 0);
    int v = 0;
    if (c < 0 || read_csman_int(c, 1, &v) != 0 || v != 10) _exit(1);
    if (write_csman_int(c, 2, 20) != 0) _exit(2);
    _exit(close_csman(c) == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const int again = open_csman(dir.c_str(), 0);
  ASSERT_GE(again, 0);
  int v = 0;
  ASSERT_EQ(read_csman_int(again, 2, &v), 0);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(close_csman(again), 0);
}

// fork() while other threads are inside the store: the child gets a usable store, nobody hangs.
TEST(Processes, ForkWhileThreadsUseTheStore) {
  StoreDir dir;
  const int h = open_csman(dir.c_str(), 0);
  ASSERT_GE(h, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; !stop.load(); ++i) {
        const int own = (i % 8 == 0) ? open_csman(dir.c_str(), 0) : h;
        int v = -1;
        if (own < 0 || write_csman_int(own, static_cast<unsigned>(t), i) != 0 ||
            read_csman_int(own, static_cast<unsigned>(t), &v) != 0 || v != i) {
          ++failures;
        }
        if (own != h && own >= 0) close_csman(own);
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int v = 0;
      if (write_csman_int(h, 100, round) != 0 || read_csman_int(h, 100, &v) != 0 || v != round) _exit(1);
      const int other = open_csman(dir.c_str(), 0);
      if (other < 0 || close_csman(other) != 0) _exit(2);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " status " << status;
  }
  stop = true;
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  int v = -1;
  ASSERT_EQ(read_csman_int(h, 100, &v), 0);
  EXPECT_EQ(v, 19);
  EXPECT_EQ(close_csman(h), 0);
}

// Threads share a handle or open their own; each sees its own writes and nothing is lost.
TEST(Processes, ThreadsShareAndOpenHandles) {
  StoreDir dir;
  const int shared = open_csman(dir.c_str(), 0);
  ASSERT_GE(shared, 0);
  constexpr int kThreads = 8, kOps = 2000;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const bool own = t % 2 == 1;
      const int h = own ? open_csman(dir.c_str(), 0) : shared;
      if (h < 0) {
        ++failures;
        return;
      }
      for (int i = 0; i < kOps; ++i) {
        const unsigned key = 0x80300000u + static_cast<unsigned>(t) * 0x100u + static_cast<unsigned>(i % 64);
        int v = -1;
        if (write_csman_int(h, key, i) != 0 || read_csman_int(h, key, &v) != 0 || v != i) ++failures;
      }
      if (own && close_csman(h) != 0) ++failures;
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < 64; ++k) {
      int v = -1;
      ASSERT_EQ(read_csman_int(
                    shared, 0x80300000u + static_cast<unsigned>(t) * 0x100u + static_cast<unsigned>(k), &v),
                0);
      EXPECT_EQ(v, last_round(kOps, 64, k));
    }
  }
  EXPECT_EQ(close_csman(shared), 0);
}

// The store's data file grows in steps while it fills. One process grows it far past its first size
// (values of 2000 bytes) while another keeps writing and reading its own keys and the first one's:
// the second one follows the larger map the moment it reads what lies in it, and neither loses or
// misreads a key.
std::string big_value(unsigned key) { return std::string(2000, static_cast<char>('A' + key % 26)); }

TEST(Processes, StoreGrowsUnderAnotherProcessThatKeepsWorking) {
  StoreDir dir;
  constexpr unsigned kBigKeys = 400;  // 400 x 2000 bytes: about 200 pages, many steps past the first
  constexpr unsigned kBigBase = 0x80400000, kSmallBase = 0x80500000;
  const int h = open_csman(dir.c_str(), 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_csman_int(h, 0x80400FFFu, 1), 0);
  struct stat first {};
  ASSERT_EQ(stat(dir.file("data.mdb").c_str(), &first), 0);

  int done[2], ready[2];
  ASSERT_EQ(pipe(done), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(done[1]);
    close(ready[0]);
    fcntl(done[0], F_SETFL, O_NONBLOCK);
    const int c = open_csman(dir.c_str(), 0);
    if (c < 0) _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(2);
    unsigned written = 0;
    char text[2048];
    const auto step = [&]() {
      if (write_csman_uint(c, kSmallBase + written, written) != 0) return 3;
      unsigned back = ~0u;
      if (read_csman_uint(c, kSmallBase + written, &back) != 0 || back != written) return 4;
      ++written;
      // The other process's keys, as far as they are there yet: whole and right, or not set.
      const unsigned k = kBigBase + written % kBigKeys;
      const int rc = read_csman_str_l(c, k, text, sizeof text);
      if (rc == 0 && text != big_value(k)) return 5;
      if (rc != 0 && rc != -1) return 6;
      return 0;
    };
    char x;
    while (read(done[0], &x, 1) < 0) {
      if (const int bad = step()) _exit(bad);
    }
    for (int i = 0; i < 100; ++i) {
      if (const int bad = step()) _exit(bad);
    }
    // Now every one of the other process's keys is there, most of them past this process's first map.
    for (unsigned k = kBigBase; k < kBigBase + kBigKeys; ++k) {
      if (read_csman_str_l(c, k, text, sizeof text) != 0 || text != big_value(k)) _exit(7);
    }
    for (unsigned i = 0; i < written; ++i) {
      unsigned v = ~0u;
      if (read_csman_uint(c, kSmallBase + i, &v) != 0 || v != i) _exit(8);
    }
    if (write_csman_uint(c, kSmallBase + 0xFFFF, written) != 0) _exit(9);
    _exit(close_csman(c) == 0 ? 0 : 10);
  }
  close(done[0]);
  close(ready[1]);
  char r;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  for (unsigned k = kBigBase; k < kBigBase + kBigKeys; ++k) {
    ASSERT_EQ(write_csman_str(h, k, big_value(k).c_str()), 0) << std::hex << k;
    unsigned v = ~0u;
    // The other process's keys, as they come.
    const int rc = read_csman_uint(h, kSmallBase + (k - kBigBase), &v);
    ASSERT_TRUE(rc == -1 || (rc == 0 && v == k - kBigBase)) << rc << " " << v;
  }
  ASSERT_EQ(write(done[1], "d", 1), 1);
  close(done[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  struct stat grown {};
  ASSERT_EQ(stat(dir.file("data.mdb").c_str(), &grown), 0);
  EXPECT_GT(grown.st_size, 4 * first.st_size) << "the store did not grow past its first map";
  unsigned written = 0;
  ASSERT_EQ(read_csman_uint(h, kSmallBase + 0xFFFF, &written), 0);
  EXPECT_GE(written, 100u);
  for (unsigned i = 0; i < written; ++i) {
    unsigned v = ~0u;
    ASSERT_EQ(read_csman_uint(h, kSmallBase + i, &v), 0) << i;
    EXPECT_EQ(v, i);
  }
  char text[2048];
  for (unsigned k = kBigBase; k < kBigBase + kBigKeys; ++k) {
    ASSERT_EQ(read_csman_str_l(h, k, text, sizeof text), 0);
    EXPECT_EQ(text, big_value(k));
  }
  EXPECT_EQ(close_csman(h), 0);
  // A process that opens the store now checks the whole grown file.
  testing::internal::CaptureStderr();
  const pid_t again = fork();
  ASSERT_GE(again, 0);
  if (again == 0) {
    const int c = open_csman(dir.c_str(), 0);
    unsigned v = 0;
    _exit(c >= 0 && read_csman_uint(c, kSmallBase + 0xFFFF, &v) == 0 && v == written ? 0 : 1);
  }
  ASSERT_EQ(waitpid(again, &status, 0), again);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << err;
}

}  // namespace
