// Configuration store speed, each figure against a raw-LMDB baseline measured in the same run.
//
//   get:          one typed read (read_csman_uint) of a store of 2000 keys, against mdb_get through a
//                 renewed read transaction of the same environment settings. Goal: median <= 2 us.
//   group write:  open_csman, 330 typed writes (the size of a record group) and close_csman, into a
//                 store that holds 3000 other keys (texts of 32 bytes) as a router's does, against
//                 the same 330 puts on raw LMDB, one committed transaction each. Goals: <= 1 ms and
//                 <= 1.5x the baseline. Measured twice:
//                 - reopened: no other handle of the store is open in the process; the environment
//                   the previous group left idle is reused after its quick check; baseline: raw
//                   environment open, puts, close;
//                 - held: the process keeps a handle open, as a long-running service does, so the
//                   group shares its environment; baseline: the puts on an open raw environment.
//                 The raw baseline writes through a writable map (MDB_WRITEMAP), as the store did
//                 before it wrote with write(2) so that a full file system fails a write instead
//                 of killing the writer: the ratio is what that costs.
//   durable write: one typed write on a held handle of a store (3000 keys) in durable mode (each
//                 commit on disk before the call returns), against the same write in the default
//                 fast mode. No goal: the price of a flush per commit on this machine's disk.
//   first open:   open_csman and close_csman of a store (3330 keys) the process has not open, which
//                 opens the environment and checks every page and record of the store; against a
//                 raw environment open and close. No goal; shown for what a program start pays.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lmdb.h>
#include <unistd.h>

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
constexpr unsigned kFlags = MDB_NOSYNC | MDB_MAPASYNC | MDB_WRITEMAP | MDB_NOTLS | MDB_NORDAHEAD;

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
  explicit RawEnv(const std::string &dir) {
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, 64u << 20);
    if (mdb_env_open(env, dir.c_str(), kFlags, 0664) != 0) std::abort();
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

// 3000 text values at keys apart from the group's, in the store's record form.
void seed_others(const std::string &dir) {
  RawEnv raw(dir);
  for (int i = 0; i < kOtherKeys; ++i) {
    unsigned char v[33] = {5};
    std::memset(v + 1, 'o', 32);
    raw.put(0x00100000u + static_cast<unsigned>(i), v, sizeof v);
  }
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
  seed_others(dir);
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
  seed_others(dir);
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
  seed_others(dir);
  group_write(dir);
  for (auto _ : state) RawEnv raw(dir);
  remove_dir(dir);
}

constexpr int kReps = 9;
BENCHMARK(BM_RawGet)->Repetitions(kReps)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreGet)->Repetitions(kReps)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawGroupWrite)->Unit(benchmark::kMicrosecond)->Repetitions(kReps)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawGroupPuts)->Unit(benchmark::kMicrosecond)->Repetitions(kReps)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreGroupWrite)->Unit(benchmark::kMicrosecond)->Repetitions(kReps)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreGroupWriteHeld)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kReps)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreWriteFast)->Unit(benchmark::kMicrosecond)->Repetitions(kReps)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreWriteDurable)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kReps)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RawFirstOpen)->Unit(benchmark::kMicrosecond)->Repetitions(kReps)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreFirstOpen)->Unit(benchmark::kMicrosecond)->Repetitions(kReps)->ReportAggregatesOnly(true);

// Console output plus the medians, kept for the ratio lines printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        medians_[r.run_name.function_name] =
            r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      }
    }
  }
  // Median in nanoseconds.
  double ns(const std::string &name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> medians_;
};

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
  const double raw_get = reporter.ns("BM_RawGet"), get = reporter.ns("BM_StoreGet");
  const double raw_group = reporter.ns("BM_RawGroupWrite"), raw_puts = reporter.ns("BM_RawGroupPuts"),
               group = reporter.ns("BM_StoreGroupWrite"), held = reporter.ns("BM_StoreGroupWriteHeld"),
               raw_first = reporter.ns("BM_RawFirstOpen"), first = reporter.ns("BM_StoreFirstOpen"),
               fast = reporter.ns("BM_StoreWriteFast"), durable = reporter.ns("BM_StoreWriteDurable");
  // A figure or its baseline left out by --benchmark_filter has no verdict.
  const auto verdict = [](double t, double base, double limit, double ratio) {
    if (t <= 0 || base <= 0) return "not run";
    return t <= limit && t <= ratio * base ? "met" : "MISSED";
  };
  std::printf(
      "\nstore get:             median %8.0f ns  baseline %8.0f ns  ratio %.2fx  (goal: <= 2000 ns)  %s\n",
      get, raw_get, raw_get > 0 ? get / raw_get : 0, verdict(get, raw_get, 2000, 1e9));
  std::printf(
      "group write, reopened: median %8.1f us  baseline %8.1f us  ratio %.2fx  (goal: <= 1000 us, <= 1.5x)  "
      "%s\n",
      group / 1e3, raw_group / 1e3, raw_group > 0 ? group / raw_group : 0,
      verdict(group, raw_group, 1e6, 1.5));
  std::printf(
      "group write, held:     median %8.1f us  baseline %8.1f us  ratio %.2fx  (goal: <= 1000 us, <= 1.5x)  "
      "%s\n",
      held / 1e3, raw_puts / 1e3, raw_puts > 0 ? held / raw_puts : 0, verdict(held, raw_puts, 1e6, 1.5));
  std::printf("durable write:         median %8.1f us  fast mode %8.1f us  ratio %.2fx  (no goal)\n",
              durable / 1e3, fast / 1e3, fast > 0 ? durable / fast : 0);
  std::printf("first open:            median %8.1f us  baseline %8.1f us  ratio %.2fx  (no goal)\n",
              first / 1e3, raw_first / 1e3, raw_first > 0 ? first / raw_first : 0);
  benchmark::Shutdown();
  return 0;
}
