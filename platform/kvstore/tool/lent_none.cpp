// The store layer built alone: no layer above lends the tool key names.
#include "lent_names.h"

namespace kvs::names {

const Lent *lent_names() { return nullptr; }

}  // namespace kvs::names
