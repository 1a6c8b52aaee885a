// Signal values of a SIM by the integer-key-else-text rule (see dashboard_signal.h).
#include "dashboard_signal.h"

#include <cstdint>
#include <cstring>

#include "kvstore.h"
#include "support/signal_text.h"

namespace usagemond {
namespace {

// A failed read, zero or a negative integer all count as no magnitude and lead to the text key,
// but only for the serving SIM. Text that is missing or does not parse gives 0.
int magnitude(int handle, int s, int serving, unsigned int_key, unsigned text_key) {
  int v = 0;
  if (read_csman_int(handle, int_key + static_cast<unsigned>(s), &v) == 0 && v > 0) return v;
  if (s != serving) return 0;
  char text[32] = {};
  if (read_csman(handle, text_key, text, sizeof text, CSM_KIND_STR) < 0) return 0;
  // The stored text may fill the whole buffer, and strlen below needs a terminator.
  text[sizeof text - 1] = '\0';
  int m = 0;
  return support::parse_signal_text(std::string_view(text, std::strlen(text)), &m) ? m : 0;
}

}  // namespace

// A state key that cannot be read counts as a SIM that is down.
int serving_sim(int handle) {
  for (int s = 0; s < kSignalSims; ++s) {
    int state = 0;
    if (read_csman_int(handle, kSimStateKey + static_cast<unsigned>(s), &state) == 0 && state != 0) return s;
  }
  return -1;
}

int sim_rsrp(int handle, int s, int serving) { return magnitude(handle, s, serving, kRsrpKey, kRsrpTextKey); }
int sim_rscp(int handle, int s, int serving) { return magnitude(handle, s, serving, kRscpKey, kRscpTextKey); }

// The cast restores the sign: 4294967291 becomes -5. When the read fails, *celsius is left
// unchanged.
bool module_temperature(int handle, int* celsius) {
  unsigned u = 0;
  if (read_csman_uint(handle, kTemperatureKey, &u) != 0) return false;
  *celsius = static_cast<int32_t>(static_cast<uint32_t>(u));
  return true;
}

}  // namespace usagemond
