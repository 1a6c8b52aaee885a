// The Quectel families' AT answer readers (EC2x, EP06, the vendor's band answer) and the shared ones,
// on any answer a module may send.
#include <cstddef>
#include <cstdint>
#include <string>

#include "atparse_common.h"
#include "ec2x_parse.h"
#include "ep06_parse.h"
#include "quectel_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace plugin;
  // An exactly sized copy: a read one past the answer is a sanitizer report.
  const std::string copy(reinterpret_cast<const char *>(data), size);
  const std::string_view a{copy};
  // The rules of the EC2x and of the EP06.
  atfuzz::common_readers(a, {/*cops_clears_without_operator=*/true, /*names_nr_access=*/true});
  atfuzz::common_readers(a, {/*cops_clears_without_operator=*/true, /*names_nr_access=*/false});
  (void)band::parse_quectel_band(a);
  (void)band::ec2x_capability(a);
  (void)band::ep06_capability(a, a);
  atfuzz::inside(a, ident::ep06_variant(a));
  auto r = atfuzz::fresh_record();
  (void)netinfo::registration_area(a, "+CEREG:");
  netinfo::read_tsens(*r, a);
  netinfo::read_qcsq(*r, a);
  netinfo::read_qcrsrp(*r, a);
  netinfo::read_qcrsrq(*r, a);
  for (const netinfo::band_table t : {netinfo::band_table::gsm, netinfo::band_table::wcdma,
                                      netinfo::band_table::lte, netinfo::band_table::nr}) {
    netinfo::read_aband(*r, a, &t);
  }
  netinfo::read_aband(*r, a, nullptr);
  netinfo::read_imsi_home(*r, a);
  netinfo::read_qtemp(*r, a);
  netinfo::read_qeng(*r, a);
  netinfo::read_qcainfo(*r, a);
  return 0;
}
