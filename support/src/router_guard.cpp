#include "support/router_guard.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/log.h"

#ifndef CELLROUTER_ROUTER_MARKER
#error "CELLROUTER_ROUTER_MARKER (the router marker's path) is set by the build"
#endif

namespace support {

const char* const kRouterMarker = CELLROUTER_ROUTER_MARKER;

bool inside_router_box() {
  const char* v = std::getenv("ROUTERBOX");
  if (v == nullptr || std::strcmp(v, "1") != 0) return false;
  struct statfs fs {};
  return ::statfs("/sys", &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

bool router_marker_present(const char* marker) {
  struct stat st {};
  return marker != nullptr && ::stat(marker, &st) == 0 && S_ISREG(st.st_mode);
}

bool may_change_this_machine() { return inside_router_box() || router_marker_present(kRouterMarker); }

const char* refusal_text(const char* program, const char* changes, const char* also) {
  // One buffer per process: the text is written once, just before the program ends.
  static char line[640];
  format(line, sizeof line,
         "%s: not in a router box, and this machine is no router (it has no %s); it would %s on this "
         "machine. Run it in a box (routerbox run -- %s)%s%s",
         program, kRouterMarker, changes, program, also != nullptr ? " " : "", also != nullptr ? also : "");
  return line;
}

bool allowed_to_change_this_machine(const char* program, const char* changes, const char* also) {
  if (may_change_this_machine()) return true;
  std::fprintf(stderr, "%s\n", refusal_text(program, changes, also));
  std::fflush(stderr);
  return false;
}

}  // namespace support
