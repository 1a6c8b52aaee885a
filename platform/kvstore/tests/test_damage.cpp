// A store that cannot be created or whose data file is damaged is refused at open, with a message
// on standard error: never a crash, never a silently empty store.
#include <fcntl.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvstore.h"
#include "storedir.h"
#include "toolrun.h"

namespace {

constexpr off_t kPage = 4096;

// Runs `fn` in a child process and gives its exit status (-1 when it died).
int in_child(const std::function<int()> &fn) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A store of 200 keys written one commit at a time, so its data spans many pages. It is written
// by another process, so this one does not hold the store open when the damage is done.
void seed(const StoreDir &dir) {
  ASSERT_EQ(in_child([&] {
              const int h = open_csman(dir.c_str(), 0);
              if (h < 0) return 1;
              const std::string text(100, 't');
              for (unsigned i = 0; i < 200; ++i) {
                if (write_csman_str(h, 0x80000000u + i, text.c_str()) != 0) return 2;
              }
              return close_csman(h) == 0 ? 0 : 3;
            }),
            0);
}

void overwrite(const std::string &file, off_t off, std::size_t n,
               const std::function<unsigned char(std::size_t)> &byte) {
  const int fd = open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> buf(n);
  for (std::size_t i = 0; i < n; ++i) buf[i] = byte(i);
  ASSERT_EQ(pwrite(fd, buf.data(), n, off), static_cast<ssize_t>(n));
  close(fd);
}

// The header pages: LMDB keeps two, the newer one (higher transaction id) names the snapshot.
// Offsets in a header page (LMDB 0.9, 64-bit): page size at 40, free list record at 40 and main
// database record at 88 (flags +4, depth +6, entries +32, root +40), transaction id at 144.
constexpr off_t kPageSizeAt = 40, kFreeDbAt = 40, kMainDbAt = 88, kTxnIdAt = 144;

template <typename T>
T read_at(const std::string &file, off_t off) {
  T v{};
  const int fd = open(file.c_str(), O_RDONLY);
  EXPECT_EQ(pread(fd, &v, sizeof v, off), static_cast<ssize_t>(sizeof v));
  close(fd);
  return v;
}

template <typename T>
void write_at(const std::string &file, off_t off, T v) {
  overwrite(file, off, sizeof v,
            [&](std::size_t i) { return reinterpret_cast<const unsigned char *>(&v)[i]; });
}

// Opening must fail, say so on stderr naming the store, and leave the file as it was.
void expect_refused(const StoreDir &dir) {
  struct stat before {};
  const bool had_file = stat(dir.file("data.mdb").c_str(), &before) == 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    testing::internal::CaptureStderr();
    const int h = open_csman(dir.c_str(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(h, 0) << "attempt " << attempt;
    if (h >= 0) close_csman(h);
    EXPECT_NE(err.find("kvstore: cannot open the store in"), std::string::npos) << err;
    EXPECT_NE(err.find(dir.path()), std::string::npos) << err;
  }
  struct stat after {};
  if (had_file) {
    ASSERT_EQ(stat(dir.file("data.mdb").c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size) << "the damaged file was rewritten";
  }
}

struct Damage {
  const char *name;
  std::function<void(const StoreDir &)> apply;
};

TEST(Damage, DamagedDataFileIsRefused) {
  const std::vector<Damage> cases = {
      {"emptied", [](const StoreDir &d) { ASSERT_EQ(truncate(d.file("data.mdb").c_str(), 0), 0); }},
      {"cut to one page",
       [](const StoreDir &d) { ASSERT_EQ(truncate(d.file("data.mdb").c_str(), kPage), 0); }},
      {"cut to 100 bytes",
       [](const StoreDir &d) { ASSERT_EQ(truncate(d.file("data.mdb").c_str(), 100), 0); }},
      {"cut after the header pages",
       [](const StoreDir &d) { ASSERT_EQ(truncate(d.file("data.mdb").c_str(), 3 * kPage), 0); }},
      {"first page garbled",
       [](const StoreDir &d) {
         overwrite(d.file("data.mdb"), 0, kPage,
                   [](std::size_t i) { return static_cast<unsigned char>(i * 131 + 7); });
       }},
      {"second page zeroed",
       [](const StoreDir &d) { overwrite(d.file("data.mdb"), kPage, kPage, [](std::size_t) { return 0; }); }},
      {"data pages zeroed",
       [](const StoreDir &d) {
         overwrite(d.file("data.mdb"), 2 * kPage, 64 * kPage, [](std::size_t) { return 0; });
       }},
      {"not a store at all",
       [](const StoreDir &d) {
         ASSERT_EQ(unlink(d.file("data.mdb").c_str()), 0);
         const int fd = open(d.file("data.mdb").c_str(), O_WRONLY | O_CREAT, 0644);
         ASSERT_GE(fd, 0);
         const std::string junk(3 * kPage, 'j');
         ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
         close(fd);
       }},
      {"a directory instead of the file",
       [](const StoreDir &d) {
         ASSERT_EQ(unlink(d.file("data.mdb").c_str()), 0);
         ASSERT_EQ(mkdir(d.file("data.mdb").c_str(), 0755), 0);
       }},
  };
  for (const Damage &c : cases) {
    SCOPED_TRACE(c.name);
    StoreDir dir;
    seed(dir);
    c.apply(dir);
    expect_refused(dir);
  }
}

// Records this store never writes (a kind byte it does not know, an integer of the wrong size)
// mean the file was damaged or written by something else.
TEST(Damage, ForeignRecordsAreRefused) {
  struct Row {
    const char *name;
    std::string value;
  };
  const Row rows[] = {
      {"unknown kind", std::string("\x09\x01\x02\x03\x04", 5)},
      {"short integer", std::string("\x01\x01\x02\x03", 4)},
      {"no kind byte", std::string()},
      {"NUL inside text", std::string("\x05"
                                      "ab\0cd",
                                      6)},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    StoreDir dir;
    seed(dir);
    put_raw_records(dir, {{0x80000064u, r.value}});
    expect_refused(dir);
  }
}

// The data file must hold, whole, every page the newest snapshot reaches: a file of exactly the
// length LMDB gives for the snapshot's pages is a whole store; one cut a byte into the root page of
// the main tree is a cut one. The lengths are taken from LMDB itself, not from the store's decoder.
TEST(Damage, FileLengthRuleIsExact) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    const StoreDir dir;
    seed(dir);
    ASSERT_EQ(in_child([&] {
                MDB_env *env = nullptr;
                if (mdb_env_create(&env) != 0) return 1;
                if (mdb_env_open(env, dir.c_str(), MDB_RDONLY | MDB_NOLOCK, 0600) != 0) return 2;
                MDB_envinfo info{};
                MDB_stat st{};
                if (mdb_env_info(env, &info) != 0 || mdb_env_stat(env, &st) != 0) return 3;
                mdb_env_close(env);
                const off_t whole = static_cast<off_t>(info.me_last_pgno + 1) * st.ms_psize;
                return truncate(dir.file("data.mdb").c_str(), whole) == 0 ? 0 : 4;
              }),
              0);
    if (!cut) {
      const int h = open_csman(dir.c_str(), 0);
      ASSERT_GE(h, 0);
      char text[128] = {};
      EXPECT_EQ(read_csman_str_l(h, 0x80000000u + 199, text, sizeof text), 0);
      EXPECT_EQ(std::string(text), std::string(100, 't'));
      close_csman(h);
    } else {
      const std::string f = dir.file("data.mdb");
      const off_t newest =
          read_at<uint64_t>(f, kPage + kTxnIdAt) > read_at<uint64_t>(f, kTxnIdAt) ? kPage : 0;
      const auto root = static_cast<off_t>(read_at<uint64_t>(f, newest + kMainDbAt + 40));
      ASSERT_EQ(truncate(f.c_str(), (root + 1) * kPage - 1), 0);
      expect_refused(dir);
    }
  }
}

TEST(Damage, StoreThatCannotBeCreatedIsRefused) {
  StoreDir dir;
  const std::string file = dir.file("plain");
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const std::string &where : {file, file + "/store"}) {
    SCOPED_TRACE(where);
    testing::internal::CaptureStderr();
    const int h = open_csman(where.c_str(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(h, 0);
    EXPECT_NE(err.find("kvstore: cannot open the store in " + where), std::string::npos) << err;
  }
}

// A sound store next to a damaged one keeps working in the same process.
TEST(Damage, OtherStoresAreUnaffected) {
  StoreDir good, bad;
  seed(bad);
  ASSERT_EQ(truncate(bad.file("data.mdb").c_str(), 0), 0);
  const int h = open_csman(good.c_str(), 0);
  ASSERT_GE(h, 0);
  testing::internal::CaptureStderr();
  EXPECT_LT(open_csman(bad.c_str(), 0), 0);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(write_csman_int(h, 1, 7), 0);
  int v = 0;
  ASSERT_EQ(read_csman_int(h, 1, &v), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(close_csman(h), 0);
}

// A process that closed its last handle keeps the store's environment for its next open; a file
// emptied, cut short, garbled in its header or replaced meanwhile is noticed on that open.
TEST(Damage, IdleStoreIsCheckedAgainOnReuse) {
  const std::vector<Damage> cases = {
      {"emptied", [](const StoreDir &d) { ASSERT_EQ(truncate(d.file("data.mdb").c_str(), 0), 0); }},
      {"cut short",
       [](const StoreDir &d) { ASSERT_EQ(truncate(d.file("data.mdb").c_str(), kPage + 100), 0); }},
      {"header garbled",
       [](const StoreDir &d) {
         overwrite(d.file("data.mdb"), 0, 64, [](std::size_t i) { return static_cast<unsigned char>(i); });
       }},
      {"replaced by junk",
       [](const StoreDir &d) {
         ASSERT_EQ(rename(d.file("data.mdb").c_str(), d.file("old.mdb").c_str()), 0);
         const int fd = open(d.file("data.mdb").c_str(), O_WRONLY | O_CREAT, 0644);
         ASSERT_GE(fd, 0);
         const std::string junk(3 * kPage, 'j');
         ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
         close(fd);
       }},
  };
  for (const Damage &c : cases) {
    SCOPED_TRACE(c.name);
    StoreDir dir;
    const int h = open_csman(dir.c_str(), 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(write_csman_int(h, 1, 1), 0);
    ASSERT_EQ(close_csman(h), 0);
    c.apply(dir);
    expect_refused(dir);
  }
  // An idle store that is still sound is simply reused.
  StoreDir dir;
  const int h = open_csman(dir.c_str(), 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_csman_int(h, 1, 11), 0);
  ASSERT_EQ(close_csman(h), 0);
  const int again = open_csman(dir.c_str(), 0);
  ASSERT_GE(again, 0);
  int v = 0;
  ASSERT_EQ(read_csman_int(again, 1, &v), 0);
  EXPECT_EQ(v, 11);
  EXPECT_EQ(close_csman(again), 0);
}

// The page check must pass every sound store, whatever its shape: empty, one key, deep trees,
// values spread over overflow pages, and free lists left by clears and rewrites.
TEST(Damage, SoundStoresOfEveryShapeOpen) {
  struct Shape {
    const char *name;
    std::function<void(int h)> fill;
  };
  const std::vector<Shape> shapes = {
      {"empty", [](int) {}},
      {"one key", [](int h) { ASSERT_EQ(write_csman_int(h, 0x801E5F00, 73), 0); }},
      {"20000 keys",
       [](int h) {
         for (unsigned i = 0; i < 20000; ++i) ASSERT_EQ(write_csman_uint(h, i * 7919u, i), 0);
       }},
      {"large values",
       [](int h) {
         for (unsigned i = 0; i < 20; ++i) {
           const std::string big(1000 + i * 40000, static_cast<char>('a' + i));
           ASSERT_EQ(write_csman_str(h, i, big.c_str()), 0);
         }
       }},
      {"cleared and rewritten",
       [](int h) {
         const std::string text(300, 'v');
         for (int round = 0; round < 5; ++round) {
           for (unsigned i = 0; i < 2000; ++i) ASSERT_EQ(write_csman_str(h, i, text.c_str()), 0);
           for (unsigned i = 0; i < 2000; i += 2) ASSERT_EQ(write_csman(h, i, nullptr, 0, CSM_KIND_CLEAR), 0);
         }
       }},
  };
  for (const Shape &shape : shapes) {
    SCOPED_TRACE(shape.name);
    StoreDir dir;
    const int h = open_csman(dir.c_str(), 0);
    ASSERT_GE(h, 0);
    shape.fill(h);
    ASSERT_EQ(close_csman(h), 0);
    // Another process opens it, and so checks every page.
    testing::internal::CaptureStderr();
    const int status = in_child([&] {
      const int again = open_csman(dir.c_str(), 0);
      return again >= 0 && close_csman(again) == 0 ? 0 : 1;
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err, "");
  }
}

// Random bytes scattered over the data pages: whatever they hit, opening and reading either fail
// cleanly or work; the process never dies. Each attempt runs in a child so a crash is seen.
TEST(Damage, ScatteredGarbageNeverCrashes) {
  StoreDir pristine;
  seed(pristine);
  const std::string image = [&] {
    std::string bytes;
    FILE *f = fopen(pristine.file("data.mdb").c_str(), "rb");
    char buf[65536];
    std::size_t n;
    while (f != nullptr && (n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    if (f != nullptr) fclose(f);
    return bytes;
  }();
  ASSERT_GT(image.size(), 12 * static_cast<std::size_t>(kPage));
  const std::size_t data_bytes = image.size() - 2 * kPage;
  unsigned seed_value = 12345;
  const auto next = [&] {
    seed_value = seed_value * 1103515245u + 12345u;
    return seed_value >> 8;
  };
  int refused = 0;
  for (int attempt = 0; attempt < 60; ++attempt) {
    StoreDir dir;
    std::string damaged = image;
    for (int i = 0; i < 50; ++i) damaged[2 * kPage + next() % data_bytes] = static_cast<char>(next());
    {
      FILE *f = fopen(dir.file("data.mdb").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(fwrite(damaged.data(), 1, damaged.size(), f), damaged.size());
      fclose(f);
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      freopen("/dev/null", "w", stderr);
      const int h = open_csman(dir.c_str(), 0);
      if (h < 0) _exit(3);
      char buf[128];
      for (unsigned k = 0; k < 200; ++k) read_csman_str_l(h, 0x80000000u + k, buf, sizeof buf);
      write_csman_int(h, 0x90000000u, 1);
      _exit(close_csman(h) == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "attempt " << attempt << " died with signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 3) ++refused;
  }
  EXPECT_GT(refused, 30) << "most scattered damage hits the page structure and must be refused";
}

// The newer header page's offset in the file.
off_t newest_header(const std::string &file) {
  return read_at<uint64_t>(file, kPage + kTxnIdAt) > read_at<uint64_t>(file, kTxnIdAt) ? kPage : 0;
}

// The first free-list record that lists pages inline: offset of its last (lowest) page number.
off_t lowest_free_entry(const std::string &file) {
  const uint64_t root = read_at<uint64_t>(file, newest_header(file) + kFreeDbAt + 40);
  EXPECT_NE(root, ~uint64_t{0}) << "the seeded store has no free list";
  const off_t page = static_cast<off_t>(root) * kPage;
  EXPECT_EQ(read_at<uint16_t>(file, page + 10) & 0x02, 0x02) << "free list root is not a leaf";
  const unsigned nodes = (read_at<uint16_t>(file, page + 12) - 16u) / 2u;
  for (unsigned i = 0; i < nodes; ++i) {
    const off_t node = page + read_at<uint16_t>(file, page + 16 + 2 * i);
    if (read_at<uint16_t>(file, node + 4) & 0x01) continue;  // on overflow pages
    const off_t list = node + 8 + read_at<uint16_t>(file, node + 6);
    const uint64_t count = read_at<uint64_t>(file, list);
    if (count > 0) return list + static_cast<off_t>(8 * count);
  }
  ADD_FAILURE() << "no inline free list";
  return 0;
}

std::string whole_file(const std::string &path) { return slurp(path); }

// Every key of seed(), each with its text.
void expect_seeded_keys(const std::string &dir) {
  const int h = open_csman(dir.c_str(), 0);
  ASSERT_GE(h, 0);
  for (unsigned i = 0; i < 200; ++i) {
    char text[128] = {};
    ASSERT_EQ(read_csman_str_l(h, 0x80000000u + i, text, sizeof text), 0) << i;
    EXPECT_EQ(std::string(text), std::string(100, 't'));
  }
  close_csman(h);
}

// Damage to the header pages that LMDB itself trusts: a page size of 0 on the newer page (a
// division by zero in every opener), the newest snapshot on the header page of the other parity
// (every reader takes the older, unchecked snapshot), database flags this store never sets (sorted
// duplicates on the main database, 0xff on the free list: the first write dies), a free list that
// hands out a header page (the next write overwrites it: the store is gone), a tree depth of
// 65535. Each is refused by every opener without a signal and with the file untouched; `kvstore
// check` names the file; `kvstore salvage` copies all 200 keys into a fresh store.
TEST(Damage, DamagedHeaderPagesAreRefusedAndTheKeysSalvaged) {
  const std::vector<Damage> cases = {
      {"newer header page has page size 0",
       [](const StoreDir &d) {
         const std::string f = d.file("data.mdb");
         write_at<uint32_t>(f, newest_header(f) + kPageSizeAt, 0);
       }},
      {"newest snapshot on the header page of the other parity",
       [](const StoreDir &d) {
         const std::string f = d.file("data.mdb");
         const off_t newest = newest_header(f), older = kPage - newest;
         write_at<uint64_t>(f, older + kTxnIdAt, read_at<uint64_t>(f, newest + kTxnIdAt) + 2);
       }},
      {"sorted duplicates on the main database",
       [](const StoreDir &d) {
         const std::string f = d.file("data.mdb");
         write_at<uint16_t>(f, newest_header(f) + kMainDbAt + 4, 0x0C);
       }},
      {"free list flags 0xff",
       [](const StoreDir &d) {
         const std::string f = d.file("data.mdb");
         write_at<uint16_t>(f, newest_header(f) + kFreeDbAt + 4, 0xFF);
       }},
      {"free list names page 0",
       [](const StoreDir &d) {
         write_at<uint64_t>(d.file("data.mdb"), lowest_free_entry(d.file("data.mdb")), 0);
       }},
      {"free list names page 1",
       [](const StoreDir &d) {
         write_at<uint64_t>(d.file("data.mdb"), lowest_free_entry(d.file("data.mdb")), 1);
       }},
      {"free list names a page of the main tree",
       [](const StoreDir &d) {
         const std::string f = d.file("data.mdb");
         write_at<uint64_t>(f, lowest_free_entry(f), read_at<uint64_t>(f, newest_header(f) + kMainDbAt + 40));
       }},
      {"main tree depth 65535",
       [](const StoreDir &d) {
         const std::string f = d.file("data.mdb");
         write_at<uint16_t>(f, newest_header(f) + kMainDbAt + 6, 0xFFFF);
       }},
      {"main tree depth one less than it is",
       [](const StoreDir &d) {
         const std::string f = d.file("data.mdb");
         const off_t at = newest_header(f) + kMainDbAt + 6;
         write_at<uint16_t>(f, at, static_cast<uint16_t>(read_at<uint16_t>(f, at) - 1));
       }},
  };
  for (const Damage &c : cases) {
    SCOPED_TRACE(c.name);
    StoreDir dir, work, rescued;
    seed(dir);
    c.apply(dir);
    if (testing::Test::HasFailure()) return;
    const std::string before = whole_file(dir.file("data.mdb"));
    // Opening, reading and writing, as any store user would: refused, never a signal.
    EXPECT_EQ(in_child([&] {
                freopen("/dev/null", "w", stderr);
                const int h = open_csman(dir.c_str(), 0);
                if (h >= 0) {
                  char buf[128];
                  for (unsigned k = 0; k < 200; ++k) read_csman_str_l(h, 0x80000000u + k, buf, sizeof buf);
                  write_csman_int(h, 0x90000000u, 1);
                  return 4;
                }
                return 3;
              }),
              3);
    expect_refused(dir);
    const ToolRun check = run_tool(dir.path(), {"check"}, work);
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find(dir.file("data.mdb") + " is "), std::string::npos) << check.err;
    const ToolRun salvage = run_tool(dir.path(), {"salvage", rescued.path()}, work);
    EXPECT_EQ(salvage.status, 0) << salvage.err;
    EXPECT_NE(salvage.out.find("salvaged 200 keys"), std::string::npos) << salvage.out;
    EXPECT_NE(salvage.out.find("; 0 could not be read"), std::string::npos) << salvage.out;
    expect_seeded_keys(rescued.path());
    EXPECT_EQ(run_tool(rescued.path(), {"check"}, work).status, 0);
    EXPECT_TRUE(whole_file(dir.file("data.mdb")) == before) << "the damaged store was changed";
  }
}

// Zeroes a data page of the main tree of seed()'s store: the second child of its root.
void lose_a_data_page(const std::string &f) {
  const uint64_t root = read_at<uint64_t>(f, newest_header(f) + kMainDbAt + 40);
  const off_t root_page = static_cast<off_t>(root) * kPage;
  ASSERT_EQ(read_at<uint16_t>(f, root_page + 10) & 0x01, 0x01) << "200 keys make a branch root";
  // The second child of the root: lo | hi << 16 of its node.
  const off_t node = root_page + read_at<uint16_t>(f, root_page + 16 + 2);
  const uint64_t child = read_at<uint16_t>(f, node) | (uint64_t{read_at<uint16_t>(f, node + 2)} << 16);
  overwrite(f, static_cast<off_t>(child) * kPage, kPage, [](std::size_t) { return 0; });
}

// A data page of the main tree lost: salvage copies the keys of the other pages, each with its
// value, and counts the ones it could not read; together they are all the store held.
TEST(Damage, SalvageCountsTheKeysOfALostPage) {
  StoreDir dir, work, rescued;
  seed(dir);
  const std::string f = dir.file("data.mdb");
  lose_a_data_page(f);
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(run_tool(dir.path(), {"check"}, work).status, 1);
  const ToolRun r = run_tool(dir.path(), {"salvage", rescued.path()}, work);
  EXPECT_EQ(r.status, 4) << r.err;  // copied what it could, some keys lost
  unsigned copied = 0, lost = 0;
  ASSERT_EQ(
      std::sscanf(r.out.c_str(), "salvaged %u keys from %*s into %*s %u could not be read", &copied, &lost),
      2)
      << r.out;
  EXPECT_GT(copied, 0u);
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(copied + lost, 200u);
  const int h = open_csman(rescued.c_str(), 0);
  ASSERT_GE(h, 0);
  unsigned found = 0;
  for (unsigned i = 0; i < 200; ++i) {
    char text[128] = {};
    if (read_csman_str_l(h, 0x80000000u + i, text, sizeof text) != 0) continue;
    ++found;
    EXPECT_EQ(std::string(text), std::string(100, 't'));
  }
  EXPECT_EQ(found, copied);
  close_csman(h);
  // A salvage never writes over a store.
  EXPECT_EQ(run_tool(dir.path(), {"salvage", rescued.path()}, work).status, 1);
}

// A lost data page together with a damaged key count in the header page: the count then tells nothing
// (none, fewer than were found, more than the file could ever hold), and the loss is still reported:
// status 4, some keys copied, at least one not read.
TEST(Damage, SalvageReportsALostPageWhateverTheKeyCountSays) {
  const struct {
    const char *what;
    uint64_t count;
  } cases[] = {{"no keys", 0}, {"one key", 1}, {"more than the file holds", uint64_t{1} << 40}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    StoreDir dir, work, rescued;
    seed(dir);
    const std::string f = dir.file("data.mdb");
    lose_a_data_page(f);
    if (testing::Test::HasFatalFailure()) return;
    write_at<uint64_t>(f, newest_header(f) + kMainDbAt + 32, c.count);
    const ToolRun r = run_tool(dir.path(), {"salvage", rescued.path()}, work);
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    unsigned copied = 0, lost = 0;
    ASSERT_EQ(
        std::sscanf(r.out.c_str(), "salvaged %u keys from %*s into %*s %u could not be read", &copied, &lost),
        2)
        << r.out;
    EXPECT_GT(copied, 0u);
    EXPECT_LT(copied, 200u);
    EXPECT_GT(lost, 0u);
  }
}

// A store that grew over many steps of its data file: every byte of the file has its blocks (so no
// write through the map can fault on a full file system), `kvstore check` walks it as sound and
// `kvstore salvage` copies every key; a leaf page lost in the grown part is found by both.
TEST(Damage, GrownStoreIsCheckedAndSalvagedWhole) {
  constexpr unsigned kKeys = 3000;
  const auto value = [](unsigned i) { return std::string(300, static_cast<char>('a' + i % 26)); };
  StoreDir dir, work, rescued, rescued_after_loss;
  ASSERT_EQ(in_child([&] {
              const int h = open_csman(dir.c_str(), 0);
              if (h < 0) return 1;
              for (unsigned i = 0; i < kKeys; ++i) {
                if (write_csman_str(h, 0x80000000u + i, value(i).c_str()) != 0) return 2;
              }
              return close_csman(h) == 0 ? 0 : 3;
            }),
            0);
  const std::string f = dir.file("data.mdb");
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 8 * 65536) << "3000 values of 300 bytes take many steps";
  EXPECT_GE(static_cast<off_t>(st.st_blocks) * 512, st.st_size) << "a part of the data file has no blocks";

  const ToolRun check = run_tool(dir.path(), {"check"}, work);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, f + " is sound (3000 keys)\n");
  const ToolRun salvage = run_tool(dir.path(), {"salvage", rescued.path()}, work);
  EXPECT_EQ(salvage.status, 0) << salvage.err;
  EXPECT_NE(salvage.out.find("salvaged 3000 keys"), std::string::npos) << salvage.out;
  EXPECT_NE(salvage.out.find("; 0 could not be read"), std::string::npos) << salvage.out;
  {
    const int h = open_csman(rescued.c_str(), 0);
    ASSERT_GE(h, 0);
    for (unsigned i = 0; i < kKeys; ++i) {
      char text[512] = {};
      ASSERT_EQ(read_csman_str_l(h, 0x80000000u + i, text, sizeof text), 0) << i;
      ASSERT_EQ(std::string(text), value(i)) << i;
    }
    close_csman(h);
  }

  // The root's child with the highest page number: a leaf well past the first step of the file.
  const off_t root_page = static_cast<off_t>(read_at<uint64_t>(f, newest_header(f) + kMainDbAt + 40)) * kPage;
  ASSERT_EQ(read_at<uint16_t>(f, root_page + 10) & 0x01, 0x01) << "3000 keys make a branch root";
  const unsigned children = (read_at<uint16_t>(f, root_page + 12) - 16u) / 2u;
  uint64_t far = 0;
  for (unsigned i = 0; i < children; ++i) {
    const off_t node = root_page + read_at<uint16_t>(f, root_page + 16 + 2 * static_cast<off_t>(i));
    far = std::max(far, read_at<uint16_t>(f, node) | (uint64_t{read_at<uint16_t>(f, node + 2)} << 16));
  }
  ASSERT_GT(far * kPage, 65536u) << "no page of the tree lies past the first step";
  overwrite(f, static_cast<off_t>(far) * kPage, kPage, [](std::size_t) { return 0; });
  EXPECT_EQ(run_tool(dir.path(), {"check"}, work).status, 1);
  const ToolRun lost_run = run_tool(dir.path(), {"salvage", rescued_after_loss.path()}, work);
  EXPECT_EQ(lost_run.status, 4) << lost_run.err;
  unsigned copied = 0, lost = 0;
  ASSERT_EQ(std::sscanf(lost_run.out.c_str(), "salvaged %u keys from %*s into %*s %u could not be read",
                        &copied, &lost),
            2)
      << lost_run.out;
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(copied + lost, kKeys);
  expect_refused(dir);
}

}  // namespace
