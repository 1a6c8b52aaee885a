// The store engine: one LMDB environment per store directory and process, shared by every handle
// of that process that names the same directory.
//
// LMDB forbids opening one environment twice in a process (closing the second copy would drop the
// first one's file locks), so handles are small numbers that point at a shared, reference-counted
// environment. An environment is never used across fork(): a child marks the copies it inherited
// as abandoned and opens its own on first use.
//
// Every write is its own committed transaction, so it is visible to every process the moment the
// call returns. How soon it is on disk is the store's durability mode (durability()):
// - fast (the default): the kernel flushes commits when it likes (MDB_NOSYNC). A crashed process
//   loses nothing it committed; a power cut can lose the last writes and, on a store kept on
//   flash, damage the file. Right for the router's store in RAM-backed storage, which the
//   platform rebuilds or restores at boot: a flush would buy nothing there.
// - durable: each commit is on disk before the call returns (LMDB syncs the data pages, then
//   the header page). For a store kept on flash; each write costs a flush or two.
//
// Writes go through LMDB's writable map (MDB_WRITEMAP): a commit is a few stores into memory instead
// of a system call per page. A write through a shared map into a file system that has run out of
// room kills the writer with SIGBUS, so no page of the map may lack its blocks: the data file is
// given its blocks (posix_fallocate) before the map reaches them, and the map grows in steps of
// kGrowStep as the store fills (reserving LMDB's whole map up front would pin all of it in a
// RAM-backed file system). When a write finds the map full, the store reserves one more step,
// enlarges the map and does the write again; when the file system has no room for the step, that
// write fails like any other refused write, the store stays as it was, readable, and writable
// again once there is room. The lock file's pages (LMDB's reader table, written through its own
// map) are given their blocks when the environment is opened, for the same reason.
//
// The map's size follows the data file's. With a writable map LMDB sets the file's length to the
// map's whenever it maps it, so a map shorter than the file would cut it under the other
// processes' maps: every map is at least as long as the file, and the file's length changes only
// under the store's lock file (kLockFile), held exclusively by whoever reserves a step or maps the
// file anew. A process whose map another one has outgrown learns so when it begins a transaction
// (LMDB answers MDB_MAP_RESIZED once the data reach past its map) and maps the file at its new
// length before it goes on; a map only grows, so that is the only direction to follow.
//
// Read snapshots are pooled per environment and recycled with mdb_txn_reset/mdb_txn_renew, which
// keeps a typed read to a few hundred nanoseconds.
//
// Opening an environment checks the whole data file (see check_snapshot), which costs time in
// proportion to the store. Callers that open, write a group of keys and close again would pay it
// every time, so when the last handle of a store closes its environment stays open, idle, for the
// next open (a few stores per process). An idle environment is checked again cheaply on reuse:
// the same file, not cut short, sound header pages; a file that fails is opened and checked anew.
#include "store.h"
#include "filecheck.h"
#include "support/handles.h"

