#include "power_cycle_store.h"

#include <memory>

#include "modemkit/bandinfo.h"
#include "modemkit/cellular_info.h"

namespace modemkit {

namespace {
// The group that carries the connection status.
constexpr int kConnectionStatusGroup = 14;
}  // namespace

void clear_published_connection_state() {
  // The record is 37680 bytes: kept off the stack of whichever thread power-cycles the modem.
  auto scratch = std::make_unique<cellular_info_t>();
  scratch->modem_ready = 0;
  scratch->sim_status = 0;
  scratch->ps_reg_stat = 0;
  get_modem_init_para(MODEM_PARA_STORE, 1, scratch.get(), kConnectionStatusGroup);
}

}  // namespace modemkit
