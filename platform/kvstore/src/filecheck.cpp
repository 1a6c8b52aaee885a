// The store's file check (see filecheck.h). LMDB 0.9 page format on a 64-bit system, as far as this
// check reads it:
//   page header (16 bytes): page number u64, pad u16, flags u16, then either lower/upper u16
//     (free-space bounds of branch and leaf pages) or the page count u32 of an overflow run;
//   branch and leaf pages: node offsets u16 from byte 16 up to `lower`, nodes between `upper` and
//     the page end; a node is lo u16, hi u16, flags u16, key size u16, then the key and (leaf) the
//     data; a branch node's child page is lo | hi << 16 | flags << 32; a leaf node's data size is
//     lo | hi << 16, and with the big-data flag its 8 data bytes name the overflow page.
//   database record in the meta page: pad u32, flags u16, depth u16, three page counts and the
//     entry count u64, root page u64 (all ones for an empty tree).
#include "filecheck.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "support/handles.h"
#include "value.h"

namespace kvs {
namespace {

constexpr std::size_t kHeader = 16;
constexpr std::size_t kNodeHeader = 8;
constexpr uint16_t kBranch = 0x01, kLeaf = 0x02, kOverflow = 0x04, kLeaf2 = 0x20, kSubPage = 0x40;
constexpr uint16_t kBigData = 0x01, kSubData = 0x02, kDupData = 0x04;
constexpr uint64_t kNoPage = ~uint64_t{0};
// LMDB's cursors hold at most this many pages of a path from the root (CURSOR_STACK).
constexpr int kMaxDepth = 32;
// Offsets of the two database records in the meta page (from the page start), and of the
// fields read inside a record.
constexpr std::size_t kFreeDb = 40, kMainDb = 88, kDbFlags = 4, kDbDepth = 6, kDbEntries = 32, kDbRoot = 40;
// Database flags: integer keys, the only persistent flag either of the store's databases carries
// (the main database has none until the store first opens it).
constexpr uint16_t kIntegerKey = 0x08;

template <typename T>
T at(const unsigned char *p, std::size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

class Checker {
 public:
  // `present`: the pages the file holds whole. Pages the trees reach must be among them; a free page
  // may lie past the end of the file (LMDB does not write a page it allocated and freed again in one
  // transaction) but not past `last`.
  Checker(const unsigned char *map, uint32_t psize, uint64_t last, uint64_t present, std::string &why)
      : map_(map),
        psize_(psize),
        last_(std::min(last, present - 1)),
        last_free_(last),
        seen_(last + 1, false),
        why_(why) {
    // Pages 0 and 1 are the meta pages; no tree may reach them.
    for (uint64_t i = 0; i < 2 && i <= last; ++i) seen_[i] = true;
  }

  // `free_db`: records are (8-byte transaction id, list of free page numbers).
  bool tree(uint64_t root, int depth_limit, bool free_db) {
    if (root == kNoPage) return true;
    return page(root, 0, depth_limit, free_db);
  }

 private:
  bool fail(const std::string &what, uint64_t pgno) {
    why_ = what + " (page " + std::to_string(pgno) + ")";
    return false;
  }

  bool claim(uint64_t pgno, uint64_t count, bool free_page = false) {
    const uint64_t last = free_page ? last_free_ : last_;
    if (pgno > last || count == 0 || count > last + 1 - pgno) return false;
    for (uint64_t i = pgno; i < pgno + count; ++i) {
      if (seen_[i]) return false;  // shared or looping pages
      seen_[i] = true;
    }
    return true;
  }

  const unsigned char *base(uint64_t pgno) const { return map_ + pgno * psize_; }

  bool page(uint64_t pgno, int depth, int depth_limit, bool free_db) {
    if (depth >= depth_limit || depth >= kMaxDepth) return fail("tree deeper than recorded", pgno);
    // Every leaf of a B-tree sits at the recorded depth; a branch at the last level is damage.
    if (pgno > last_ && pgno <= last_free_)
      return fail("file cut short: a page in use lies past its end", pgno);
    if (!claim(pgno, 1)) return fail("page number out of range or reached twice", pgno);
    const unsigned char *p = base(pgno);
    if (at<uint64_t>(p, 0) != pgno) return fail("page holds another page's number", pgno);
    const uint16_t flags = at<uint16_t>(p, 10);
    const bool branch = flags & kBranch, leaf = flags & kLeaf;
    if (branch == leaf || (flags & (kOverflow | kLeaf2 | kSubPage))) return fail("bad page kind", pgno);
    if (leaf != (depth + 1 == depth_limit)) return fail("tree depth differs from the recorded one", pgno);
    const uint16_t lower = at<uint16_t>(p, 12), upper = at<uint16_t>(p, 14);
    if (lower < kHeader || (lower - kHeader) % 2 != 0 || lower > upper || upper > psize_) {
      return fail("bad page bounds", pgno);
    }
    const std::size_t nkeys = (lower - kHeader) / 2;
    if (nkeys == 0) return fail("empty page in a tree", pgno);
    for (std::size_t i = 0; i < nkeys; ++i) {
      const uint16_t off = at<uint16_t>(p, kHeader + 2 * i);
      if (off < upper || off + kNodeHeader > psize_) return fail("node outside its page", pgno);
      const unsigned char *n = p + off;
      const uint16_t lo = at<uint16_t>(n, 0), hi = at<uint16_t>(n, 2), nflags = at<uint16_t>(n, 4),
                     ksize = at<uint16_t>(n, 6);
      const std::size_t key_end = off + kNodeHeader + ksize;
      if (key_end > psize_) return fail("key outside its page", pgno);
      if (branch) {
        // The first key of a branch page is empty; the others are keys of this tree.
        if (i > 0 && ksize != (free_db ? 8 : 4)) return fail("bad key size", pgno);
        const uint64_t child = lo | (uint64_t{hi} << 16) | (uint64_t{nflags} << 32);
        if (!page(child, depth + 1, depth_limit, free_db)) return false;
        continue;
      }
      if (ksize != (free_db ? 8 : 4)) return fail("bad key size", pgno);
      if (nflags & (kSubData | kDupData)) return fail("unexpected sub-database", pgno);
      const uint64_t dsize = lo | (uint64_t{hi} << 16);
      const unsigned char *data = n + kNodeHeader + ksize;
      if (nflags & kBigData) {
        if (key_end + 8 > psize_) return fail("overflow reference outside its page", pgno);
        const uint64_t ov = at<uint64_t>(data, 0);
        if (ov > last_) return fail("overflow page out of range", pgno);
        const unsigned char *op = base(ov);
        const uint32_t count = at<uint32_t>(op, 12);
        if (at<uint64_t>(op, 0) != ov || !(at<uint16_t>(op, 10) & kOverflow) || !claim(ov, count) ||
            dsize > uint64_t{count} * psize_ - kHeader) {
          return fail("bad overflow pages", ov);
        }
        data = op + kHeader;
      } else if (key_end + dsize > psize_) {
        return fail("data outside its page", pgno);
      }
      if (free_db) {
        if (!free_list(data, dsize, pgno)) return false;
      } else {
        if (!decode(data, dsize)) return fail("a record this store does not write", pgno);
        ++records_;
      }
    }
    return true;
  }

 public:
  uint64_t records() const { return records_; }

  // Called once both trees are walked: a page the free lists name must be a data page (not a
  // meta page, within the file) that no tree of the snapshot uses and no other entry names, or
  // the next write would hand out a page still in use and overwrite it.
  bool free_pages_unused() {
    for (const auto &[pg, list_page] : free_) {
      if (pg < 2) return fail("free list names a header page", list_page);
      if (!claim(pg, 1, true)) return fail("free list names a page in use or out of range", list_page);
    }
    return true;
  }

 private:
  // A free-page list: a count, then that many page numbers in descending order (the order LMDB
  // keeps and merges them in).
  bool free_list(const unsigned char *data, uint64_t size, uint64_t pgno) {
    if (size < 8 || size % 8 != 0) return fail("bad free-page list", pgno);
    const uint64_t n = at<uint64_t>(data, 0);
    if (n > size / 8 - 1) return fail("bad free-page list", pgno);
    uint64_t prev = kNoPage;
    for (uint64_t i = 1; i <= n; ++i) {
      const uint64_t pg = at<uint64_t>(data, i * 8);
      if (pg > last_free_) return fail("free page out of range", pgno);
      if (pg >= prev) return fail("free-page list out of order", pgno);
      prev = pg;
      free_.emplace_back(pg, pgno);
    }
    return true;
  }

  const unsigned char *map_;
  uint64_t psize_;
  uint64_t last_;       // the last page a tree may reach: in use and in the file
  uint64_t last_free_;  // the last page in use
  std::vector<bool> seen_;
  std::string &why_;
  uint64_t records_ = 0;
  std::vector<std::pair<uint64_t, uint64_t>> free_;  // free page, the page of its list
};

// The two database records of a meta page, as far as they can be judged without their pages:
// the flags this store's databases carry (LMDB takes others, such as sorted duplicates, as the
// layout of the pages and walks them as such), a depth LMDB's cursors can hold, and an empty tree
// recorded as empty (no root, no depth, no entries) or a root among the file's data pages.
bool db_records_sound(const unsigned char *m, uint64_t last_page, std::string &why) {
  for (const std::size_t db : {kMainDb, kFreeDb}) {
    const char *name = db == kMainDb ? "main database" : "free list";
    const uint16_t flags = at<uint16_t>(m, db + kDbFlags);
    const int depth = at<uint16_t>(m, db + kDbDepth);
    const uint64_t root = at<uint64_t>(m, db + kDbRoot), entries = at<uint64_t>(m, db + kDbEntries);
    const bool flags_ok = db == kMainDb ? (flags == 0 || flags == kIntegerKey) : flags == kIntegerKey;
    if (!flags_ok) {
      why = std::string("unknown flags of the ") + name;
      return false;
    }
    if (depth > kMaxDepth) {
      why = std::string("tree depth of the ") + name + " out of range";
      return false;
    }
    if (root == kNoPage ? (depth != 0 || entries != 0) : (depth == 0 || root < 2 || root > last_page)) {
      why = std::string("root page of the ") + name + " out of range";
      return false;
    }
  }
  return true;
}

bool check_pages(const unsigned char *map, std::size_t map_size, const unsigned char *meta,
                 uint32_t page_size, uint64_t last_page, std::string &why) {
  const uint64_t present = map_size / page_size;
  if (present < 2) {
    why = "data file shorter than its header pages";
    return false;
  }
  const unsigned char *m = meta;
  if (!db_records_sound(m, last_page, why)) return false;
  Checker c(map, page_size, last_page, present, why);
  for (const std::size_t db : {kMainDb, kFreeDb}) {
    if (!c.tree(at<uint64_t>(m, db + kDbRoot), at<uint16_t>(m, db + kDbDepth), db == kFreeDb)) return false;
  }
  if (c.records() != at<uint64_t>(m, kMainDb + kDbEntries)) {
    why = "record count does not match the records";
    return false;
  }
  return c.free_pages_unused();
}

constexpr bool kBuiltForDecodedLmdb = MDB_VERSION_MAJOR == kDecodedLmdb.major &&
                                      MDB_VERSION_MINOR == kDecodedLmdb.minor &&
                                      MDB_VERSION_PATCH == kDecodedLmdb.patch;

std::string version_text(int major, int minor, int patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// LMDB's on-disk meta page, as far as the file check below reads it (LMDB 0.9 format on a 64-bit
// system): a 16-byte page header, then magic, version, map address and size, the two database
// records (the first one's leading word is the page size) and the last page number in use.
namespace meta {
constexpr std::size_t kFlags = 10;  // uint16_t page flags
constexpr uint16_t kPageMeta = 0x08;
constexpr std::size_t kMagic = 16;  // uint32_t
constexpr uint32_t kMagicValue = 0xBEEFC0DE;
constexpr std::size_t kVersion = 20;  // uint32_t
constexpr uint32_t kVersionValue = 1;
constexpr std::size_t kPageSize = 40;   // uint32_t
constexpr std::size_t kLastPage = 136;  // uint64_t
constexpr std::size_t kTxnId = 144;     // uint64_t
constexpr std::size_t kSize = 152;
static_assert(sizeof(void *) == 8 && sizeof(std::size_t) == 8, "meta offsets are those of a 64-bit build");
}  // namespace meta

// One of LMDB's two header pages (at the front of every data file).
bool is_meta_page(const unsigned char *page) {
  return (at<uint16_t>(page, meta::kFlags) & meta::kPageMeta) &&
         at<uint32_t>(page, meta::kMagic) == meta::kMagicValue &&
         at<uint32_t>(page, meta::kVersion) == meta::kVersionValue;
}

// Both header pages of a data file of `file_size` bytes, read into `page`: LMDB meta pages of one
// valid page size (LMDB finds the second page at the first one's page size and then takes the page
// size of the newer one), the newer one at the position of its transaction id's parity (LMDB reads
// a snapshot from the meta page of its id's parity, so a newest id on the other page would make
// every reader take the older, unchecked snapshot), and its database records sound. Whether the
// pages it reaches are in the file is for the page walk to say (a free page may lie past the end).
// `why` is the reason, to follow the file name.
bool headers_sound(int fd, unsigned char (&page)[2][meta::kSize], std::string &why) {
  std::memset(page, 0, sizeof page);
  uint32_t psize = 0;
  for (int i = 0; i < 2; ++i) {
    const off_t off = static_cast<off_t>(i) * psize;
    if (::pread(fd, page[i], meta::kSize, off) != static_cast<ssize_t>(meta::kSize) ||
        !is_meta_page(page[i])) {
      why = " is damaged or not a store (bad header)";
      return false;
    }
    const uint32_t p = at<uint32_t>(page[i], meta::kPageSize);
    if (p < 512 || p > 65536 || (p & (p - 1)) != 0 || (i == 1 && p != psize)) {
      why = " is damaged (bad page size)";
      return false;
    }
    psize = p;
  }
  const uint64_t id0 = at<uint64_t>(page[0], meta::kTxnId), id1 = at<uint64_t>(page[1], meta::kTxnId);
  const int newest = id1 > id0 ? 1 : 0;
  if ((std::max(id0, id1) & 1) != static_cast<uint64_t>(newest)) {
    why = " is damaged (the newest snapshot is on the wrong header page)";
    return false;
  }
  const uint64_t last = at<uint64_t>(page[newest], meta::kLastPage);
  if (last < 1 || last > (uint64_t{1} << 32)) {
    why = " is damaged (page count out of range)";
    return false;
  }
  std::string db_why;
  if (!db_records_sound(page[newest], last, db_why)) {
    why = " is damaged (" + db_why + ")";
    return false;
  }
  return true;
}

// Checks an existing data file before the environment is opened: LMDB takes an empty file for a
// new store and trusts the header pages it reads, so the file must hold two sound ones. `extent`
// says what was seen (see FileExtent). Only the first checks, which do not decode LMDB's format,
// run when the format check does not apply.
bool check_data_file(const std::string &dir, std::string &why, FileExtent &extent) {
  extent = FileExtent{};
  const std::string data = dir + "/data.mdb";
  support::Fd fd(::open(data.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) {
    if (errno == ENOENT) return true;  // a new store
    why = "cannot read " + data + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = data + " is not a regular file";
    return false;
  }
  extent.exists = true;
  extent.size = static_cast<uint64_t>(st.st_size);
  if (st.st_size == 0) {
    // Stores are initialised under the open lock, so an empty file is a damaged one.
    why = data + " is empty (damaged store)";
    return false;
  }
  if (!file_check_applies()) return true;
  // A writer of another process may be rewriting a header page while it is read here; a torn
  // read looks damaged once, a damaged file looks the same on every read.
  std::string previous;
  for (int attempt = 0; attempt < 5; ++attempt) {
    unsigned char page[2][meta::kSize];
    if (headers_sound(fd.get(), page, why)) {
      const int newest = at<uint64_t>(page[1], meta::kTxnId) > at<uint64_t>(page[0], meta::kTxnId) ? 1 : 0;
      extent.counted =
          (at<uint64_t>(page[newest], meta::kLastPage) + 1) * at<uint32_t>(page[0], meta::kPageSize);
      return true;
    }
    const std::string seen(reinterpret_cast<const char *>(page), sizeof page);
    if (seen == previous) break;
    previous = seen;
    ::sched_yield();
  }
  why = data + why;
  return false;
}

// Reads exactly `n` bytes at `off`; false on a short read or an error.
bool read_exact(int fd, unsigned char *out, std::size_t n, off_t off) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, out, n, off);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
    off += got;
  }
  return true;
}

// The newest snapshot, checked while `txn`, a write transaction, holds the store's writer lock: no
// process commits meanwhile, so the header page and every page the trees reach stay as they are:
// the page structure (so LMDB never walks a garbled page) and every record (so a value this
// store never writes is caught).
bool check_newest(MDB_txn *txn, int fd, uint32_t psize, const std::string &data, std::string &why) {
  // A write transaction carries the id after the newest one; the newest snapshot's header page is
  // the one of its id's parity, the page LMDB reads it from.
  const uint64_t newest = mdb_txn_id(txn) - 1;
  unsigned char copy[meta::kSize];
  if (!read_exact(fd, copy, sizeof copy, static_cast<off_t>(newest & 1) * psize)) {
    why = "cannot read " + data;
    return false;
  }
  if (at<uint64_t>(copy, meta::kTxnId) != newest) {
    why = data + " is damaged: the newest snapshot's header page is not where it belongs";
    return false;
  }
  const uint64_t last = at<uint64_t>(copy, meta::kLastPage);
  if (last > (uint64_t{1} << 32)) {
    why = data + " is damaged: page count out of range";
    return false;
  }
  // Only the pages the trees reach are read, through a read-only view of the whole pages of the
  // file (the same page cache LMDB's own map uses); a page they reach past the end of the file means
  // it was cut (reading it through a map would fault).
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < 2 * uint64_t{psize}) {
    why = data + " is damaged: shorter than its header pages";
    return false;
  }
  const auto span = static_cast<std::size_t>(static_cast<uint64_t>(st.st_size) / psize * psize);
  void *view = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    why = "cannot map " + data + ": " + std::strerror(errno);
    return false;
  }
  std::string page_why;
  const bool sound = check_pages(static_cast<const unsigned char *>(view), span, copy, psize, last, page_why);
  ::munmap(view, span);
  if (!sound) {
    why = data + " is damaged: " + page_why;
    return false;
  }
  return true;
}

