// The state of an earlier poll for the registration and signal query tests: every field the queries
// write holds a value no answer in the tests gives, so a field left alone is told from one written.
#pragma once

#include <cstring>
#include <memory>

#include "modemkit/cellular_info.h"

inline std::unique_ptr<cellular_info_t> earlier_poll_record() {
  auto r = std::make_unique<cellular_info_t>();
  std::memset(r.get(), 0, sizeof *r);
  r->service_type = r->service_type_copy = 77;
  std::strcpy(r->service_name, "old-tech");
  std::strcpy(r->operator_name, "Old Operator");
  std::strcpy(r->band_name, "old-band");
  std::strcpy(r->smsc, "+000");
  std::strcpy(r->rsrp, "-1");
  std::strcpy(r->rscp, "-2");
  std::strcpy(r->cell_id_text, "old-cell");
  std::strcpy(r->scc_band, "old-scc");
  r->creg_stat = r->ps_reg_stat = 55;
  r->csq = r->signal_percent = r->rssi_dbm = 66;
  r->temperature = 88;
  r->cell_id = r->channel = r->tac = r->lac = 99;
  r->rsrq = r->sinr = r->ecio = 44;
  r->mcc = r->mnc = 33;
  r->ps_attached = 22;
  r->scc_rssi = r->scc_rsrp = r->scc_rsrq = r->scc_sinr = r->scc_active = 11;
  return r;
}
