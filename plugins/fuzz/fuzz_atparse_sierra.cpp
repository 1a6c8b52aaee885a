// The Sierra Wireless families' AT answer readers (MC74xx, EM7565, the vendor's status report) and the
// shared ones, on any answer a module may send.
#include <cstddef>
#include <cstdint>
#include <string>

#include "atparse_common.h"
#include "em7565_parse.h"
#include "mc74xx_parse.h"
#include "sierra_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace plugin;
  const std::string copy(reinterpret_cast<const char *>(data), size);
  const std::string_view a{copy};
  atfuzz::common_readers(a, {/*cops_clears_without_operator=*/false, /*names_nr_access=*/false});
  (void)band::mc74xx_model_of(a);
  (void)band::mc74xx_capability(0x1199, 0x9071, a);
  for (const netinfo::gstatus_form *form : {&mc74xx::kGstatus, &em7565::kGstatus}) {
    auto r = atfuzz::fresh_record();
    netinfo::read_gstatus(*r, a, *form);
  }
  auto r = atfuzz::fresh_record();
  netinfo::read_zchiptemp(*r, a);
  netinfo::read_numeric_operator(*r, a);
  return 0;
}