#include <fcntl.h>
#include <lmdb.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvs {
namespace {

// The store's capacity: room for far more settings than a router keeps (a few thousand keys of short
// values). The map grows towards it in steps.
constexpr uint64_t kMapLimit = 64u << 20;
// How much the data file grows at a time: 16 pages of 4 KiB. Small enough that a file system that
// has run full gives a step back as soon as a little room is freed (a step of 256 KiB could not be
// had on a small tmpfs whose other files had freed less than that) and that a store pins at most
// this much more of a RAM-backed file system than its pages need; large enough that a store grows
// by a step only every 16 pages it gains (a step costs the write that found the map full, a
// reservation and a new map: 65-95 us on a workstation), and a store of settings, which reuses its
// free pages once it has filled, grows by a step only while it fills.
constexpr uint64_t kGrowStep = 64u << 10;
constexpr unsigned kMaxReaders = 512;
constexpr unsigned kEnvFlags = MDB_WRITEMAP | MDB_NOTLS | MDB_NORDAHEAD;
// The store holds PIN codes and passwords among its settings: its files are for their owner only.
constexpr mdb_mode_t kFileMode = 0600;

// Handles: slot index in the low bits, a per-slot generation above, so a closed handle that is
// used again is refused instead of reaching whatever reuses its slot.
constexpr int kSlotBits = 10;
constexpr int kSlots = 1 << kSlotBits;
constexpr uint32_t kMaxGeneration = (1u << (30 - kSlotBits)) - 1;
// Environments kept open after their last handle closed.
constexpr std::size_t kMaxIdle = 4;
// Serialises among processes the creation and check of a store and every change of the data file's
// length (a new step, a new map). flock(2): held by the open file, released when a process dies.
constexpr const char kLockFile[] = "open.lock";

// Internal results of one attempt at an operation, never returned to callers: the attempt is made
// again alone in the process (see with_env) once the map covers what the store needs.
constexpr int kMapMoved = -100;   // another process has grown the data file past this map
constexpr int kNeedsRoom = -101;  // the map is full: one more step is needed

void complain(const std::string &dir, const std::string &what) {
  std::fprintf(stderr, "kvstore: cannot open the store in %s: %s\n", dir.c_str(), what.c_str());
}

struct EnvCloser {
  void operator()(MDB_env *e) const {
    if (e != nullptr) mdb_env_close(e);
  }
};
using EnvPtr = std::unique_ptr<MDB_env, EnvCloser>;

struct TxnAborter {
  void operator()(MDB_txn *t) const {
    if (t != nullptr) mdb_txn_abort(t);
  }
};
using TxnPtr = std::unique_ptr<MDB_txn, TxnAborter>;

struct CursorCloser {
  void operator()(MDB_cursor *c) const {
    if (c != nullptr) mdb_cursor_close(c);
  }
};
using CursorPtr = std::unique_ptr<MDB_cursor, CursorCloser>;

std::string lmdb_text(int rc) { return mdb_strerror(rc); }

// Creates `dir` and its missing parents.
bool make_dirs(const std::string &dir, std::string &why) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  std::string path;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    path = dir.substr(0, pos);
    if (path.empty()) continue;
    // Directories above the store are ordinary; the store's own directory is its owner's only.
    const mode_t mode = pos == std::string::npos ? 0700 : 0755;
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
      why = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = dir + " is not a directory";
    return false;
  }
  return true;
}

struct Env {
  std::string dir;
  MDB_env *env = nullptr;  // nullptr once abandoned after fork() or after a failed new map, until reopened
  MDB_dbi dbi = 0;
  int data_fd = -1;       // LMDB's descriptor of the data file (LMDB owns it)
  uint64_t map_size = 0;  // the map as it is now; the file is never shorter
  uint32_t page_size = 0;
  int refs = 0;
  uint64_t last_closed = 0;  // when refs last fell to 0, in registry ticks (idle order)
  std::mutex pool_mu;
  std::vector<MDB_txn *> pool;  // reset read transactions, ready for mdb_txn_renew

  ~Env() { shut(); }

  void drain_pool() {
    for (MDB_txn *t : pool) mdb_txn_abort(t);
    pool.clear();
  }

  void shut() {
    drain_pool();
    if (env != nullptr) mdb_env_close(env);
    env = nullptr;
    data_fd = -1;
  }
};

// The store's lock file, held exclusively for as long as this object lives.
class StoreLock {
 public:
  explicit StoreLock(const std::string &dir)
      : path_(dir + "/" + kLockFile), fd_(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode)) {
    if (!fd_.ok()) {
      why_ = "cannot create " + path_ + ": " + std::strerror(errno);
      return;
    }
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        why_ = "cannot lock " + path_ + ": " + std::strerror(errno);
        return;
      }
    }
    held_ = true;
  }
  bool held() const { return held_; }
  const std::string &why() const { return why_; }

 private:
  std::string path_;
  support::Fd fd_;
  bool held_ = false;
  std::string why_;
};

