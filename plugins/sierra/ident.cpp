// The unlock of the Sierra modules' restricted commands (AT!ENTERCND), which the identity read of the
// Sierra families starts with and which the host may ask for by name.
#include <cstdio>
#include <string_view>

#include "ident.h"
#include "secrets.h"
#include "sierra.h"

namespace plugin::sierra {

int unlock(const char *port, int wait) {
  // The command is written with its NUL and two more zero bytes, as the modules have always been sent it.
  char cmd[64] = {};
  int n = std::snprintf(cmd, sizeof cmd - 3, "AT!ENTERCND=\"%s\"\r", secrets::access_code());
  if (n < 0 || n >= static_cast<int>(sizeof cmd) - 3) return -1;
  at::answer answer;
  if (at::send_raw(port, cmd, n + 3, answer, wait) < 0) {
    plugin::log("%d send_AT_command AT!ENTERCND failed!", ident::kTagUnlockFailed);
    return -1;
  }
  if (answer.text().find("ERROR") != std::string_view::npos) {
    plugin::log("%d: AT!ENTERCND password incorrect\n", ident::kTagUnlockRefused);
    return -1;
  }
  return 0;
}

}  // namespace plugin::sierra

extern "C" PLUGIN_API int sierra_wireless_unlock_at_command(const char *port, int unused, int wait) {
  (void)unused;
  return plugin::sierra::unlock(port, wait);
}
