// Sierra Wireless EM7565: the Sierra identity read, but the firmware is read before the hardware revision
// and fewer answers are logged.
#include "ident.h"
#include "sierra.h"

namespace plugin::ident {
constinit const traits kIdent = [] {
  traits t = sierra::kIdentBase;
  t.firmware_before_card_version = true;
  t.logs_fw_tagged = true;
  t.logs_manufacturer = false;
  t.logs_imei = false;
  return t;
}();
}  // namespace plugin::ident