// The whole data file in memory, read with read(2): a file being damaged or cut under the reader
// can then give a short read, never a fault.
bool read_whole(int fd, std::string &out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  out.resize(static_cast<std::size_t>(st.st_size));
  return read_exact(fd, reinterpret_cast<unsigned char *>(out.data()), out.size(), 0);
}

// Salvage's walk: like Checker, but it skips what is damaged instead of stopping at it, and keeps
// every record that decodes.
class Salvager {
 public:
  Salvager(const std::string &file, uint32_t psize, uint64_t last, std::map<uint32_t, std::string> &out)
      : file_(file),
        psize_(psize),
        last_(std::min<uint64_t>(last, file.size() / psize - 1)),
        seen_(last_ + 1, false),
        out_(out) {}

  void walk(uint64_t pgno, int depth) {
    if (pgno < 2 || pgno > last_ || seen_[pgno] || depth >= kMaxDepth) {
      ++bad_pages_;
      return;
    }
    seen_[pgno] = true;
    const auto *p = reinterpret_cast<const unsigned char *>(file_.data()) + pgno * psize_;
    const uint16_t flags = at<uint16_t>(p, 10), lower = at<uint16_t>(p, 12), upper = at<uint16_t>(p, 14);
    const bool branch = flags & kBranch, leaf = flags & kLeaf;
    if (at<uint64_t>(p, 0) != pgno || branch == leaf || lower < kHeader || lower > upper || upper > psize_) {
      ++bad_pages_;
      return;
    }
    for (std::size_t i = 0; i < (lower - kHeader) / 2; ++i) {
      const uint16_t off = at<uint16_t>(p, kHeader + 2 * i);
      if (off < upper || off + kNodeHeader > psize_) continue;
      const unsigned char *n = p + off;
      const uint16_t lo = at<uint16_t>(n, 0), hi = at<uint16_t>(n, 2), nflags = at<uint16_t>(n, 4),
                     ksize = at<uint16_t>(n, 6);
      const std::size_t key_end = off + kNodeHeader + ksize;
      if (key_end > psize_) continue;
      if (branch) {
        walk(lo | (uint64_t{hi} << 16) | (uint64_t{nflags} << 32), depth + 1);
        continue;
      }
      const uint64_t dsize = lo | (uint64_t{hi} << 16);
      const unsigned char *data = n + kNodeHeader + ksize;
      bool readable = ksize == 4 && !(nflags & (kSubData | kDupData));
      if (readable && (nflags & kBigData)) {
        const uint64_t ov = key_end + 8 <= psize_ ? at<uint64_t>(data, 0) : kNoPage;
        const auto *op =
            ov <= last_ ? reinterpret_cast<const unsigned char *>(file_.data()) + ov * psize_ : nullptr;
        readable = op != nullptr && at<uint64_t>(op, 0) == ov && (at<uint16_t>(op, 10) & kOverflow) &&
                   ov + at<uint32_t>(op, 12) <= last_ + 1 &&
                   dsize <= uint64_t{at<uint32_t>(op, 12)} * psize_ - kHeader;
        data = readable ? op + kHeader : nullptr;
      } else if (key_end + dsize > psize_) {
        readable = false;
      }
      if (!readable || !decode(data, dsize)) {
        ++bad_records_;
        continue;
      }
      out_.emplace(at<uint32_t>(n, kNodeHeader), std::string(reinterpret_cast<const char *>(data), dsize));
    }
  }