uint64_t round_up(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

// posix_fallocate, again when a signal cut it short. 0 or the error.
int allocate(int fd, uint64_t offset, uint64_t length) {
  int rc;
  do {
    rc = ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
  } while (rc == EINTR);
  return rc;
}

// Gives the data file its blocks up to `size` bytes, unless they are all there already (a store that
// was opened before: then this works on a full file system too). False with the reason in `why`.
bool reserve_blocks(int fd, uint64_t size, std::string &why) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::string("cannot examine data.mdb: ") + std::strerror(errno);
    return false;
  }
  if (static_cast<uint64_t>(st.st_blocks) * 512 >= size) return true;
  const int rc = allocate(fd, 0, size);
  if (rc != 0) {
    why = std::string("no room for data.mdb: ") + std::strerror(rc);
    return false;
  }
  return true;
}

// LMDB's lock file holds the reader table, written through a shared map: every page of it needs
// its blocks before a reader slot on it is taken, or a full file system kills the process there.
// So the file is given its blocks before LMDB opens it, at the size LMDB gives it for kMaxReaders
// (LMDB 0.9, 64-bit: a 192-byte header and 64 bytes a reader; LMDB takes a larger file as room
// for more readers). Blocks given once stay given, so this succeeds on a full file system for a
// store opened before. It must run before LMDB holds the file: closing any descriptor of it drops
// the process's record locks on it, by which LMDB's processes know of each other.
bool lock_file_backed(const std::string &dir, std::string &why) {
  constexpr off_t kLockFileSize = 192 + (kMaxReaders - 1) * 64;
  const std::string path = dir + "/lock.mdb";
  support::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode));
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) {
    why = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  const int rc = ::posix_fallocate(fd.get(), 0, std::max<off_t>(st.st_size, kLockFileSize));
  if (rc != 0) {
    why = "no room for " + path + ": " + std::strerror(rc);
    return false;
  }
  return true;
}

// The length to map an existing or new data file at, before LMDB opens it: the file's own length, so
// that LMDB does not change it (a damaged file is refused as it was found, and a map shorter than
// the file would cut it under other processes' maps); a new store starts with one step. A file
// shorter than the pages its newest header page counts (one written with write(2) by an earlier
// build ends before free pages it never wrote) is walked whole first, since mapping it makes it
// that long and zero pages would then stand in for pages someone cut off.
bool initial_map_size(const std::string &dir, const FileExtent &extent, uint64_t &size, std::string &why) {
  if (!extent.exists) {
    size = kGrowStep;
    return true;
  }
  if (extent.counted > extent.size) {
    if (extent.counted > kMapLimit) {
      why = dir + "/data.mdb is damaged: its header page counts more pages than a store holds";
      return false;
    }
    uint64_t records = 0;
    if (!check_store_file(dir, why, records)) return false;
  }
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  size = round_up(std::max(extent.size, extent.counted), page);
  return true;
}

void set_cloexec(int fd) {
  const int fl = ::fcntl(fd, F_GETFD);
  if (fl >= 0) ::fcntl(fd, F_SETFD, fl | FD_CLOEXEC);
}

