// The power cycle's hand-over to the store groups: after a power cycle nothing may still claim that the
// modem is ready, registered or connected.
#pragma once

namespace modemkit {

// Writes the connection-status group from a record whose modem_ready, sim_status and ps_reg_stat (and
// everything else) are 0.
void clear_published_connection_state();

}  // namespace modemkit
