#include "netstandins.h"

#include <climits>
#include <cstdlib>

#include "routerbox/box.h"
#include "sysutil.h"

namespace routerbox::detail {
namespace {

// vconfig: busybox's where the kernel has 802.1Q. Elsewhere "add DEV VID" makes a macvlan named DEV.VID
// on DEV (so double tags, DEV.VID.VID2 on DEV.VID, work too), which comes up, counts traffic and joins
// bridges like a VLAN interface; "rem NAME" removes it. Values are checked before use and always passed
// as single words.
constexpr const char* kVconfig = R"SH(#!/bin/sh
# routerbox vconfig: busybox's, with a stand-in for add/rem when the kernel has no 802.1Q.
if [ -e /proc/net/vlan/config ]; then exec busybox vconfig "$@"; fi
case "$1" in
add)
  [ $# -eq 3 ] || exec busybox vconfig "$@"
  case "$3" in ''|*[!0-9]*) echo "vconfig: bad VLAN id '$3'" >&2; exit 1 ;; esac
  if [ "${#3}" -gt 4 ] || [ "$3" -gt 4095 ]; then echo "vconfig: bad VLAN id '$3'" >&2; exit 1; fi
  case "$2" in ''|-*|*[!A-Za-z0-9._-]*) echo "vconfig: bad interface name '$2'" >&2; exit 1 ;; esac
  if [ ! -e "/sys/class/net/$2" ]; then echo "vconfig: no interface '$2'" >&2; exit 1; fi
  ip link add link "$2" name "$2.$3" type macvlan mode private
  ;;
rem)
  [ $# -eq 2 ] || exec busybox vconfig "$@"
  case "$2" in ''|-*|*[!A-Za-z0-9._-]*) echo "vconfig: bad interface name '$2'" >&2; exit 1 ;; esac
  ip link del dev "$2"
  ;;
*)
  exec busybox vconfig "$@"
  ;;
esac
)SH";

}  // namespace

std::string install_net_standins(const std::string& upper_usr) {
  if (!write_file(upper_usr + "/sbin/vconfig", kVconfig, 0755)) return errno_text("write vconfig");
  // ebtables: the front keeps the broute table where the kernel has none and hands every other table to
  // the real tool, which it finds through the path the host's ebtables resolves to.
  char real[PATH_MAX];
  std::string real_path = ::realpath("/usr/sbin/ebtables", real) ? real : "/usr/sbin/ebtables-nft";
  std::string front =
      "#!/bin/sh\n# routerbox ebtables: the real one, with a broute table where the kernel lacks it.\n"
      "ROUTERBOX_EBTABLES='" +
      real_path + "' exec '" + bin_dir() + "/routerbox-ebtables' \"$@\"\n";
  if (real_path.find('\'') != std::string::npos || bin_dir().find('\'') != std::string::npos)
    return "unusable path for the ebtables front";
  if (!write_file(upper_usr + "/sbin/ebtables", front, 0755)) return errno_text("write ebtables");
  return {};
}

}  // namespace routerbox::detail