// Opens the writable environment of `dir`; false with a message on stderr.
bool open_env(Env &e) {
  std::string why;
  if (!make_dirs(e.dir, why)) {
    complain(e.dir, why);
    return false;
  }
  // Serialises creation and checking among processes: a reader must never look at a data file
  // that another process has created but not yet initialised; and no other process may change the
  // file's length while this one picks its map.
  const StoreLock lock(e.dir);
  if (!lock.held()) {
    complain(e.dir, lock.why());
    return false;
  }
  FileExtent extent;
  uint64_t map_size = 0;
  if (!check_file(e.dir, why, extent) || !initial_map_size(e.dir, extent, map_size, why)) {
    complain(e.dir, why);
    return false;
  }
  if (!lock_file_backed(e.dir, why)) {
    complain(e.dir, why);
    return false;
  }
  const bool durable = store_durability(e.dir) == Durability::kDurable;
  MDB_env *raw = nullptr;
  int rc = mdb_env_create(&raw);
  EnvPtr env(raw);
  if (rc == 0) rc = mdb_env_set_mapsize(env.get(), map_size);
  if (rc == 0) rc = mdb_env_set_maxreaders(env.get(), kMaxReaders);
  if (rc == 0)
    rc = mdb_env_open(env.get(), e.dir.c_str(), kEnvFlags | (durable ? 0u : MDB_NOSYNC), kFileMode);
  if (rc != 0) {
    complain(e.dir, lmdb_text(rc));
    return false;
  }

  // LMDB leaves the data file open across exec; the shell commands services run must not inherit it.
  mdb_filehandle_t data_fd = -1;
  if (mdb_env_get_fd(env.get(), &data_fd) != 0 || data_fd < 0) {
    complain(e.dir, "no descriptor of data.mdb");
    return false;
  }
  set_cloexec(data_fd);
  MDB_envinfo info{};
  MDB_stat est{};
  mdb_env_info(env.get(), &info);
  mdb_env_stat(env.get(), &est);
  int dead = 0;
  mdb_reader_check(env.get(), &dead);  // reader slots of processes that died
  MDB_txn *t = nullptr;
  rc = mdb_txn_begin(env.get(), nullptr, 0, &t);
  // Checked before anything is written (a damaged free list or database record takes the first
  // write down with it), under the writer lock of this first transaction. Only a sound file is
  // given its blocks, before this transaction writes through the map.
  if (rc == 0 &&
      (!check_snapshot(env.get(), t, e.dir, why) || !reserve_blocks(data_fd, info.me_mapsize, why))) {
    mdb_txn_abort(t);
    complain(e.dir, why);
    return false;
  }
  MDB_dbi dbi = 0;
  if (rc == 0) rc = mdb_dbi_open(t, nullptr, MDB_INTEGERKEY | MDB_CREATE, &dbi);
  if (rc == 0) {
    rc = mdb_txn_commit(t);
  } else if (t != nullptr) {
    mdb_txn_abort(t);
  }
  if (rc == MDB_INCOMPATIBLE) {
    complain(e.dir, "data.mdb is not a store of this kind");
    return false;
  }
  if (rc != 0) {
    complain(e.dir, lmdb_text(rc));
    return false;
  }
  e.map_size = info.me_mapsize;
  e.page_size = est.ms_psize;
  e.data_fd = data_fd;
  e.env = env.release();
  e.dbi = dbi;
  return true;
}

// Maps the data file anew at `size` bytes (at least its length). Only with no transaction of this
// process running on the environment and under the store's lock file. When LMDB cannot make the new
// map the environment is closed; the next use opens it again.
bool remap(Env &e, uint64_t size) {
  e.drain_pool();  // reset snapshots hold no page, but begin afresh on the new map all the same
  const int rc = mdb_env_set_mapsize(e.env, size);
  if (rc != 0) {
    std::fprintf(stderr, "kvstore: cannot map the store in %s anew: %s\n", e.dir.c_str(),
                 lmdb_text(rc).c_str());
    e.shut();
    return false;
  }
  MDB_envinfo info{};
  mdb_env_info(e.env, &info);
  e.map_size = info.me_mapsize;
  return true;
}

// Another process has grown the data file: the map follows it. Under the store's lock file.
bool adopt(Env &e) {
  struct stat st {};
  if (::fstat(e.data_fd, &st) != 0 || static_cast<uint64_t>(st.st_size) <= e.map_size) return false;
  return remap(e, static_cast<uint64_t>(st.st_size));
}

// The map is full: map what another process has added to the file, or else reserve one more step
// and map it. False when the store is at its capacity or the file system has no room for the step.
// Under the store's lock file.
bool grow(Env &e) {
  struct stat st {};
  if (::fstat(e.data_fd, &st) != 0) return false;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > e.map_size) return remap(e, size);
  if (size >= kMapLimit) return false;
  const uint64_t target = std::min(kMapLimit, (size / kGrowStep + 1) * kGrowStep);
  // The blocks below `size` are there already (every map is backed before it is written).
  if (allocate(e.data_fd, size, target - size) != 0) return false;
  return remap(e, target);
}

