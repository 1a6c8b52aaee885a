// Sierra Wireless MC7455 and MC7430: the Sierra identity read as it is (the unlock, then the hardware
// revision from AT!HWID? before the firmware, the manufacturer from the ATI listing).
#include "ident.h"
#include "sierra.h"

namespace plugin::ident {
constinit const traits kIdent = sierra::kIdentBase;
}  // namespace plugin::ident
