// Configuration store speed, each figure against raw LMDB measured in the same run, through its
// writable map with the flags the store opens its environment with (MDB_WRITEMAP, MDB_NOTLS,
// MDB_NORDAHEAD, and MDB_NOSYNC but in durable mode) and a map of the store's capacity (64 MiB).
//
//   get:          one typed read (read_csman_uint) of a store of 2000 keys, against mdb_get through a
//                 renewed read transaction. Goal: <= 1.5x.
//   group write:  open_csman, 330 typed writes (the size of a record group) and close_csman, into a
//                 store that holds 3000 other keys (texts of 32 bytes) as a router's does, against
//                 the same 330 puts on raw LMDB, one committed transaction each. Measured twice:
//                 - reopened: no other handle of the store is open in the process; the environment
//                   the previous group left idle is reused after its quick check; baseline: raw
//                   environment open, puts, close. Goal: <= 1.5x;
//                 - held: the process keeps a handle open, as a long-running service does, so the
//                   group shares its environment; baseline: the puts on an open raw environment.
//                   Goal: <= 1.3x.
//   durable write: one typed write on a held handle of a store (3000 keys) in durable mode (each
//                 commit on disk before the call returns), against one put on raw LMDB without
//                 MDB_NOSYNC; the fast mode's single write is shown beside it. No goal: the figure
//                 shows that the store flushes as raw LMDB does (a flush costs what this machine's
//                 disk takes; on a tmpfs it costs next to nothing, so run with TMPDIR on a disk).
//   first open:   open_csman and close_csman of a store (3330 keys) the process has not open, which
//                 opens the environment and checks every page and record of the store; against a
//                 raw environment open and close. Goal: <= 3x.
//
// The stores of the store's figures are written through the store (its data file grows in steps of
// reserved blocks), those of the baselines through raw LMDB (a sparse file as long as the map).
// Each figure is the median of the repetitions; min and max are printed beside it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lmdb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kvstore.h"

namespace {

constexpr int kKeys = 2000;
constexpr int kGroupWrites = 330;
// The rest of a router's settings around the group: group writes go into a store of this many keys.
constexpr int kOtherKeys = 3000;
// The store's own environment flags (fast mode; durable mode leaves out MDB_NOSYNC).
constexpr unsigned kFlags = MDB_WRITEMAP | MDB_NOTLS | MDB_NORDAHEAD | MDB_NOSYNC;

std::string make_dir() {
  // $TMPDIR chooses the file system: the router keeps its store on a tmpfs (TMPDIR=/dev/shm).
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench_kvstore.XXXXXX";
  const char *d = mkdtemp(tmpl.data());
  if (d == nullptr) std::abort();
  return d;
}

void remove_dir(const std::string &d) {
  for (const char *f : {"data.mdb", "lock.mdb", "open.lock"}) unlink((d + "/" + f).c_str());
  rmdir(d.c_str());
}

// The key set of a group: a base key with strides, mixed kinds.
unsigned group_key(int i) { return 0x801E0000u + static_cast<unsigned>(i) * 16u; }

struct RawEnv {
  MDB_env *env = nullptr;
  MDB_dbi dbi = 0;
  explicit RawEnv(const std::string &dir, bool durable = false) {
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, 64u << 20);
    if (mdb_env_open(env, dir.c_str(), durable ? kFlags & ~MDB_NOSYNC : kFlags, 0600) != 0) std::abort();
    MDB_txn *t;
    mdb_txn_begin(env, nullptr, 0, &t);
    mdb_dbi_open(t, nullptr, MDB_INTEGERKEY | MDB_CREATE, &dbi);
    mdb_txn_commit(t);
  }
  ~RawEnv() { mdb_env_close(env); }
  void put(unsigned key, const void *data, size_t n) {
    MDB_txn *t;
    mdb_txn_begin(env, nullptr, 0, &t);
    MDB_val k{sizeof key, &key}, v{n, const_cast<void *>(data)};
    mdb_put(t, dbi, &k, &v, 0);
    mdb_txn_commit(t);
  }
};

