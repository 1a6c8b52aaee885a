// A structural check of an LMDB data file, made before LMDB itself reads it.
//
// LMDB trusts its pages: a garbled page (a node offset past the page, a child page beyond the
// file, a loop) makes it read wild memory and crash the process. The store refuses such a file
// at open instead, so every page reachable from the newest meta page is checked here first, and
// every record must be a value this store writes (value.h).
#ifndef CELLROUTER_KVSTORE_FILECHECK_H
#define CELLROUTER_KVSTORE_FILECHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvs {

// `map` holds at least (last_page + 1) * page_size bytes of the file; `meta` is the newest meta
// page. Returns false with `why` set when a page is unsound.
bool check_pages(const unsigned char *map, std::size_t map_size, const unsigned char *meta,
                 uint32_t page_size, uint64_t last_page, std::string &why);

}  // namespace kvs

#endif
