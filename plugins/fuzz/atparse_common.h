// The AT answer readers every family shares (plugins/common), run on one answer; each family's harness
// adds its own readers and tables. A reader may leave a field as it was or set it; it may not read
// outside the answer or write outside the record, and every view it returns lies inside the answer.
#pragma once

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "ident_parse.h"
#include "netinfo_parse.h"
#include "startup_parse.h"

namespace atfuzz {

inline void inside(std::string_view answer, const std::optional<std::string_view> &part) {
  if (!part || part->empty()) return;
  if (part->data() < answer.data() || part->data() + part->size() > answer.data() + answer.size())
    std::abort();
}

// A zeroed record for one reader. One heap object of the record's exact size (a write past it is a
// sanitizer report), cleared for each reader: allocating the 37 KB record anew for every reader cost
// more than the readers themselves.
inline cellular_info_t *fresh_record() {
  static cellular_info_t *const record = new cellular_info_t;
  std::memset(record, 0, sizeof *record);
  return record;
}

inline void common_readers(std::string_view a, const plugin::netinfo::rules &family) {
  using namespace plugin;
  bool marker = false;
  inside(a, ident::line_after(a));
  inside(a, ident::model_name(a, marker));
  inside(a, ident::gmr_version(a));
  inside(a, ident::cgmr_revision(a));
  inside(a, ident::word_after(a, "+CGSN:"));
  inside(a, ident::cgmi_name(a));
  inside(a, ident::ati_manufacturer(a));
  inside(a, ident::imei(a));
  inside(a, ident::imsi(a, marker));
  inside(a, ident::iccid(a));
  (void)ident::csim_attempts(a);
  (void)ident::qpinc(a);
  (void)ident::valid_pin(a);
  char field[16];
  ident::store_text(field, sizeof field, a);
  if (strnlen(field, sizeof field) == sizeof field) std::abort();  // always terminated

  auto r = fresh_record();
  netinfo::read_cops(*r, a, family);
  netinfo::read_csq(*r, a);
  netinfo::read_creg(*r, a);
  netinfo::read_cgreg(*r, a);
  netinfo::read_cereg(*r, a);
  netinfo::read_cgatt(*r, a);
  netinfo::read_csca(*r, a);
  int number = 0, state = 0;
  std::string_view hex, in;
  (void)netinfo::labelled_number(a, "RSRP:", number);
  (void)netinfo::hex_and_decimal(a, "TAC:", number, hex);
  inside(a, hex);
  if (netinfo::quoted(a, in)) inside(a, in);
  (void)netinfo::registration_state(a, "+CEREG:", state);
  (void)netinfo::leading_decimal(a);
  (void)parse_mbn_list(a);
  (void)parse_cgdcont_contexts(a);
}

}  // namespace atfuzz
