// Sierra Wireless EM7565: start-up steps of the family, those of the Sierra families.
#include "sierra.h"

namespace plugin {
constinit const startup_traits kStartup = sierra::kStartupBase;
}  // namespace plugin
