// Key names the store tool is lent by a layer above it, at link time: the cellular layer lends the
// names of the cellular keys, which it derives from its store-group tables (the record field each key
// moves through). The tool only declares what it takes; the store layer built alone links
// lent_none.cpp, which lends nothing, so no include of the tool runs up a layer.
#ifndef CELLROUTER_KVSTORE_LENT_NAMES_H
#define CELLROUTER_KVSTORE_LENT_NAMES_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace kvs::names {

struct Lent {
  const char *(*name_of)(uint32_t key);                         // nullptr: no lent name
  std::optional<uint32_t> (*key_named)(std::string_view name);  // nothing: no key or more than one
  bool (*holds_number)(uint32_t key);                           // only asked of a key with a lent name
};

// What the layer above lends; nullptr when nothing is lent.
const Lent *lent_names();

}  // namespace kvs::names

#endif
