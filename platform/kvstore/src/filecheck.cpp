// LMDB 0.9 page format on a 64-bit system, as far as this check reads it:
//   page header (16 bytes): page number u64, pad u16, flags u16, then either lower/upper u16
//     (free-space bounds of branch and leaf pages) or the page count u32 of an overflow run;
//   branch and leaf pages: node offsets u16 from byte 16 up to `lower`, nodes between `upper` and
//     the page end; a node is lo u16, hi u16, flags u16, key size u16, then the key and (leaf) the
//     data; a branch node's child page is lo | hi << 16 | flags << 32; a leaf node's data size is
//     lo | hi << 16, and with the big-data flag its 8 data bytes name the overflow page.
//   database record in the meta page: pad u32, flags u16, depth u16, three page counts and the
//     entry count u64, root page u64 (all ones for an empty tree).
#include "filecheck.h"

#include "value.h"

#include <cstring>
#include <vector>

namespace kvs {
namespace {

constexpr std::size_t kHeader = 16;
constexpr std::size_t kNodeHeader = 8;
constexpr uint16_t kBranch = 0x01, kLeaf = 0x02, kOverflow = 0x04, kLeaf2 = 0x20, kSubPage = 0x40;
constexpr uint16_t kBigData = 0x01, kSubData = 0x02, kDupData = 0x04;
constexpr uint64_t kNoPage = ~uint64_t{0};
constexpr int kMaxDepth = 64;
// Offsets of the two database records in the meta page (from the page start), and of the
// fields read inside a record.
constexpr std::size_t kFreeDb = 40, kMainDb = 88, kDbDepth = 6, kDbEntries = 32, kDbRoot = 40;

template <typename T>
T at(const unsigned char *p, std::size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

class Checker {
 public:
  Checker(const unsigned char *map, uint32_t psize, uint64_t last, std::string &why)
      : map_(map), psize_(psize), last_(last), seen_(last + 1, false), why_(why) {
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

  bool claim(uint64_t pgno, uint64_t count) {
    if (pgno > last_ || count == 0 || count > last_ + 1 - pgno) return false;
    for (uint64_t i = pgno; i < pgno + count; ++i) {
      if (seen_[i]) return false;  // shared or looping pages
      seen_[i] = true;
    }
    return true;
  }

  const unsigned char *base(uint64_t pgno) const { return map_ + pgno * psize_; }

  bool page(uint64_t pgno, int depth, int depth_limit, bool free_db) {
    if (depth >= depth_limit || depth >= kMaxDepth) return fail("tree deeper than recorded", pgno);
    if (!claim(pgno, 1)) return fail("page number out of range or reached twice", pgno);
    const unsigned char *p = base(pgno);
    if (at<uint64_t>(p, 0) != pgno) return fail("page holds another page's number", pgno);
    const uint16_t flags = at<uint16_t>(p, 10);
    const bool branch = flags & kBranch, leaf = flags & kLeaf;
    if (branch == leaf || (flags & (kOverflow | kLeaf2 | kSubPage))) return fail("bad page kind", pgno);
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

 private:
  // A free-page list: a count, then that many page numbers, none beyond the file.
  bool free_list(const unsigned char *data, uint64_t size, uint64_t pgno) {
    if (size < 8 || size % 8 != 0) return fail("bad free-page list", pgno);
    const uint64_t n = at<uint64_t>(data, 0);
    if (n > size / 8 - 1) return fail("bad free-page list", pgno);
    for (uint64_t i = 1; i <= n; ++i) {
      if (at<uint64_t>(data, i * 8) > last_) return fail("free page out of range", pgno);
    }
    return true;
  }

  const unsigned char *map_;
  uint64_t psize_;
  uint64_t last_;
  std::vector<bool> seen_;
  std::string &why_;
  uint64_t records_ = 0;
};

}  // namespace

bool check_pages(const unsigned char *map, std::size_t map_size, const unsigned char *meta,
                 uint32_t page_size, uint64_t last_page, std::string &why) {
  if (map_size < (last_page + 1) * page_size) {
    why = "data file shorter than its pages";
    return false;
  }
  const unsigned char *m = meta;
  Checker c(map, page_size, last_page, why);
  for (const std::size_t db : {kMainDb, kFreeDb}) {
    const uint64_t root = at<uint64_t>(m, db + kDbRoot);
    const int depth = at<uint16_t>(m, db + kDbDepth);
    if (root != kNoPage && (root < 2 || root > last_page)) {
      why = "root page out of range";
      return false;
    }
    if (!c.tree(root, depth, db == kFreeDb)) return false;
  }
  if (c.records() != at<uint64_t>(m, kMainDb + kDbEntries)) {
    why = "record count does not match the records";
    return false;
  }
  return true;
}

}  // namespace kvs