unsigned other_key(int i) { return 0x00100000u + static_cast<unsigned>(i); }

// 3000 text values at keys apart from the group's, in the store's record form, through raw LMDB.
void seed_others_raw(const std::string &dir) {
  RawEnv raw(dir);
  for (int i = 0; i < kOtherKeys; ++i) {
    unsigned char v[33] = {5};
    std::memset(v + 1, 'o', 32);
    raw.put(other_key(i), v, sizeof v);
  }
}

// The same values through the store, by another process: this one keeps no idle environment of the
// store, so its first open here takes on the store's mode as it is then.
void seed_others(const std::string &dir) {
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    const std::string text(32, 'o');
    const int h = open_csman(dir.c_str(), 0);
    if (h < 0) _exit(1);
    for (int i = 0; i < kOtherKeys; ++i) {
      if (write_csman_str(h, other_key(i), text.c_str()) != 0) _exit(2);
    }
    _exit(close_csman(h) == 0 ? 0 : 3);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void BM_RawGet(benchmark::State &state) {
  const std::string dir = make_dir();
  {
    RawEnv raw(dir);
    for (int i = 0; i < kKeys; ++i) {
      unsigned char v[5] = {2, 1, 2, 3, 4};
      raw.put(group_key(i), v, sizeof v);
    }
    MDB_txn *t;
    mdb_txn_begin(raw.env, nullptr, MDB_RDONLY, &t);
    mdb_txn_reset(t);
    int i = 0;
    for (auto _ : state) {
      unsigned key = group_key(i++ % kKeys);
      mdb_txn_renew(t);
      MDB_val k{sizeof key, &key}, v{};
      unsigned out = 0;
      if (mdb_get(t, raw.dbi, &k, &v) == 0) std::memcpy(&out, static_cast<char *>(v.mv_data) + 1, 4);
      mdb_txn_reset(t);
      benchmark::DoNotOptimize(out);
    }
    mdb_txn_abort(t);
  }
  remove_dir(dir);
}

void BM_StoreGet(benchmark::State &state) {
  const std::string dir = make_dir();
  const int h = open_csman(dir.c_str(), 0);
  for (int i = 0; i < kKeys; ++i) write_csman_uint(h, group_key(i), 0x04030201u);
  int i = 0;
  for (auto _ : state) {
    unsigned out = 0;
    read_csman_uint(h, group_key(i++ % kKeys), &out);
    benchmark::DoNotOptimize(out);
  }
  close_csman(h);
  remove_dir(dir);
}

void BM_RawGroupWrite(benchmark::State &state) {
  const std::string dir = make_dir();
  seed_others_raw(dir);
  char text[33] = "EC25EFAR06A09M4G_30.003.30.003";
  for (auto _ : state) {
    RawEnv raw(dir);
    for (int i = 0; i < kGroupWrites; ++i) {
      unsigned char v[40];
      size_t n;
      if (i % 5 == 4) {
        v[0] = 5;
        n = std::strlen(text);
        std::memcpy(v + 1, text, n);
        n += 1;
      } else {
        v[0] = 2;
        unsigned x = static_cast<unsigned>(i);
        std::memcpy(v + 1, &x, 4);
        n = 5;
      }
      raw.put(group_key(i), v, n);
    }
  }
  remove_dir(dir);
}

void BM_RawGroupPuts(benchmark::State &state) {
  const std::string dir = make_dir();
  seed_others_raw(dir);
  {
    RawEnv raw(dir);
    char text[33] = "EC25EFAR06A09M4G_30.003.30.003";
    for (auto _ : state) {
      for (int i = 0; i < kGroupWrites; ++i) {
        unsigned char v[40];
        size_t n;
        if (i % 5 == 4) {
          v[0] = 5;
          n = std::strlen(text);
          std::memcpy(v + 1, text, n);
          n += 1;
        } else {
          v[0] = 2;
          unsigned x = static_cast<unsigned>(i);
          std::memcpy(v + 1, &x, 4);
          n = 5;
        }
        raw.put(group_key(i), v, n);
      }
    }
  }
  remove_dir(dir);
}

void group_write(const std::string &dir) {
  static const char text[] = "EC25EFAR06A09M4G_30.003.30.003";
  const int h = open_csman(dir.c_str(), 0);
  for (int i = 0; i < kGroupWrites; ++i) {
    if (i % 5 == 4) {
      write_csman_str(h, group_key(i), text);
    } else if (i % 2 == 0) {
      write_csman_uint(h, group_key(i), static_cast<unsigned>(i));
    } else {
      write_csman_int(h, group_key(i), i);
    }
  }
  close_csman(h);
}

void BM_StoreGroupWrite(benchmark::State &state) {
  const std::string dir = make_dir();
  seed_others(dir);
  for (auto _ : state) group_write(dir);
  remove_dir(dir);
}

void BM_StoreGroupWriteHeld(benchmark::State &state) {
  const std::string dir = make_dir();
  seed_others(dir);
  const int held = open_csman(dir.c_str(), 0);
  for (auto _ : state) group_write(dir);
  close_csman(held);
  remove_dir(dir);
}

// Durable mode is the file "durable" in the store directory (what `kvstore mode durable` makes).
void single_writes(benchmark::State &state, bool durable) {
  const std::string dir = make_dir();
  seed_others(dir);
  const std::string mark = dir + "/durable";
  if (durable) close(open(mark.c_str(), O_WRONLY | O_CREAT, 0600));
  const int h = open_csman(dir.c_str(), 0);
  int i = 0;
  for (auto _ : state) {
    write_csman_int(h, group_key(i % kGroupWrites), i);
    ++i;
  }
  close_csman(h);
  unlink(mark.c_str());
  remove_dir(dir);
}

void BM_StoreWriteFast(benchmark::State &state) { single_writes(state, false); }
void BM_StoreWriteDurable(benchmark::State &state) { single_writes(state, true); }

void BM_RawWriteDurable(benchmark::State &state) {
  const std::string dir = make_dir();
  seed_others_raw(dir);
  {
    RawEnv raw(dir, true);
    int i = 0;
    for (auto _ : state) {
      unsigned char v[5] = {1};
      std::memcpy(v + 1, &i, 4);
      raw.put(group_key(i % kGroupWrites), v, sizeof v);
      ++i;
    }
  }
  remove_dir(dir);
}

// Five stores in turn: more than the process keeps idle, so every open is a first open.
void BM_StoreFirstOpen(benchmark::State &state) {
  std::vector<std::string> dirs;
  for (int i = 0; i < 5; ++i) {
    dirs.push_back(make_dir());
    seed_others(dirs.back());
    group_write(dirs.back());
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const int h = open_csman(dirs[i++ % dirs.size()].c_str(), 0);
    benchmark::DoNotOptimize(h);
    close_csman(h);
  }
  for (const auto &d : dirs) remove_dir(d);
}

void BM_RawFirstOpen(benchmark::State &state) {
  const std::string dir = make_dir();
  seed_others_raw(dir);
  {
    RawEnv raw(dir);
    for (int i = 0; i < kGroupWrites; ++i) {
      unsigned char v[5] = {2};
      std::memcpy(v + 1, &i, 4);
      raw.put(group_key(i), v, sizeof v);
    }
  }
  for (auto _ : state) RawEnv raw(dir);
  remove_dir(dir);
}

constexpr int kReps = 9;

double smallest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

// Repeated, with the median, min and max of the repetitions reported.
benchmark::internal::Benchmark *repeated(benchmark::internal::Benchmark *b) {
  return b->Repetitions(kReps)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", smallest)
      ->ComputeStatistics("max", largest);
}

BENCHMARK(BM_RawGet)->Apply([](benchmark::internal::Benchmark *b) { repeated(b); });
BENCHMARK(BM_StoreGet)->Apply([](benchmark::internal::Benchmark *b) { repeated(b); });
BENCHMARK(BM_RawGroupWrite)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
  repeated(b);
});
BENCHMARK(BM_RawGroupPuts)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
  repeated(b);
});
BENCHMARK(BM_StoreGroupWrite)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
  repeated(b);
});
BENCHMARK(BM_StoreGroupWriteHeld)
    ->Unit(benchmark::kMicrosecond)
    ->Apply([](benchmark::internal::Benchmark *b) { repeated(b); });
