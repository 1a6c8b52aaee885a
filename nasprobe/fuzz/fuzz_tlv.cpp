// libFuzzer harness of nasprobe's TLV reader: any bytes, taken as a received answer as nasprobe reads it
// (TLV length at 11, TLVs from 13) and as a bare TLV area, through the three report writers and the
// dump. The sanitizers catch any read past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "report.h"
#include "tlv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so any read past the input is a read past an allocation.
  std::unique_ptr<uint8_t[]> buf{new uint8_t[size == 0 ? 1 : size]};
  if (size > 0) std::memcpy(buf.get(), data, size);
  const nasprobe::Query queries[] = {nasprobe::Query::cell_location, nasprobe::Query::serving_system,
                                     nasprobe::Query::lte_ca_info};
  nasprobe::Field whole = nasprobe::tlv_area(buf.get(), size, 11, 13);
  nasprobe::Field bare{buf.get(), size};
  for (nasprobe::Query q : queries) {
    nasprobe::ReportText r;
    nasprobe::report_tlvs(q, whole, r);
    nasprobe::report_tlvs(q, bare, r);
  }
  std::string d = nasprobe::dump_tlvs(whole) + nasprobe::dump_tlvs(bare);
  (void)d;  // the text is not checked here, only that making it stays inside the bytes
  return 0;
}
