// The report lines of the three NAS queries: pure functions from the TLV area of an accepted answer to
// the text of the report file and the text for standard output. Each TLV's lines are written in the
// order the TLVs arrive; of a TLV shorter than its fields need, the lines for the fields that are there
// are written and the rest of that TLV is left out; a list is written as far as its entries are whole.
#pragma once

#include <cstdint>
#include <string>

#include "tlv.h"

namespace nasprobe {

enum class Query : uint16_t {
  cell_location = 0x0043,
  serving_system = 0x0024,
  lte_ca_info = 0x00AC,
};

struct ReportText {
  std::string file;  // lines for the report file
  std::string out;   // lines for standard output ("Unsupport Type [0x..]")
};

void report_tlvs(Query q, Field tlvs, ReportText& r);

// The -D dump of a TLV area: "TLV type = ..", "TLV Length = ..", "TLV Content = .." per TLV.
std::string dump_tlvs(Field tlvs);
// The -D dump of a request: "=====  Dump QMI String =====" and 16 bytes a line.
std::string dump_bytes(const uint8_t* p, size_t n);

}  // namespace nasprobe
