#include "names.h"

#include <cctype>
#include <iterator>
#include <map>

#include "cellrouter/keys.h"
#include "lent_names.h"
#include "textform.h"

namespace kvs::names {
namespace {

// What a key holds, as its readers read it: a number (int, uint, u8, u16), text, an IPv4 address or
// raw bytes. A number field takes no text.
enum class Holds : uint8_t { Number, Text, Address, Raw };

// Keys of the router's other programs, as tables: `count` keys from `key` on, `stride` apart, named
// NAME[i] when there is more than one; a key more than one program uses by its name in
// cellrouter/keys.h. The cellular keys' names are lent by the cellular layer (lent_names.h).
struct Row {
  uint32_t key;
  const char *name;
  Holds holds = Holds::Number;
  uint16_t count = 1;
  uint16_t stride = 1;
};

constexpr Holds N = Holds::Number, T = Holds::Text, A = Holds::Address, R = Holds::Raw;

// usagemond: the master switch, the log request, each monitor's enable and view keys, and what the
// monitors read.
constexpr Row kDashboard[] = {
    {CSID_DASHBOARD_ENABLE, "dashboard_enable"},
    {0x00150781, "dashboard_log_mode"},
    {0x00150782, "current_traffic_enable"},
    {0x00150783, "cpu_usage_enable"},
    {0x00150784, "mem_usage_enable"},
    {0x00150785, "wan_traffic_enable"},
    {0x00150786, "bond_traffic_enable"},
    {0x00150787, "lan_traffic_enable"},
    {0x00150788, "wifi_24g_traffic_enable"},
    {0x00150789, "wifi_5g_traffic_enable"},
    {0x0015078A, "aptraffic_enable"},
    {0x0015078B, "aptraffic_allap_enable"},
    {0x0015078C, "sim_strquality_enable"},
    {CSID_CURRENT_TRAFFIC_VIEW, "current_traffic_view"},
    {0x80150431, "cpu_usage_view"},
    {0x80150432, "mem_usage_view"},
    {0x80150433, "wan_traffic_view"},
    {0x80150434, "bond_traffic_view"},
    {0x80150435, "lan_traffic_view"},
    {0x80150436, "wifi_24g_traffic_view"},
    {0x80150437, "wifi_5g_traffic_view"},
    {0x80150438, "aptraffic_view"},
    {0x80150439, "aptraffic_allap_view"},
    {CSID_SIM_STRQUALITY_VIEW, "sim_strquality_view"},
    {0x8015043E, "dashboard_last_monitor"},
    {CSID_DASHBOARD_METRICS_ENABLE, "dashboard_metrics_enable"},
    {0x8000F360, "eth_port_count"},
    {0x80010020, "eth_port_state", N, 16},
    {CSID_PORT_3G, "port_3g", N, 16},
    {CSID_PORT_USE3G, "port_use3g", N, 16},
    {0x00010010, "port_wifi2g"},
    {0x00010018, "port_wifi5g"},
    {0x803B0011, "port_power"},
    {0x00B20070, "bond_enable", N, 3},
    {0x00B200B0, "bond_name", T},
    {CSID_WIFI_24G_IFNAME, "wifi_24g_ifname", T},
    {CSID_WIFI_5G_IFNAME, "wifi_5g_ifname", T},
};

// The WANs as every program finds them: the main WAN (99) and WAN w = 0..15.
constexpr Row kWans[] = {
    {CSID_LOCAL_WAN_ENABLE, "local_wan_enable"},
    {CSID_MAIN_WAN_TYPE, "main_wan_type"},
    {CSID_MAIN_WAN_IFNAME, "main_wan_ifname", T},
    {0x80010002, "main_wan_ipaddr", A},
    {CSID_WAN_SLOT, "wan_slot", N, 16},
    {CSID_WAN_ENABLE, "wan_enable", N, 16},
    {CSID_WAN_TYPE, "wan_type", N, 16},
    {CSID_WAN_IFNAME, "wan_ifname", T, 16},
    {0x80010110, "wan_ipaddr", A, 16},
    {0x00010238, "wan_mode_all"},
    {0x00015020, "virtual_wan", N, 17},
    {0x80015100, "acs_wan_index", N, 16},  // acsdoc: TR-069 connection n + 1
};

// vlan: LAN groups k = 0..11, port records i, access points k, the WAN records and the names it
// publishes. VLAN v of the firewall is LAN group v + 1.
constexpr Row kVlan[] = {
    {0x00934420, "lan_default_vid"},
    {0x00932A00, "tagbase"},
    {0x00934001, "wan_fix"},
    {0x00010084, "wan_bridge_naming"},
    {0x00010023, "main_wan_uplink"},
    {0x00934210, "lan_group_vid", N, 12},
    {0x00934220, "lan_group_double_tag", N, 12},
    {0x00934230, "lan_group_bridge_mode", N, 12},
    {0x00934240, "lan_group_ports", N, 12},
    {0x00934250, "lan_group_aps"},
    {0x00934270, "lan_group_uplink", N, 12},
    {0x00934280, "lan_group_uplink_vid", N, 12},
    {0x00934290, "lan_group_enable", N, 12},
    {0x00934400, "lan_group_custom_bridge", N, 12},
    {0x00934410, "lan_group_bridge", N, 12},
    {0x00932001, "port_vid", N, 16},
    {0x00932011, "port_lan_vid", N, 16},
    {0x00932031, "port_bridge_mode", N, 16},
    {0x00932051, "port_uplink", N, 16},
    {0x00932061, "port_group", N, 16},
    {0x009320C1, "port_double_tag", N, 16},
    {0x8000F200, "lan_num"},
    {0x8000F230, "wan_num"},
    {0x00933042, "active_groups"},
    {0x8000F331, "lan_group_ifname", T, 12},
    {0x8000F341, "lan_group_mac", R, 12},
    {0x8000F301, "lan_group_bridge_name", T, 12},
    {0x80937000, "record_vid_ifname", T, 2},
    {0x80938000, "group_bridge_ifname", T, 2},
    {0x8000F361, "wan_record_ifname", T, 16},
    {0x8000F231, "wan_record_name", T, 16},
    {0x8000F371, "wan_record_mac", R, 16},
    {0x80930040, "last_wan_ifname", T},
    {0x80930050, "ap_wan_bridge_name", T, 8},
    {0x00932380, "group_deny_internet"},
    {0x00932301, "group_deny_mask"},
    {0x00932302, "routing_group_mask", N, 6},
    {0x00932320, "routing_rule_ports", N, 10},
    {0x00932340, "routing_rule_aps", N, 10},
    {0x00932361, "deny_aps_5g"},
    {0x00932A30, "wan_in_bridge", N, 3},
    {0x00190002, "ap_count_24g"},
    {0x00190100, "ap_enable", N, 8},
    {0x00932100, "ap_lan_vid", N, 8},
    {0x00932110, "ap_wan_vid", N, 8},
    {0x00932130, "ap_group", N, 8},
    {0x00932140, "ap_uplink", N, 8},
    {0x00932150, "ap_wan_bridge", N, 8},
    {0x00934540, "ap_custom_group_enable", N, 8},
    {0x00934550, "ap_custom_group", N, 8},
};

// The LAN side as the firewall and the DHCP server see it: group 0 and VLANs v = 0..10.
constexpr Row kLan[] = {
    {0x8000F201, "lan_ifname", T},
    {CSID_LAN_IPADDR, "lan_ipaddr", A},
    {CSID_LAN_NETMASK, "lan_netmask", A},
    {0x00030003, "dhcp_start", A},
    {0x00030004, "dhcp_end", A},
    {0x00930100, "lan_isolation"},
    {CSID_VLAN_ENABLE, "vlan_enable", N, 11},
    {0x00930030, "vlan_range_start", A, 11},
    {0x00930040, "vlan_range_end", A, 11},
    {0x009300C0, "vlan_ifname", T, 11},
    {0x009300D0, "vlan_ipaddr", A, 11},
    {0x00930120, "vlan_netmask", A, 11},
    {0x00930110, "vlan_web_accept", N, 11},
    {0x00930101, "vlan_isolation", N, 11},
};

// wanguard: the services it guards from the WAN side.
constexpr Row kGuard[] = {
    {0x000351E0, "dhcp_accept"},
    {0x00036100, "dhcp_accept_more", N, 12},
    {0x000351E1, "dhcp_server", A},
    {0x001F0216, "ftp_block"},
    {0x80004210, "device_model", T},
    {0x001F0211, "ftp_port"},
    {0x0015000E, "service_block_off"},
    {0x00150015, "telnet_block_off"},
    {0x00150016, "telnet_remote"},
    {0x00150017, "telnet_port"},
    {0x0015001D, "telnet_lan_block"},
    {0x00153100, "telnet_wan_block", N, 4},
    {0x00153300, "telnet_source_type"},
    {0x00153500, "telnet_source_enable", N, 32},
    {0x00153400, "telnet_source", T, 32},
    {0x00150019, "telnet_custom"},
    {0x0015001A, "telnet_custom_suppress"},
    {0x0015001B, "telnet_custom_mode"},
    {0x0015001C, "telnet_custom_source", T},
    {0x00010078, "ssh_block"},
    {0x00010079, "ssh_port"},
    {0x0001007A, "ssh_remote"},
    {0x0001007B, "ssh_lan_block"},
    {0x00153200, "ssh_wan_block", N, 4},
    {0x00153600, "ssh_source_type"},
    {0x00153800, "ssh_source_enable", N, 32},
    {0x00153700, "ssh_source", T, 32},
    {0x00020100, "http_restricted"},
    {0x000201A0, "http_wan_slot"},
    {0x00020130, "http_source", T},
    {0x00020140, "http_port"},
    {0x00150003, "http_fallback_port"},
    {0x00020120, "http_drop_all"},
    {0x00900000, "ipv6_enable"},
    {0x00020150, "https_restricted"},
    {0x000201B0, "https_wan_slot"},
    {0x00020180, "https_source", T},
    {0x00020190, "https_port"},
    {0x00151040, "https_fallback_port"},
    {0x00020170, "https_drop_all"},
    {0x00723010, "https_service_enable"},
    {0x00723030, "https_service_switch"},
    {0x00723040, "https_service_port"},
};

struct Table {
  const Row *rows;
  std::size_t count;
};
constexpr Table kTables[] = {{kDashboard, std::size(kDashboard)},
                             {kWans, std::size(kWans)},
                             {kVlan, std::size(kVlan)},
                             {kLan, std::size(kLan)},
                             {kGuard, std::size(kGuard)}};

struct Found {
  const Row *row = nullptr;
  unsigned index = 0;
};

Found router_row(uint32_t key) {
  for (const Table &t : kTables)
    for (std::size_t r = 0; r < t.count; ++r) {
      const Row &row = t.rows[r];
      if (key < row.key) continue;
      const uint32_t off = key - row.key;
      if (off % row.stride == 0 && off / row.stride < row.count) return {&row, off / row.stride};
    }
  return {};
}

std::string row_name(const Found &f) {
  if (f.row->count == 1) return f.row->name;
  return std::string(f.row->name) + "[" + std::to_string(f.index) + "]";
}

// The router's names, made once, so that a name is returned as a stable C string.
const std::map<uint32_t, std::string> &router_names() {
  static const std::map<uint32_t, std::string> names = [] {
    std::map<uint32_t, std::string> m;
    for (const Table &t : kTables)
      for (std::size_t r = 0; r < t.count; ++r)
        for (unsigned i = 0; i < t.rows[r].count; ++i) {
          const uint32_t key = t.rows[r].key + i * t.rows[r].stride;
          m.emplace(key, row_name({&t.rows[r], i}));  // the first table that names a key wins
        }
    return m;
  }();
  return names;
}


const char *name_of(uint32_t key) {
  if (const Lent *lent = lent_names())
    if (const char *cellular = lent->name_of(key)) return cellular;
  const auto &m = router_names();
  const auto it = m.find(key);
  return it == m.end() ? nullptr : it->second.c_str();
}

std::optional<uint32_t> key_named(std::string_view name) {
  if (const Lent *lent = lent_names())
    if (auto key = lent->key_named(name)) return key;
  for (const auto &[key, n] : router_names())
    if (n == name && name_of(key) == n) return key;
  return std::nullopt;
}

// Whether `key` holds a number, as far as its name tells; nothing for a key without a name.
std::optional<bool> holds_number(uint32_t key) {
  if (const Lent *lent = lent_names())
    if (lent->name_of(key) != nullptr) return lent->holds_number(key);
  const Found f = router_row(key);
  if (f.row == nullptr) return std::nullopt;
  return f.row->holds == Holds::Number;
}

constexpr std::string_view kMark = "  # ";

// Accepts the start of a key as well as a whole one: 0x and then zero to eight hex digits, so
// 0x801E passes.
bool hex_form(std::string_view s) {
  if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || s.size() > 10) return false;
  for (char c : s.substr(2))
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

// Names are record fields: a letter or '_' first, then letters, digits, '_', '.', '[' and ']'.
bool name_chars(std::string_view s) {
  if (s.empty() || (std::isalpha(static_cast<unsigned char>(s[0])) == 0 && s[0] != '_')) return false;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '.' && c != '[' && c != ']')
      return false;
  return true;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

std::optional<uint32_t> parse_key_or_name(std::string_view s) {
  if (auto key = text::parse_key(s)) return key;
  return key_named(s);
}

std::optional<Filter> parse_filter(std::string_view s, std::string &why) {
  if (hex_form(s)) return Filter{std::string(s), false};
  if (name_chars(s)) return Filter{std::string(s), true};
  why = "bad prefix '" + std::string(s) + "' (the start of a key, 0x801E, or of a name, sim_)";
  return std::nullopt;
}

bool matches(const Filter &f, uint32_t key) {
  if (f.prefix.empty()) return true;
  // Hex digits compare without regard to case, so 0x801e selects 0x801E5F00; the name comparison
  // below is case-sensitive.
  if (!f.by_name) return starts_with_nocase(text::format_key(key), f.prefix);
  const char *name = name_of(key);
  return name != nullptr && std::string_view(name).substr(0, f.prefix.size()) == f.prefix;
}

std::string refuse_kind(uint32_t key, std::string_view kind) {
  const auto number = holds_number(key);
  if (!number || !*number) return {};
  if (kind != "str" && kind != "raw" && kind != "ip") return {};
  return text::format_key(key) + " (" + name_of(key) + ") holds a number, not " + std::string(kind);
}

std::string annotate(std::string line, uint32_t key) {
  if (const char *name = name_of(key)) {
    line += kMark;
    line += name;
  }
  return line;
}

std::string_view strip_annotation(std::string_view line) {
  // The last mark is taken, because a str value may contain the same characters.
  const std::size_t at = line.rfind(kMark);
  if (at == std::string_view::npos) return line;
  const std::string_view name = line.substr(at + kMark.size());
  std::size_t key_end = 0;
  while (key_end < line.size() && line[key_end] != ' ' && line[key_end] != '\t') ++key_end;
  const auto key = text::parse_key(line.substr(0, key_end));
  const char *known = key ? name_of(*key) : nullptr;
  // The tail is cut only when it is exactly the name of this line's own key. A quoted value ending
  // in the mark and b leaves a tail of b and a quote, which is no such name, so the line stays
  // whole.
  if (known == nullptr || name != known) return line;
  return line.substr(0, at);
}

}  // namespace kvs::names
