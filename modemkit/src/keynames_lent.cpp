// The cellular keys' names, lent to the kvstore tool below this layer (lent_names.h), from the same
// table modemstatus and the tests read (keynames.h).
#include "lent_names.h"
#include "modemkit/keynames.h"

namespace kvs::names {

const Lent *lent_names() {
  static constexpr Lent kCellular{modemkit::key_name, modemkit::key_by_name, modemkit::key_holds_number};
  return &kCellular;
}

}  // namespace kvs::names