  uint64_t bad_records() const { return bad_records_; }
  uint64_t bad_pages() const { return bad_pages_; }

 private:
  const std::string &file_;
  uint64_t psize_;
  uint64_t last_;
  std::vector<bool> seen_;
  std::map<uint32_t, std::string> &out_;
  uint64_t bad_records_ = 0, bad_pages_ = 0;
};

}  // namespace

bool file_check_applies() {
  static const bool applies = [] {
    int major = 0, minor = 0, patch = 0;
    mdb_version(&major, &minor, &patch);
    if (kBuiltForDecodedLmdb && major == kDecodedLmdb.major && minor == kDecodedLmdb.minor &&
        patch == kDecodedLmdb.patch)
      return true;
    std::fprintf(stderr,
                 "kvstore: the store's file check decodes the data files of LMDB %s; this program is "
                 "built against LMDB %s and runs with LMDB %s, so stores are opened without it\n",
                 version_text(kDecodedLmdb.major, kDecodedLmdb.minor, kDecodedLmdb.patch).c_str(),
                 version_text(MDB_VERSION_MAJOR, MDB_VERSION_MINOR, MDB_VERSION_PATCH).c_str(),
                 version_text(major, minor, patch).c_str());
    return false;
  }();
  return applies;
}

bool check_file(const std::string &dir, std::string &why, FileExtent &extent) {
  return check_data_file(dir, why, extent);
}

