// The values the initialise operation puts into a modem record. The table is data: one loop applies it,
// and every byte it does not name keeps the value the caller's record held.
#pragma once

#include <cstddef>
#include <cstdint>

namespace modemkit::bandinfo {

// Sets the defaults in a record image of `size` bytes (the full record; rows beyond it are skipped).
void apply_record_defaults(unsigned char* record, std::size_t size);

}  // namespace modemkit::bandinfo