// The cheap check of an idle environment before it is handed out again: the file LMDB holds is
// still the store's file, its two header pages are still sound LMDB meta pages, and it is still as
// long as the map (a shorter file would fault under the map).
// Nothing here may go through LMDB: its calls read the map, which faults when the file is short.
bool still_sound(const Env &e) {
  if (e.env == nullptr || e.data_fd < 0) return false;
  struct stat held {
  }, named{};
  if (::fstat(e.data_fd, &held) != 0 || ::stat((e.dir + "/data.mdb").c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    return false;
  }
  return header_pages_sound(e.data_fd, e.page_size, e.map_size);
}

struct Slot {
  Env *env = nullptr;
  uint32_t generation = 0;
};

// The process-wide handle table. `lock` is held shared by every operation for its whole length
// and exclusively by open, close and fork, so an environment is never closed under a reader.
struct Registry {
  pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
  std::array<Slot, kSlots> slots{};
  std::map<std::string, std::unique_ptr<Env>> envs;  // open ones and idle ones (refs == 0)
  uint64_t ticks = 0;
};

Registry &registry() {
  // Never destroyed: handles may still be closed from other static destructors at exit.
  static Registry *r = new Registry;
  return *r;
}

void fork_prepare() { pthread_rwlock_wrlock(&registry().lock); }
void fork_parent() { pthread_rwlock_unlock(&registry().lock); }
void fork_child() {
  Registry &r = registry();
  // The child may not touch the parent's environments (their reader slots carry the parent's pid);
  // it forgets them without closing and reopens on first use. The lock was taken by a thread id
  // the child does not have, so it is made anew rather than unlocked.
  for (auto &[dir, env] : r.envs) {
    env->pool.clear();
    env->env = nullptr;
    env->data_fd = -1;
  }
  pthread_rwlock_init(&r.lock, nullptr);
}

void install_fork_handlers() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(fork_prepare, fork_parent, fork_child); });
}

