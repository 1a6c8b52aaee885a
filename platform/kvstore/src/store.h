// The store engine behind the C interface: store locations, handles and LMDB transactions.
#ifndef CELLROUTER_KVSTORE_STORE_H
#define CELLROUTER_KVSTORE_STORE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "value.h"

namespace kvs {

// Error results of the engine; every one is negative, as the C interface promises.
enum Result : int {
  kOk = 0,
  kMissing = -1,      // key not set
  kBadArgument = -2,  // NULL buffer, bad length, unknown kind
  kBadHandle = -3,
  kWrongKind = -4,   // the stored value cannot be read as asked
  kStoreError = -5,  // LMDB refused (map full, damaged page, ...)
  kDamaged = -6,     // a stored record is not a value this store writes
};

int open_store(const char *location);
int close_store(int handle);

// Calls `fn` with the stored value while the read snapshot is held; returns kMissing when the key
// is not set, otherwise what `fn` returns.
int with_value(int handle, uint32_t key, const std::function<int(const ValueView &)> &fn);
// Cheaper form for the hot typed reads: the function pointer plus a context pointer.
using ValueFn = int (*)(const ValueView &, void *ctx);
int with_value(int handle, uint32_t key, ValueFn fn, void *ctx);

// One committed write: visible to every process once this returns kOk.
int put(int handle, uint32_t key, uint8_t kind, const void *payload, std::size_t size);
// Clearing a key that is not set is not an error.
int erase(int handle, uint32_t key);

// Every key in ascending order, from one snapshot.
int for_each(int handle, const std::function<void(uint32_t key, const ValueView &)> &fn);

struct Entry {
  uint32_t key = 0;
  uint8_t kind = KVSTORE_KIND_NONE;
  std::string payload;
};
// All entries in one transaction: either every one is stored or none is.
int put_all(int handle, const std::vector<Entry> &entries);

// The directory open_store(location) opens: `location`, else $KVSTORE_PATH, else the default.
std::string store_location(const char *location);

// How soon a commit is on disk (see store.cpp): fast, the default, leaves it to the kernel;
// durable has it on disk before the write returns. The mode is a property of the store directory
// (the file kDurableMark in it), taken on by each process when it opens the store's environment.
enum class Durability { kFast, kDurable };
inline constexpr const char kDurableMark[] = "durable";
Durability store_durability(const std::string &dir);
bool set_store_durability(const std::string &dir, Durability mode, std::string &why);

}  // namespace kvs

#endif
