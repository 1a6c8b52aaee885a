// Where the store tools find the store: the directory KVSTORE_PATH names, the built-in default when
// it is unset. Tools that only read check that a store is there before they open it, because opening
// makes one (and its missing parent directories) where none was.
#ifndef CELLROUTER_KVSTORE_LOCATION_H
#define CELLROUTER_KVSTORE_LOCATION_H

#include <string>

namespace kvs::location {

// The store directory in `dir`. False with the reason in `why` when KVSTORE_PATH is set but empty,
// or, when `must_exist`, when no store is in that directory.
bool store_dir(bool must_exist, std::string &dir, std::string &why);

}  // namespace kvs::location

#endif