std::string store_dir(const char *location) {
  std::string dir;
  if (location != nullptr && *location != '\0') {
    dir = location;
  } else if (const char *e = std::getenv(KVSTORE_PATH_ENV); e != nullptr && *e != '\0') {
    dir = e;
  } else {
    dir = KVSTORE_DEFAULT_PATH;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string canonical(const std::string &dir) {
  char buf[PATH_MAX];
  if (::realpath(dir.c_str(), buf) != nullptr) return buf;
  return dir;
}

class SharedLock {
 public:
  explicit SharedLock(pthread_rwlock_t &l) : l_(l) { pthread_rwlock_rdlock(&l_); }
  ~SharedLock() { pthread_rwlock_unlock(&l_); }
  SharedLock(const SharedLock &) = delete;
  SharedLock &operator=(const SharedLock &) = delete;

 private:
  pthread_rwlock_t &l_;
};

class ExclusiveLock {
 public:
  explicit ExclusiveLock(pthread_rwlock_t &l) : l_(l) { pthread_rwlock_wrlock(&l_); }
  ~ExclusiveLock() { pthread_rwlock_unlock(&l_); }
  ExclusiveLock(const ExclusiveLock &) = delete;
  ExclusiveLock &operator=(const ExclusiveLock &) = delete;

 private:
  pthread_rwlock_t &l_;
};

Env *lookup(const Registry &r, int handle) {
  if (handle < 0) return nullptr;
  const auto h = static_cast<uint32_t>(handle);
  const Slot &s = r.slots[h & (kSlots - 1)];
  if (s.env == nullptr || s.generation != (h >> kSlotBits)) return nullptr;
  return s.env;
}

// Runs `fn(env)` under the shared lock, where every thread of the process may be inside a store.
// The rare cases are done again alone in the process (the exclusive lock: no other thread holds a
// read snapshot or a write transaction of any store) and under the store's lock file (no other
// process changes the data file's length): an environment abandoned by fork() is opened again; an
// attempt that found the map outgrown by another process (kMapMoved) maps the file at its length;
// one that found the map full (kNeedsRoom) reserves a step and maps it. Each is then made again,
// still under both locks, so the room just made is this write's.
template <typename Fn>
int with_env(int handle, Fn &&fn) {
  Registry &r = registry();
  {
    SharedLock shared(r.lock);
    Env *e = lookup(r, handle);
    if (e == nullptr) return kBadHandle;
    if (e->env != nullptr) {
      const int rc = fn(*e);
      if (rc != kMapMoved && rc != kNeedsRoom) return rc;
    }
  }
  ExclusiveLock excl(r.lock);
  Env *e = lookup(r, handle);
  if (e == nullptr) return kBadHandle;
  if (e->env == nullptr && !open_env(*e)) return kStoreError;
  std::unique_ptr<StoreLock> lock;
  for (;;) {
    const int rc = fn(*e);
    if (rc != kMapMoved && rc != kNeedsRoom) return rc;
    if (lock == nullptr) {
      lock = std::make_unique<StoreLock>(e->dir);
      if (!lock->held()) {
        std::fprintf(stderr, "kvstore: %s\n", lock->why().c_str());
        return kStoreError;
      }
    }
    // Each round maps more of the file than the last one did, up to the store's capacity.
    if (!(rc == kMapMoved ? adopt(*e) : grow(*e))) return kStoreError;
  }
}

// A pooled read snapshot, renewed on loan and reset on return.
class ReadTxn {
 public:
  explicit ReadTxn(Env &e) : e_(e) {
    {
      std::lock_guard<std::mutex> g(e_.pool_mu);
      if (!e_.pool.empty()) {
        txn_ = e_.pool.back();
        e_.pool.pop_back();
      }
    }
    if (txn_ != nullptr) {
      rc_ = mdb_txn_renew(txn_);
      if (rc_ != 0) {
        mdb_txn_abort(txn_);
        txn_ = nullptr;
      }
    }
    if (txn_ == nullptr) rc_ = mdb_txn_begin(e_.env, nullptr, MDB_RDONLY, &txn_);
    if (rc_ != 0) txn_ = nullptr;
  }
  ~ReadTxn() {
    if (txn_ == nullptr) return;
    mdb_txn_reset(txn_);
    std::lock_guard<std::mutex> g(e_.pool_mu);
    e_.pool.push_back(txn_);
  }
  ReadTxn(const ReadTxn &) = delete;
  ReadTxn &operator=(const ReadTxn &) = delete;
  MDB_txn *get() const { return txn_; }
  int rc() const { return rc_; }

 private:
  Env &e_;
  MDB_txn *txn_ = nullptr;
  int rc_ = 0;
};

// What a failed start of a transaction means for the attempt.
int begin_failure(int rc) { return rc == MDB_MAP_RESIZED ? kMapMoved : kStoreError; }

int lookup_value(Env &e, uint32_t key, ValueFn fn, void *ctx) {
  ReadTxn txn(e);
  if (txn.get() == nullptr) return begin_failure(txn.rc());
  MDB_val k{sizeof key, &key};
  MDB_val v{};
  const int rc = mdb_get(txn.get(), e.dbi, &k, &v);
  if (rc == MDB_NOTFOUND) return kMissing;
  if (rc != 0) return kStoreError;
  const auto view = decode(v.mv_data, v.mv_size);
  if (!view) return kDamaged;
  return fn(*view, ctx);
}

// Returns 0 or LMDB's error.
int put_in(MDB_txn *txn, MDB_dbi dbi, uint32_t key, uint8_t kind, const void *payload, std::size_t size) {
  MDB_val k{sizeof key, &key};
  MDB_val v{size + 1, nullptr};
  const int rc = mdb_put(txn, dbi, &k, &v, MDB_RESERVE);
  if (rc != 0) return rc;
  auto *out = static_cast<uint8_t *>(v.mv_data);
  out[0] = kind;
  if (size != 0) std::memcpy(out + 1, payload, size);
  return 0;
}

// One write transaction: `body(txn)` makes the changes and returns 0 to commit them, MDB_NOTFOUND
// when there is nothing to change, or LMDB's error. A full map is kNeedsRoom (nothing is committed:
// LMDB leaves the store as it was), so that the write is made again in a larger one.
template <typename Body>
int write_txn(Env &e, Body &&body) {
  MDB_txn *t = nullptr;
  int rc = mdb_txn_begin(e.env, nullptr, 0, &t);
  if (rc != 0) return begin_failure(rc);
  TxnPtr txn(t);
  rc = body(txn.get());
  if (rc == MDB_NOTFOUND) return kOk;
  if (rc == 0) rc = mdb_txn_commit(txn.release());
  if (rc == MDB_MAP_FULL) return kNeedsRoom;
  return rc == 0 ? kOk : kStoreError;
}

// Only values decode() accepts are stored, so nothing unreadable ever enters the store.
bool payload_ok(uint8_t kind, const void *payload, std::size_t size) {
  if (!valid_kind(kind) || size > kMaxPayload || (size != 0 && payload == nullptr)) return false;
  const std::size_t want = fixed_size(kind);
  if (want != 0 && size != want) return false;
  if (kind == KVSTORE_KIND_RAW && size == 0) return false;
  if (kind == KVSTORE_KIND_STR && size != 0 && std::memchr(payload, 0, size) != nullptr) return false;
  return true;
}

}  // namespace

int open_store(const char *location) {
  install_fork_handlers();
  const std::string given = store_dir(location);
  std::string why;
  if (!make_dirs(given, why)) {
    complain(given, why);
    return kStoreError;
  }
  const std::string dir = canonical(given);
  Registry &r = registry();
  ExclusiveLock excl(r.lock);
  int free_slot = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (r.slots[i].env == nullptr) {
      free_slot = i;
      break;
    }
  }
  if (free_slot < 0) {
    complain(dir, "too many open handles in this process");
    return kStoreError;
  }
  auto it = r.envs.find(dir);
  if (it != r.envs.end() && it->second->refs == 0 && !still_sound(*it->second)) {
    r.envs.erase(it);  // idle, and its file changed under it: open and check it anew
    it = r.envs.end();
  }
  if (it == r.envs.end()) {
    auto e = std::make_unique<Env>();
    e->dir = dir;
    if (!open_env(*e)) return kStoreError;
    it = r.envs.emplace(dir, std::move(e)).first;
  } else if (it->second->env == nullptr && !open_env(*it->second)) {
    if (it->second->refs == 0) r.envs.erase(it);
    return kStoreError;
  }
  Env *e = it->second.get();
  ++e->refs;
  Slot &s = r.slots[free_slot];
  s.env = e;
  s.generation = s.generation % kMaxGeneration + 1;
  return static_cast<int>((s.generation << kSlotBits) | static_cast<uint32_t>(free_slot));
}