bool check_snapshot(MDB_env *env, MDB_txn *write_txn, const std::string &dir, std::string &why) {
  if (!file_check_applies()) return true;
  const std::string data = dir + "/data.mdb";
  MDB_stat est{};
  mdb_filehandle_t fd = -1;
  if (mdb_env_stat(env, &est) != 0 || mdb_env_get_fd(env, &fd) != 0 || fd < 0) {
    why = "cannot examine " + data;
    return false;
  }
  return check_newest(write_txn, fd, est.ms_psize, data, why);
}

bool header_pages_sound(int fd, uint32_t page_size, uint64_t mapped) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < mapped) return false;
  if (!file_check_applies()) return true;
  unsigned char page[2][meta::kSize];
  std::string why;
  return headers_sound(fd, page, why) && at<uint32_t>(page[0], meta::kPageSize) == page_size;
}

}  // namespace kvs

namespace kvs {

bool check_store_file(const std::string &dir, std::string &why, uint64_t &records) {
  const std::string data = dir + "/data.mdb";
  records = 0;
  struct stat st {};
  if (::stat(data.c_str(), &st) != 0) {
    why = "no store in " + dir + " (" + data + ": " + std::strerror(errno) + ")";
    return false;
  }
  FileExtent extent;
  if (!check_data_file(dir, why, extent)) return false;
  if (!file_check_applies()) return true;
  support::Fd fd(::open(data.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) {
    why = "cannot read " + data + ": " + std::strerror(errno);
    return false;
  }
  // A commit of another process while the file is read shows as a changed header; a damaged file
  // reads the same every time.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string file;
    unsigned char page[2][meta::kSize];
    if (!read_whole(fd.get(), file) || !headers_sound(fd.get(), page, why)) {
      why = data + (why.empty() ? std::string(" cannot be read") : why);
      return false;
    }
    if (file.size() < 2 * meta::kSize || std::memcmp(file.data(), page[0], meta::kSize) != 0) continue;
    const uint32_t psize = at<uint32_t>(page[0], meta::kPageSize);
    if (std::memcmp(file.data() + psize, page[1], meta::kSize) != 0) continue;
    const int newest = at<uint64_t>(page[1], meta::kTxnId) > at<uint64_t>(page[0], meta::kTxnId) ? 1 : 0;
    const uint64_t last = at<uint64_t>(page[newest], meta::kLastPage);
    std::string page_why;
    if (!check_pages(reinterpret_cast<const unsigned char *>(file.data()), file.size(), page[newest], psize,
                     last, page_why)) {
      why = data + " is damaged: " + page_why;
      return false;
    }
    records = at<uint64_t>(page[newest], kMainDb + kDbEntries);
    return true;
  }
  why = data + " changes too fast to be checked";
  return false;
}

bool salvage_file(const std::string &dir, std::map<uint32_t, std::string> &records, uint64_t &lost,
                  std::string &why) {
  const std::string data = dir + "/data.mdb";
  records.clear();
  lost = 0;
  if (!file_check_applies()) {
    why = "salvage reads LMDB's file format itself and does not know the one of this LMDB";
    return false;
  }
  support::Fd fd(::open(data.c_str(), O_RDONLY | O_CLOEXEC));
  std::string file;
  if (!fd.ok() || !read_whole(fd.get(), file)) {
    why = "cannot read " + data + ": " + std::strerror(errno);
    return false;
  }
  // The snapshot: the newest header page that is a meta page at the place of its id's parity,
  // with a page size that is one and a main tree root inside the file; the page size may come
  // from the other header page when the chosen one's is damaged.
  const auto *bytes = reinterpret_cast<const unsigned char *>(file.data());
  const auto valid_psize = [&](uint64_t g) {
    return g >= 512 && g <= 65536 && (g & (g - 1)) == 0 && file.size() >= g + meta::kSize &&
           is_meta_page(bytes) && is_meta_page(bytes + g);
  };
  // The first header page's page size, or else the one at which a second header page is found.
  uint32_t psize = file.size() >= meta::kSize && valid_psize(at<uint32_t>(bytes, meta::kPageSize))
                       ? at<uint32_t>(bytes, meta::kPageSize)
                       : 0;
  for (uint32_t g = 512; psize == 0 && g <= 65536; g *= 2) {
    if (valid_psize(g)) psize = g;
  }
  const unsigned char *chosen = nullptr;
  for (uint32_t i = 0; psize != 0 && i < 2; ++i) {
    const unsigned char *m = bytes + i * psize;
    const uint64_t id = at<uint64_t>(m, meta::kTxnId), root = at<uint64_t>(m, kMainDb + kDbRoot);
    const bool placed = (id & 1) == i || id == 0;
    const bool rooted = root == kNoPage || (root >= 2 && root < file.size() / psize);
    if (placed && rooted && (chosen == nullptr || id > at<uint64_t>(chosen, meta::kTxnId))) chosen = m;
  }
  if (chosen == nullptr) {
    why = data + " has no readable header page: nothing can be salvaged";
    return false;
  }
  const uint64_t last = std::min<uint64_t>(at<uint64_t>(chosen, meta::kLastPage), file.size() / psize - 1);
  Salvager s(file, psize, last, records);
  const uint64_t root = at<uint64_t>(chosen, kMainDb + kDbRoot);
  if (root != kNoPage) s.walk(root, 0);
  // The header page counts the records; when the count is believable it says how many are missing.
  const uint64_t counted = at<uint64_t>(chosen, kMainDb + kDbEntries);
  const uint64_t most = (last + 1) * psize / kNodeHeader;
  lost = counted <= most && counted > records.size() ? std::max(counted - records.size(), s.bad_records())
                                                     : s.bad_records();
  if (s.bad_pages() > 0 && lost == 0) lost = s.bad_pages();  // keys lost with pages of unknown content
  return true;
}

}  // namespace kvs
