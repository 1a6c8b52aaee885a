/*
 * Turns WAN, LAN and VLAN numbers into configuration-store keys, mostly as a base key plus the
 * index, and reads them through three small typed readers. A failed read collapses to 0 or an
 * empty string there, so the lookups above them carry no error path of their own. Nothing is kept
 * between calls: each lookup reads the store again through the handle it is given. The exemption
 * lookup chains the enable switch, the connection type and that type's mode flag.
 */
#include "utils.h"

#include <sys/stat.h>

#include <vector>

#include "cellrouter/keys.h"
#include "kvstore.h"

namespace wanguard {

namespace {

constexpr unsigned kLanIfname = 0x8000F201;
constexpr unsigned kMainWanAddr = 0x80010002;
constexpr unsigned kWanAddrBase = 0x80010110;
constexpr unsigned kAllWansExempt = 0x10238;
constexpr unsigned kType32Variant = 0x80004224;
constexpr unsigned kVlanIfnameBase = 0x9300C0;
constexpr unsigned kVlanAddrBase = 0x9300D0;
constexpr unsigned kVlanMaskBase = 0x930120;

constexpr const char* kUnset = "0.0.0.0";
constexpr const char* kFallbackMask = "255.255.255.0";

bool unset(const std::string& addr) { return addr.empty() || addr == kUnset; }

// The mode-flag key of a connection type: for the main WAN and for WAN w. Types missing here have no
// flag (0, nothing read); type 32 picks its key from a further setting (see wan_mode_flag).
struct ModeKey {
  int type;
  unsigned main_key;
  unsigned wan_base;  // key of WAN w is wan_base + w ...
  bool per_wan;       // ... unless the type has one key for every WAN
};
// For type 64, WAN 1 reads 0x40010 + 1 = 0x40011, while type 65 reads 0x40010 whatever the WAN.
constexpr ModeKey kModeKeys[] = {
    {0, 0x3500F, 0x351C0, true},   {19, 0x36500F, 0x3650D0, true}, {64, 0x4000F, 0x40010, true},
    {65, 0x40010, 0x40010, false}, {80, 0x37000F, 0x370010, true}, {96, 0x50002, 0x50020, true},
    {128, 0x60003, 0x60030, true},
};

}  // namespace

int read_int(int h, unsigned key) {
  int v = 0;
  if (read_csman_int(h, key, &v) < 0) return 0;
  return v;
}

std::string read_text(int h, unsigned key, int max_chars) {
  // One byte more than max_chars leaves room for the terminator, and the zero fill keeps the
  // buffer a valid string if little is written.
  std::vector<char> buf(static_cast<std::size_t>(max_chars) + 1, '\0');
  if (read_csman_str_l(h, key, buf.data(), max_chars + 1) < 0) return {};
  return std::string(buf.data());
}

std::string read_addr(int h, unsigned key) {
  // Fifteen characters of the longest dotted address plus the terminator.
  char text[16] = {};
  if (read_csman_ipaddr_str(h, key, 0, text) < 0) return {};
  return text;
}

std::string lan_ifname(int h) { return read_text(h, kLanIfname, kIfNameRead); }

std::string lan_subnet(int h) {
  const std::string addr = read_addr(h, CSID_LAN_IPADDR);
  const std::string mask = read_addr(h, CSID_LAN_NETMASK);
  return addr + "/" + (unset(mask) ? kFallbackMask : mask);
}

std::string default_mask(int h) { return read_addr(h, CSID_LAN_NETMASK); }

int wan_enabled(int h, int w) {
  const unsigned key = w == kMainWan ? CSID_LOCAL_WAN_ENABLE : CSID_WAN_ENABLE + static_cast<unsigned>(w);
  // Returns the WAN number and not a truth value, since 0 is itself a valid WAN; compare the
  // result with w.
  return read_int(h, key) != 0 ? w : -1;
}

std::string wan_ifname(int h, int w) {
  const unsigned key = w == kMainWan ? CSID_MAIN_WAN_IFNAME : CSID_WAN_IFNAME + static_cast<unsigned>(w);
  return read_text(h, key, kIfNameRead);
}

std::string wan_ip(int h, int w) {
  return read_addr(h, w == kMainWan ? kMainWanAddr : kWanAddrBase + static_cast<unsigned>(w));
}

int wan_type(int h, int w) {
  return read_int(h, w == kMainWan ? CSID_MAIN_WAN_TYPE : CSID_WAN_TYPE + static_cast<unsigned>(w));
}

int wan_mode_flag(int h, int type, int w) {
  // Comes before the type switch, so the global exemption also covers types that have no flag.
  if (read_int(h, kAllWansExempt) != 0) return 1;
  const bool main = w == kMainWan;
  const unsigned uw = static_cast<unsigned>(w);
  switch (type) {
    case 16:
      return read_int(h, main ? 0x1E0017 : (w == 13 ? 0x1E2170 : 0x1E2171));
    case 32: {
      const int variant = read_int(h, kType32Variant);
      if (variant == 2) return 1;
      if (variant == 3) return read_int(h, 0x11002F);
      return read_int(h, main ? 0x11000F : 0x11000F + uw);
    }
    default:
      for (const ModeKey& m : kModeKeys) {
        if (m.type != type) continue;
        return read_int(h, main ? m.main_key : (m.per_wan ? m.wan_base + uw : m.wan_base));
      }
      return 0;
  }
}

int wan_is_exempt(int h, int w) {
  // Tested first, so a disabled WAN gives -1 even when all WANs are exempt.
  if (wan_enabled(h, w) != w) return -1;
  return wan_mode_flag(h, wan_type(h, w), w);
}

bool slot_ifname(int h, int kind, std::string& name, int max_chars) {
  if (kind == kMainWan) {
    name = read_text(h, CSID_MAIN_WAN_IFNAME, max_chars);
  } else if (kind >= 1 && kind <= kWanCount) {
    // Kinds are one above the WAN number: kind 2 reads the name of WAN 1. True only means the kind
    // is valid; the name can still be empty.
    name = read_text(h, CSID_WAN_IFNAME + static_cast<unsigned>(kind - 1), max_chars);
  } else {
    name.clear();
    return false;
  }
  return true;
}

std::string vlan_ifname(int h, int v) {
  return read_text(h, kVlanIfnameBase + static_cast<unsigned>(v), kIfNameRead);
}
std::string vlan_ip(int h, int v) { return read_addr(h, kVlanAddrBase + static_cast<unsigned>(v)); }
std::string vlan_mask(int h, int v) { return read_addr(h, kVlanMaskBase + static_cast<unsigned>(v)); }

std::string subnet_text(const std::string& dflt, const std::string& address, const std::string& mask) {
  const std::string m = !unset(mask) ? mask : !unset(dflt) ? dflt : std::string(kFallbackMask);
  return address + "/" + m;
}

int file_exists(const char* path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink counts as present.
  return ::lstat(path, &st) == 0 ? 1 : 0;
}

}  // namespace wanguard