int close_store(int handle) {
  Registry &r = registry();
  ExclusiveLock excl(r.lock);
  Env *e = lookup(r, handle);
  if (e == nullptr) return kBadHandle;
  r.slots[static_cast<uint32_t>(handle) & (kSlots - 1)].env = nullptr;
  if (--e->refs > 0) return kOk;
  e->last_closed = ++r.ticks;
  if (e->env == nullptr) {
    r.envs.erase(e->dir);  // abandoned after fork(): nothing worth keeping
    return kOk;
  }
  // Keep it idle for the next open; beyond kMaxIdle the longest idle one is closed.
  std::size_t idle = 0;
  auto oldest = r.envs.end();
  for (auto it = r.envs.begin(); it != r.envs.end(); ++it) {
    if (it->second->refs != 0) continue;
    ++idle;
    if (oldest == r.envs.end() || it->second->last_closed < oldest->second->last_closed) oldest = it;
  }
  if (idle > kMaxIdle) r.envs.erase(oldest);  // closes the environment
  return kOk;
}

int with_value(int handle, uint32_t key, ValueFn fn, void *ctx) {
  return with_env(handle, [&](Env &e) { return lookup_value(e, key, fn, ctx); });
}

int with_value(int handle, uint32_t key, const std::function<int(const ValueView &)> &fn) {
  return with_value(
      handle, key,
      [](const ValueView &v, void *ctx) {
        return (*static_cast<const std::function<int(const ValueView &)> *>(ctx))(v);
      },
      const_cast<void *>(static_cast<const void *>(&fn)));
}