BENCHMARK(BM_StoreWriteFast)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
  repeated(b);
});
BENCHMARK(BM_StoreWriteDurable)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
  repeated(b);
});
BENCHMARK(BM_RawWriteDurable)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
  repeated(b);
});
BENCHMARK(BM_RawFirstOpen)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
  repeated(b);
});
BENCHMARK(BM_StoreFirstOpen)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark *b) {
  repeated(b);
});

// One figure: the median, min and max of its repetitions, in nanoseconds.
struct Figure {
  double median = 0, min = 0, max = 0;
};

// Console output plus each benchmark's figure, kept for the ratio lines printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      if (r.run_type != Run::RT_Aggregate) continue;
      const double ns = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      Figure &f = figures_[r.run_name.function_name];
      if (r.aggregate_name == "median") f.median = ns;
      if (r.aggregate_name == "min") f.min = ns;
      if (r.aggregate_name == "max") f.max = ns;
    }
  }
  Figure figure(const std::string &name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? Figure{} : it->second;
  }

 private:
  std::map<std::string, Figure> figures_;
};

// One line: the figure and its baseline (median, min-max, in `unit_ns`), the ratio of the medians
// and, when there is a goal, whether it was met.
void line(const char *what, const Figure &f, const char *base_what, const Figure &base, double unit_ns,
          const char *unit, double goal) {
  const double ratio = base.median > 0 ? f.median / base.median : 0;
  std::printf("%-22s median %8.1f %s (%.1f-%.1f)  %s %8.1f %s (%.1f-%.1f)  ratio %.2fx", what,
              f.median / unit_ns, unit, f.min / unit_ns, f.max / unit_ns, base_what, base.median / unit_ns,
              unit, base.min / unit_ns, base.max / unit_ns, ratio);
  if (f.median <= 0 || base.median <= 0) {
    std::printf("  not run\n");
  } else if (goal > 0) {
    std::printf("  (goal: <= %.1fx)  %s\n", goal, ratio <= goal ? "met" : "MISSED");
  } else {
    std::printf("  (no goal)\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Repetitions of the figures and their baselines run interleaved, so a change of machine load
  // during the run falls on both sides of a ratio alike (a flag given on the command line wins).
  std::vector<char *> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto f = [&](const char *name) { return reporter.figure(name); };
  std::printf("\n");
  line("store get:", f("BM_StoreGet"), "raw", f("BM_RawGet"), 1, "ns", 1.5);
  line("group write, reopened:", f("BM_StoreGroupWrite"), "raw", f("BM_RawGroupWrite"), 1e3, "us", 1.5);
  line("group write, held:", f("BM_StoreGroupWriteHeld"), "raw", f("BM_RawGroupPuts"), 1e3, "us", 1.3);
  line("first open:", f("BM_StoreFirstOpen"), "raw", f("BM_RawFirstOpen"), 1e3, "us", 3.0);
  line("durable write:", f("BM_StoreWriteDurable"), "raw", f("BM_RawWriteDurable"), 1e3, "us", 0);
  const Figure fast = f("BM_StoreWriteFast");
  std::printf("%-22s median %8.1f us (%.1f-%.1f)  the same write in the default fast mode\n",
              "fast write:", fast.median / 1e3, fast.min / 1e3, fast.max / 1e3);
  benchmark::Shutdown();
  return 0;
}
