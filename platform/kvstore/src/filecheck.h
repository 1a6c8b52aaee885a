// The store's check of its LMDB data file, made before LMDB itself walks it.
//
// LMDB trusts its pages: a garbled page (a node offset past the page, a child page beyond the file, a
// loop) makes it read wild memory and crash the process, and a data file cut short makes a read of the
// map kill it with SIGBUS. The store refuses such a file at open instead: the file must hold both meta
// pages and every page the newer one counts, every page reachable from the newest meta page is
// checked, and every record must be a value this store writes (value.h).
//
// The check decodes LMDB's own on-disk format (meta pages, page headers, nodes) as the LMDB it was
// written against lays it out (kDecodedLmdb, 64-bit). It is pinned to that version: built against or
// running with any other LMDB it does not decode anything, says so once per process on stderr, and
// the store opens with LMDB's own checks only (plus the checks here that do not decode the format: a
// regular, non-empty file, no shorter than the map). Refusing the store instead would lock the router
// out of its settings on a library update; a new LMDB version is taken on by checking the format
// against it and moving the pin.
//
// File sizes: the store writes its pages through a writable map that it grows in steps, so the data
// file is as long as the largest map any process has made of it: longer than its pages, the rest
// zero, free pages. A file written by an earlier build that wrote with write(2) is as long as the
// pages written into it, and may end before a free page the newest header page still counts (LMDB
// does not write a page it allocated and freed in one transaction); a file shorter than a page in
// use was cut by someone else, and reading the missing part through LMDB's map would fault. The
// checks compare the file's size with what they are about to read before they map or read it.
#ifndef CELLROUTER_KVSTORE_FILECHECK_H
#define CELLROUTER_KVSTORE_FILECHECK_H

#include <lmdb.h>

#include <cstdint>
#include <map>
#include <string>

namespace kvs {

struct LmdbVersion {
  int major, minor, patch;
};
// The LMDB whose file format the check decodes.
constexpr LmdbVersion kDecodedLmdb{0, 9, 24};

// True when the LMDB this was built against and the one running are both kDecodedLmdb. Otherwise
// false, and the first call of the process writes why on stderr.
bool file_check_applies();

// What check_file saw of the data file: whether there is one, its length, and the length the newest
// header page counts (its last page in use and every page before it; 0 when the format check does
// not apply and nothing was decoded).
struct FileExtent {
  bool exists = false;
  uint64_t size = 0;
  uint64_t counted = 0;
};

// Before the environment of `dir` is opened: no data file (a new store), or one whose two header
// pages are sound. False with the reason in `why`. Whether the pages they count are in the file is
// for the page walk to say (check_store_file before the environment is opened, check_snapshot after).
bool check_file(const std::string &dir, std::string &why, FileExtent &extent);

// After the environment is open, inside `write_txn` (the first write transaction, before anything
// is written: it holds the writer lock, so nothing changes under the check): the newest snapshot's
// page structure and records. False with the reason in `why`.
bool check_snapshot(MDB_env *env, MDB_txn *write_txn, const std::string &dir, std::string &why);

// The cheap look at an open environment's file before an idle environment is used again: it is no
// shorter than the environment's map (a data file only grows; a shorter one was cut, and LMDB would
// fault reading the missing pages through its map) and its two header pages are still sound meta
// pages. Reads the file, never the map.
bool header_pages_sound(int fd, uint32_t page_size, uint64_t mapped);

// `kvstore check`: the store's data file, read whole with read(2) (no map, no LMDB): both header
// pages and every page and record of the newest snapshot. True with the number of records; false
// with the reason, naming the file, in `why` (also when there is no store in `dir`).
bool check_store_file(const std::string &dir, std::string &why, uint64_t &records);

// `kvstore salvage`: every record of the newest usable snapshot that can still be read, key ->
// stored record bytes (value.h), walking past damaged pages and records; `lost` counts those
// that could not be read. False (nothing read) when the file has no usable header page.
bool salvage_file(const std::string &dir, std::map<uint32_t, std::string> &records, uint64_t &lost,
                  std::string &why);

}  // namespace kvs

#endif