int put(int handle, uint32_t key, uint8_t kind, const void *payload, std::size_t size) {
  if (!payload_ok(kind, payload, size)) return kBadArgument;
  return with_env(handle, [&](Env &e) {
    return write_txn(e, [&](MDB_txn *txn) { return put_in(txn, e.dbi, key, kind, payload, size); });
  });
}

int erase(int handle, uint32_t key) {
  return with_env(handle, [&](Env &e) {
    return write_txn(e, [&](MDB_txn *txn) {
      MDB_val k{sizeof key, &key};
      return mdb_del(txn, e.dbi, &k, nullptr);
    });
  });
}

int for_each(int handle, const std::function<void(uint32_t, const ValueView &)> &fn) {
  return with_env(handle, [&](Env &e) {
    ReadTxn txn(e);
    if (txn.get() == nullptr) return begin_failure(txn.rc());
    MDB_cursor *c = nullptr;
    if (mdb_cursor_open(txn.get(), e.dbi, &c) != 0) return static_cast<int>(kStoreError);
    CursorPtr cur(c);
    MDB_val k{}, v{};
    int rc = mdb_cursor_get(cur.get(), &k, &v, MDB_FIRST);
    for (; rc == 0; rc = mdb_cursor_get(cur.get(), &k, &v, MDB_NEXT)) {
      const auto view = decode(v.mv_data, v.mv_size);
      if (k.mv_size != sizeof(uint32_t) || !view) return static_cast<int>(kDamaged);
      uint32_t key;
      std::memcpy(&key, k.mv_data, sizeof key);
      fn(key, *view);
    }
    return rc == MDB_NOTFOUND ? static_cast<int>(kOk) : static_cast<int>(kStoreError);
  });
}

std::string store_location(const char *location) { return store_dir(location); }

Durability store_durability(const std::string &dir) {
  struct stat st {};
  return ::stat((dir + "/" + kDurableMark).c_str(), &st) == 0 ? Durability::kDurable : Durability::kFast;
}

bool set_store_durability(const std::string &dir, Durability mode, std::string &why) {
  if (!make_dirs(dir, why)) return false;
  const std::string mark = dir + "/" + kDurableMark;
  if (mode == Durability::kDurable) {
    support::Fd fd(::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kFileMode));
    if (!fd.ok()) {
      why = "cannot create " + mark + ": " + std::strerror(errno);
      return false;
    }
  } else if (::unlink(mark.c_str()) != 0 && errno != ENOENT) {
    why = "cannot remove " + mark + ": " + std::strerror(errno);
    return false;
  }
  // The directory entry itself must survive a power cut for the choice to hold.
  support::Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.ok()) ::fsync(d.get());
  return true;
}

int put_all(int handle, const std::vector<Entry> &entries) {
  for (const Entry &en : entries) {
    if (!payload_ok(en.kind, en.payload.data(), en.payload.size())) return kBadArgument;
  }
  return with_env(handle, [&](Env &e) {
    return write_txn(e, [&](MDB_txn *txn) {
      for (const Entry &en : entries) {
        const int rc = put_in(txn, e.dbi, en.key, en.kind, en.payload.data(), en.payload.size());
        if (rc != 0) return rc;
      }
      return 0;
    });
  });
}

}  // namespace kvs
