// libFuzzer harness of the bounded reader nasprobe reads its answers with (support/bytes.h and the
// QMUX view of support/qmux.h): any bytes, taken as a received answer as nasprobe reads it (through
// the QMUX view, and at the NAS offsets: TLV length at 11, TLVs from 13) and as a bare TLV area,
// through the three report writers and the dump; and every header field, the SDU and a TLV walk of the
// view. The sanitizers catch any read past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "report.h"
#include "support/qmux.h"
#include "tlv.h"

namespace {
// Where the sums land, so the reads that make them stay in the build.
volatile unsigned g_sink = 0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so any read past the input is a read past an allocation.
  std::unique_ptr<uint8_t[]> buf{new uint8_t[size == 0 ? 1 : size]};
  if (size > 0) std::memcpy(buf.get(), data, size);
  const nasprobe::Query queries[] = {nasprobe::Query::cell_location, nasprobe::Query::serving_system,
                                     nasprobe::Query::lte_ca_info};
  const support::QmuxView view{nasprobe::record_bytes(buf.get(), size)};
  nasprobe::Field whole = nasprobe::tlv_area(buf.get(), size, 11, 13);
  nasprobe::Field viewed = view.tlvs();
  nasprobe::Field bare{buf.get(), size};
  for (nasprobe::Query q : queries) {
    nasprobe::ReportText r;
    nasprobe::report_tlvs(q, whole, r);
    nasprobe::report_tlvs(q, viewed, r);
    nasprobe::report_tlvs(q, bare, r);
  }
  std::string d = nasprobe::dump_tlvs(whole) + nasprobe::dump_tlvs(viewed) + nasprobe::dump_tlvs(bare);
  (void)d;  // the text is not checked here, only that making it stays inside the bytes
  // The header as far as it is there; the SDU and the TLVs inside the message.
  unsigned sum = view.length() + view.flags() + view.service() + view.client() + view.sdu_flags() +
                 view.txn() + view.message() + view.tlv_length() + (view.has_header() ? 1u : 0u);
  support::Bytes sdu = view.sdu();
  if (sdu.size() > 0) sum += sdu.data()[sdu.size() - 1];
  support::TlvWalk walk{viewed};
  for (support::Tlv t; walk.next(t);)
    if (t.value.size() > 0) sum += t.value.data()[t.value.size() - 1] + t.type;
  g_sink = sum;
  return 0;
}
