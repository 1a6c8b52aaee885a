// The process frame of vlan: command line, run context, configuration loader, the order of the full
// setup, the teardown of earlier runs and the timed port restart.
#include <getopt.h>
#include <syslog.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "store.h"
#include "support/checks.h"
#include "support/log.h"
#include "support/router_guard.h"
#include "undo.h"
#include "vlan.h"

namespace vlan {

// Turns a command line into one run. vlan_main opens the switch and then the store, parse_options
// handles the options in order, and the mode they leave selects setup, WAN reset, restart or
// clear. The steps share one vlan_ctx: vlan_load_config fills its port table from the store and
// writes derived values back, so it has to come before the setup steps. Ports are disabled before
// that work and enabled again at its end.
int log_level = 0;

bool vid_list::has(int v) const {
  for (int i = 0; i < n; ++i)
    if (vid[i] == v) return true;
  return false;
}
bool vid_list::add(int v) {
  // A full list refuses the value and stays as it was. Duplicates are not checked here; has() is
  // the way to ask first.
  if (n >= kMaxVidList) return false;
  vid[n++] = v;
  return true;
}

std::string strf(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string out;
  if (n >= static_cast<int>(sizeof buf)) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<size_t>(n));
  } else if (n > 0) {
    out.assign(buf, static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

void vlan_debug(int level, const char* fmt, ...) {
  // A message shows when the log level is at least its own: level 1 messages need -b 1 or higher.
  if (log_level < level) return;
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}

void vlan_warn(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  // Formatted once into a buffer because the text goes to two places and an argument list can be
  // walked only once. Both outputs then take it through "%s", so a percent sign in it stays plain
  // text.
  support::vformat(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::printf("[W] %s\n", buf);
  ::syslog(LOG_WARNING, "%s", buf);
}

void vlan_ctx_reset(vlan_ctx& ctx) {
  // The switch handle is moved out first, since assigning a fresh context would otherwise destroy
  // it and leave ctx.sw empty. The store handle is carried over in the same way.
  std::unique_ptr<SwitchAccess> sw = std::move(ctx.sw);
  const int store = ctx.store;
  ctx = vlan_ctx{};
  ctx.sw = std::move(sw);
  ctx.store = store;
}

namespace {

// The store keys of this frame.
constexpr int kWanSelectors = 16;
// 86400, one day: the longest time -s may keep the ports down.
constexpr unsigned kMaxRestartSeconds = 24 * 3600;

// Mirrors the lowest n bits, n being a power of two, by swapping the mirrored halves. For rev(1,
// 4) the low half 01 becomes 10 and moves up two places, giving 8.
unsigned rev(unsigned x, int n) {
  if (n == 1) return x;
  const int h = n / 2;
  return (rev(x % (1u << h), h) << h) | rev(x >> h, h);
}

bool is_ethernet_wan(unsigned s) { return s == 99 || (s >= 1 && s <= 5); }

}  // namespace

// Groups 0 to 3 end up in bits 3 to 0: bitmap 0x1 is mirrored to 0x80 and shifted to 0x8, and 0x3
// gives 0xC. Bits 4 to 7 of the bitmap are shifted out.
std::uint32_t active_group_pattern(std::uint32_t bitmap) { return rev(bitmap, 8) >> 4; }

void vlan_load_config(vlan_ctx& ctx) {
  // The port table is built afresh on every load (-s loads it before the setup loads it again).
  for (port_rec& r : ctx.ports) r = port_rec{};
  std::memset(ctx.lan_vids, 0, sizeof ctx.lan_vids);
  std::memset(ctx.group_bridge, 0, sizeof ctx.group_bridge);
  ctx.lan_map[0] = ctx.lan_map[1] = map_pair{};
  // Only the taken mark is reset; the port number was set by vlan_main and has to survive a
  // reload.
  ctx.wan_map.taken = 0;
  ctx.taken = vid_list{};
  ctx.custom_bridge_seen = 0;

  unsigned dv = get_uint(ctx, kLanDefaultVid);
  // Values outside 1 to 4091 fall back to 1. The upper limit leaves room for the WAN's default ID,
  // which is derived below by adding to this one.
  ctx.lan_default_vid = (dv >= 1 && dv <= 4091) ? static_cast<int>(dv) : 1;
  ctx.tagbase = static_cast<int>(get_uint(ctx, kTagbase));

  ctx.wan_num = 0;
  ctx.virtualwan_num = 0;
  for (int i = 0; i < kWanSelectors; ++i) {
    const unsigned s = get_u8(ctx, kWanSelector + i);
    // A flag, not a count: several Ethernet selectors still give one WAN. The same selector can
    // also count as a virtual WAN below, when its flag is set.
    if (is_ethernet_wan(s)) ctx.wan_num = 1;
    if (s == 99 && get_uint(ctx, kVirtualWanFlag) != 0) ++ctx.virtualwan_num;
    if (s >= 1 && s <= 16 && get_uint(ctx, kVirtualWanFlag + s) != 0) ++ctx.virtualwan_num;
  }
  // The WAN and the LANs share two ports, so there is one LAN beside a WAN and two without.
  ctx.lan_num = 2 - ctx.wan_num;
  // The virtual WANs give way, so the loops over port_count below stay inside the table.
  if (ctx.wan_num + ctx.lan_num + ctx.virtualwan_num > kMaxPorts) {
    vlan_warn("%d virtual WANs do not fit the port table: %d kept", ctx.virtualwan_num,
              kMaxPorts - ctx.wan_num - ctx.lan_num);
    ctx.virtualwan_num = kMaxPorts - ctx.wan_num - ctx.lan_num;
  }
  // The table is laid out as WAN, LANs, virtual WANs. With one WAN, one LAN and two virtual WANs,
  // the WAN is record 0, the LAN record 1 and the virtual ones 2 and 3. Later loops rely on these
  // ranges.
  ctx.port_count = ctx.wan_num + ctx.lan_num + ctx.virtualwan_num;
  ctx.first_wan = 0;
  ctx.first_lan = ctx.wan_num;
  ctx.first_virtual = ctx.wan_num + ctx.lan_num;

  ctx.wan_fix = static_cast<int>(get_uint(ctx, kWanFix));
  ctx.local_wan_enable = static_cast<int>(get_uint(ctx, kLocalWanEnable));
  ctx.wan_bridge_naming = get_uint(ctx, kWanBridgeNaming);
  ctx.main_wan_uplink = get_uint(ctx, kMainWanUplink);
  std::printf("wan_num = %x\n", ctx.wan_num);
  std::printf("virtualwan_num = %x\n", ctx.virtualwan_num);
  std::printf("lan_num = %x\n", ctx.lan_num);
  std::printf("wan_fix = %x\n", ctx.wan_fix);
  std::printf("local_wan_enable = %x\n", ctx.local_wan_enable);

  // Group 0 always carries the default LAN VLAN ID.
  put_uint_if_differs(ctx, kGroupVid, static_cast<unsigned>(ctx.lan_default_vid));

  if (ctx.wan_num == 1) {
    ctx.ports[0].role = kRoleWan;
    ctx.ports[0].port = ctx.wan_map.port;
    // Marking the port as taken keeps it out of the LAN map built next.
    ctx.wan_map.taken = 1;
  }
  std::printf("wan map: ");
  std::printf("%x ", ctx.wan_map.port);
  std::printf("\n");

  // Collects ports 1 and 2 except the WAN's. With the WAN on port 2 only {1, 0} is stored and the
  // second pair keeps port 0, which the assignment below skips.
  int pairs = 0;
  for (int p = 1; p <= 2; ++p)
    if (!(p == ctx.wan_map.port && ctx.wan_map.taken)) ctx.lan_map[pairs++] = map_pair{p, 0};
  std::printf("lan map: ");
  std::printf("%x ", ctx.lan_map[0].port);
  std::printf("%x ", ctx.lan_map[1].port);
  std::printf("\n");

  for (int i = ctx.first_lan; i < ctx.first_virtual; ++i) {
    ctx.ports[i].role = kRoleLan;
    for (map_pair& m : ctx.lan_map)
      if (m.port != 0 && !m.taken) {
        ctx.ports[i].port = m.port;
        m.taken = 1;
        break;
      }
  }
  for (int i = ctx.first_virtual; i < ctx.port_count; ++i) ctx.ports[i].role = kRoleVirtualWan;

  for (int i = 0; i < ctx.port_count; ++i) {
    if (ctx.ports[i].role == kRoleWan) std::printf("wan port: %x %x\n", i, ctx.ports[i].port);
    if (ctx.ports[i].role == kRoleLan) std::printf("lan port: %x %x\n", i, ctx.ports[i].port);
  }
  // Written back because other steps read the counts from the store; lan_port_groups in the policy
  // code takes its LAN count from there.
  put_u8_if_differs(ctx, kLanNum, static_cast<unsigned char>(ctx.lan_num));
  put_u8_if_differs(ctx, kWanNum, static_cast<unsigned char>(ctx.wan_num));

  // The enabled groups are the same for every record.
  ctx.active_groups = 0;
  for (int k = 0; k < kMaxGroups; ++k)
    if (get_uint(ctx, kGroupEnabled + k)) ctx.active_groups |= 1u << k;

  for (int i = 0; i < ctx.port_count; ++i) {
    port_rec& r = ctx.ports[i];
    // Virtual WAN records keep only their role; nothing below is loaded for them.
    if (r.role != kRoleWan && r.role != kRoleLan) continue;
    r.double_tag = static_cast<int>(get_uint(ctx, kRecDoubleTag + i));
    if (r.role == kRoleLan && ctx.tagbase == 0) {
      bool matched = false;
      for (int k = 0; k < kMaxGroups; ++k) {
        if (!(ctx.active_groups & (1u << k))) continue;
        // Bit 0 stands for port 1 and bit 1 for port 2, so a mask of 2 means port 2 alone. The
        // loop does not stop at a match: if a port is in several enabled groups, the
        // highest-numbered one wins.
        if (!(get_uint(ctx, kGroupMembers + k) & (1u << (r.port - 1)))) continue;
        matched = true;
        r.lan_vid = static_cast<int>(get_uint(ctx, kGroupVid + k));
        r.double_tag = static_cast<int>(get_uint(ctx, kGroupDoubleTag + k));
        r.bridge_mode = static_cast<int>(get_uint(ctx, kGroupBridgeMode + k));
        r.uplink = static_cast<int>(get_uint(ctx, kGroupUplink + k));
        r.vid = static_cast<int>(get_uint(ctx, kGroupUplinkVid + k));
        r.custom_br = static_cast<int>(get_uint(ctx, kGroupCustomBr + k));
        r.group = k;
        // With a custom bridge, the record's group holds the bridge number instead of the group's
        // index.
        if (r.custom_br) {
          r.group = static_cast<int>(get_uint(ctx, kGroupBridgeNo + k));
          ctx.custom_bridge_seen = 1;
        }
      }
      // The group's values must reach the store before the common part below, which reads the same
      // record keys back and would otherwise replace them with old ones. A port in no enabled
      // group keeps its stored values.
      if (matched) {
        put_uint_if_differs(ctx, kRecLanVid + i, static_cast<unsigned>(r.lan_vid));
        put_uint_if_differs(ctx, kRecDoubleTag + i, static_cast<unsigned>(r.double_tag));
        put_uint_if_differs(ctx, kRecBridgeMode + i, static_cast<unsigned>(r.bridge_mode));
        put_uint_if_differs(ctx, kRecUplink + i, static_cast<unsigned>(r.uplink));
        put_uint_if_differs(ctx, kRecGroup + i, static_cast<unsigned>(r.group));
        // The group's uplink VLAN ID is the record's too; the per-record key is read back below.
        put_uint_if_differs(ctx, kRecVid + i, static_cast<unsigned>(r.vid));
      }
    }
    put_uint_if_differs(ctx, kActiveGroups, active_group_pattern(ctx.active_groups));

    r.vid = static_cast<int>(get_uint(ctx, kRecVid + i));
    if (r.role == kRoleWan) {
      if (r.vid == 0 && r.double_tag == 0) {
        // A WAN without VLAN ID or double tag gets one next to the LAN default: with default 1 and
        // record 0 this is 2.
        r.vid = ctx.lan_default_vid + 1 + i;
        put_uint_if_differs(ctx, kRecVid + i, static_cast<unsigned>(r.vid));
      }
      r.lan_vid = static_cast<int>(get_uint(ctx, kRecLanVid + i));
      // A WAN record carries no LAN VLAN ID. A leftover one, for instance from a time when the
      // record was a LAN, is cleared in the store as well, together with its group.
      if (r.lan_vid != 0) {
        r.lan_vid = 0;
        r.group = 0;
        write_csman_uint(ctx.store, kRecLanVid + i, 0);
        write_csman_uint(ctx.store, kRecGroup + i, 0);
      }
    } else {
      r.lan_vid = static_cast<int>(get_uint(ctx, kRecLanVid + i));
      // The reverse holds for a LAN: it must have an ID, so 0 is replaced by the default and
      // stored.
      if (r.lan_vid == 0) {
        r.lan_vid = ctx.lan_default_vid;
        write_csman_uint(ctx.store, kRecLanVid + i, static_cast<unsigned>(r.lan_vid));
      }
    }
    r.bridge_mode = static_cast<int>(get_uint(ctx, kRecBridgeMode + i));
    const int up = static_cast<int>(get_uint(ctx, kRecUplink + i));
    // The store counts uplinks from 1 and the record from 0, so 3 becomes 2 and 0, no uplink,
    // becomes -1. The main WAN's value is a marker and stays unchanged.
    r.uplink = up == kUplinkMainWan ? up : up - 1;
    r.group = static_cast<int>(get_uint(ctx, kRecGroup + i));
  }

  // Runs after the records are complete because it needs custom_br. Groups without a LAN port keep
  // the 0 set at the top.
  if (ctx.tagbase == 0) {
    for (int i = 0; i < ctx.port_count; ++i) {
      const port_rec& r = ctx.ports[i];
      if (r.role != kRoleLan) continue;
      for (int k = 0; k < kMaxGroups; ++k) {
        if (!(ctx.active_groups & (1u << k))) continue;
        if (!(get_uint(ctx, kGroupMembers + k) & (1u << (r.port - 1)))) continue;
        ctx.group_bridge[k] = r.custom_br ? static_cast<int>(get_uint(ctx, kGroupBridgeNo + k)) : k;
        ctx.lan_vids[i] = static_cast<int>(get_uint(ctx, kGroupVid + k));
      }
    }
  }
  for (int i = 0; i < ctx.port_count; ++i)
    if (ctx.ports[i].role != kRoleVirtualWan) ctx.taken.add(ctx.ports[i].lan_vid);
}

void name_group_bridges(vlan_ctx& ctx) {
  for (int i = 0; i < 2; ++i) {
    // The first group without a VLAN ID ends the naming, so group 1 is not looked at when group 0
    // has none.
    if (get_uint(ctx, kGroupVid + i) == 0) break;
    char name[kIfNameLen];
    get_text(ctx, kBridgeName + i, name, sizeof name);
    // A name already in the store is kept; only empty ones get "br" and a number, such as br0 for
    // group 0 without custom bridges.
    if (name[0] != '\0') continue;
    const unsigned n = ctx.custom_bridge_seen ? get_uint(ctx, kGroupBridgeNo + i) : static_cast<unsigned>(i);
    std::snprintf(name, sizeof name, "%s%u", "br", n);
    put_text(ctx, kBridgeName + i, name);
  }
}

// The configuration is loaded first because the steps after it work on the port table and the
// tagging mode found there.
void vlan_full_setup(vlan_ctx& ctx) {
  vlan_load_config(ctx);
  if (ctx.tagbase == 0) {
    add_rule(ctx);
    switch_init_port_vlan(ctx, kPortTable, 3);
  } else {
    vlan_init_tagbase(ctx);
    switch_init_tag_vlan(ctx, kPortTable, 3);
  }
  vlan_config_multi_wan_lan(ctx);
  set_lan2wan_policy(ctx);
  create_lan_uplink_ifs(ctx);
  if (ctx.ap_bridging) {
    vlan_load_ap_config(ctx);
    create_ap_uplink_ifs(ctx);
  }
  // A WAN reset stops before bridges, CPU port and routes, but still reaches ports_enable at the
  // end.
  if (ctx.mode != kModeResetWan) {
    const int n = bridge_lan_ports(ctx);
    switch_init_cpu_port(ctx);
    if (ctx.tagbase == 1) {
      // Tag-based mode does without the LAN-to-WAN policy set above: this runs the undo script
      // that set_lan2wan_policy has just written.
      clear_lan2wan_policy();
      vlan_start_tagbase(ctx);
    }
    if (ctx.ap_bridging) {
      vlan_start_ap(ctx);
      name_group_bridges(ctx);
      set_ap_bridge(ctx, n);
      if (ctx.mode == kModeRestart) {
        add_ap_br(ctx);
        add_wds_br(ctx, 0);
      }
    }
    set_vlan_route(ctx);
  }
  // Must stay on every path, since vlan_main disabled the ports before calling this.
  ports_enable(ctx, kChoiceAll);
}

void clear_all(vlan_ctx& ctx, int choice) {
  put_text(ctx, kLanIfName, "");
  put_text(ctx, kLanIfName + 1, "");
  for (int j = 0; j < kMaxGroups; ++j) put_text(ctx, kGroupBridgeName + j, "");
  for (int j = 0; j < kMaxBridges; ++j) {
    char a[kIfNameLen];
    char b[kIfNameLen];
    if (!get_text(ctx, kVidIfName + j, a, sizeof a) &&
        kvstore_kind_of(ctx.store, kVidIfName + j) == KVSTORE_KIND_STR)
      std::snprintf(a, sizeof a, "?");  // set, but too long: cleared below like any other
    if (a[0] != '\0') put_text(ctx, kVidIfName + j, "");
    if (!get_text(ctx, kBridgeName + j, b, sizeof b) &&
        kvstore_kind_of(ctx.store, kBridgeName + j) == KVSTORE_KIND_STR)
      std::snprintf(b, sizeof b, "?");
    if (b[0] != '\0') {
      if (support::is_bridge_name(b)) {
        VLAN_RUN(kSrcMain, "ifconfig %s down", b);
        VLAN_RUN(kSrcMain, "brctl delbr %s", b);
      } else {
        vlan_warn("bridge name at %#x is not a bridge name: not removed", kBridgeName + j);
      }
      put_text(ctx, kBridgeName + j, "");
    }
    if (a[0] == '\0' && b[0] == '\0') break;
  }
  clear_routing_group_denyinternet_rule();
  clear_tagbase_denyinternet_rule();
  // The policy chains and their hooks go with everything else (they stayed behind a clear).
  clear_lan2wan_policy();
  if (choice == kChoiceAll || choice == kChoiceLan) clear_bridge_if_brx_rule();
  clear_ether_vlan_interface(ctx, choice);
  clear_vlan_chains();
}

void clear_vlan_chains() {
  // The jumps go first, because a chain that is still referenced cannot be deleted. No result is
  // looked at here, so a chain that does not exist does not stop the rest.
  VLAN_RUN(kSrcMain, "ebtables -D FORWARD -j vlan_forward");
  VLAN_RUN(kSrcMain, "ebtables -D OUTPUT -j vlan_output");
  // An nf_tables-based ebtables refuses to delete a chain that still holds rules; flushing first costs
  // the legacy one nothing.
  VLAN_RUN(kSrcMain, "ebtables -F vlan_output");
  VLAN_RUN(kSrcMain, "ebtables -X vlan_output");
  VLAN_RUN(kSrcMain, "ebtables -F vlan_forward");
  VLAN_RUN(kSrcMain, "ebtables -X vlan_forward");
  VLAN_RUN(kSrcMain, "iptables -D FORWARD -j block_br");
  // iptables refuses to delete a chain that still holds rules, hence flush before delete.
  VLAN_RUN(kSrcMain, "iptables -F block_br");
  VLAN_RUN(kSrcMain, "iptables -X block_br");
  VLAN_RUN(kSrcMain, "iptables -D INPUT -j block_br_input");
  VLAN_RUN(kSrcMain, "iptables -F block_br_input");
  VLAN_RUN(kSrcMain, "iptables -X block_br_input");
}

// Blocks the whole run while the ports are down. It runs during option parsing, so ctx.choice is
// what an earlier -i set: "-i lan -s 5" affects the LAN choice, while "-s 5 -i lan" does not.
void timed_port_restart(vlan_ctx& ctx, unsigned seconds) {
  vlan_load_config(ctx);
  ports_disable(ctx, ctx.choice);
  ::sleep(seconds);
  ports_enable(ctx, ctx.choice);
}

namespace {

struct OptionRow {
  char letter;
  const char* name;  // the long form and the help text
  bool argument;
  bool carries_on;  // the setup runs when this is the last option with a row
};
// One table serves the long options, the help text and the decision whether setup runs. Two rows
// are called "restart"; an exact long name matches the first, so --restart means -r.
constexpr OptionRow kOptions[] = {
    {'a', "wan index", true, true},
    {'r', "restart", false, true},
    {'c', "clear", false, true},
    {'w', "reset wan", false, true},
    {'p', "print vlan info", false, false},
    {'u', "port enable", false, false},
    {'d', "port disable", false, false},
    {'f', "port mode", false, false},
    {'i', "choose interface", true, true},
    {'s', "restart", true, false},
    {'l', "on or off lan port", true, false},
    {'t', "dump port ctrl data", false, false},
    {'n', "init port from configure", false, false},
    {'x', "get force mode port status", true, false},
    {'y', "delete duplicate ebtables", true, false},
    {'v', "clear vlan", false, false},
    {'k', "lan 2 wan policy", false, false},
    {'b', "set log level", true, true},
    {'h', "help", false, false},
};
// A colon marks a letter that takes an argument. The letter e has no row but is listed, so its
// argument is consumed with it.
constexpr const char* kShortOptions = "a:rfcwpudi:s:e:l:tnx:y:vkb:h";

const OptionRow* row_of(int letter) {
  for (const OptionRow& r : kOptions)
    if (r.letter == letter) return &r;
  // Reached for -e and for the '?' that getopt returns on an unknown option or a missing argument.
  return nullptr;
}

void print_help() {
  for (const OptionRow& r : kOptions) std::printf("-%c %s\n", r.letter, r.name);
}

// The largest number each numeric option takes.
unsigned long long number_max(int letter) { return letter == 's' ? kMaxRestartSeconds : 0x7FFFFFFF; }

// A number given with an option; a long form carries none, and a malformed one is not used (the
// command line's check named it on standard error before the run).
bool option_number(const char* arg, unsigned long long max, unsigned long long* value) {
  return arg && support::parse_decimal(arg, max, value);
}

// The command line's mistakes, one line each, for standard error: written after the start line of a
// run, or before the refusal.
std::string g_usage_lines;

void usage_line(const std::string& why) { g_usage_lines += "vlan: " + why + "; see vlan --help\n"; }

void write_usage_lines() {
  std::fputs(g_usage_lines.c_str(), stderr);
  std::fflush(stderr);
  g_usage_lines.clear();
}

// Names every mistake of the command line on standard error, one line each, without acting on any
// option. The mistakes change nothing of the run: an option it does not know, or one without its
// value, neither acts nor decides whether the setup runs, and a malformed number is not used.
void name_usage_mistakes(int argc, char** argv) {
  option longs[std::size(kOptions) + 1] = {};
  for (size_t i = 0; i < std::size(kOptions); ++i)
    longs[i] = option{kOptions[i].name, no_argument, nullptr, kOptions[i].letter};
  optind = 1;
  opterr = 0;
  // ':' first: a missing value is told apart from an unknown option.
  std::string shorts = std::string(":") + kShortOptions;
  for (int c, at; (at = optind, c = getopt_long(argc, argv, shorts.c_str(), longs, nullptr)) != -1;) {
    if (c == ':') {
      usage_line(std::string("-") + static_cast<char>(optopt) + " needs a value");
    } else if (c == '?') {
      if (optopt > ' ' && optopt < 0x7F)
        usage_line(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
      else
        usage_line(std::string("unknown option '") + (at < argc ? argv[at] : "?") + "'");
    } else if (const OptionRow* row = row_of(c); row != nullptr && row->argument && optarg != nullptr &&
                                                 (c == 'a' || c == 's' || c == 'b')) {
      unsigned long long n = 0;
      if (!option_number(optarg, number_max(c), &n))
        usage_line(std::string("-") + static_cast<char>(c) + " wants a decimal number up to " +
                   std::to_string(number_max(c)) + ", not '" + optarg + "': ignored");
    }
  }
  for (int i = optind; i < argc; ++i) usage_line(std::string("argument '") + argv[i] + "' ignored");
  optind = 1;
}

// Runs the options in command-line order; true when the setup is to run afterwards.
bool parse_options(vlan_ctx& ctx, int argc, char** argv) {
  option longs[std::size(kOptions) + 1] = {};
  for (size_t i = 0; i < std::size(kOptions); ++i)
    longs[i] = option{kOptions[i].name, no_argument, nullptr, kOptions[i].letter};
  bool carry_on = false;
  optind = 1;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, kShortOptions, longs, nullptr)) != -1;) {
    const OptionRow* row = row_of(c);
    if (!row) continue;  // -e and letters without a row neither act nor decide
    unsigned long long n = 0;
    switch (c) {
      case 'a':
        if (option_number(optarg, number_max(c), &n)) ctx.wan_index = static_cast<int>(n);
        break;
      case 'r':
        ctx.mode = kModeRestart;
        break;
      case 'c':
        ctx.mode = kModeClear;
        break;
      case 'w':
        ctx.mode = kModeResetWan;
        break;
      case 'f':
        port_mode_apply(ctx);
        break;
      case 'u':
        ports_enable(ctx, kChoiceAll);
        break;
      case 'd':
        ports_disable(ctx, kChoiceAll);
        break;
      case 'i':
        ctx.choice = !optarg                               ? kChoiceAll
                     : std::strncmp(optarg, "wan", 3) == 0 ? kChoiceWan
                     : std::strncmp(optarg, "lan", 3) == 0 ? kChoiceLan
                                                           : kChoiceAll;
        break;
      case 's':
        if (option_number(optarg, number_max(c), &n))
          timed_port_restart(ctx, static_cast<unsigned>(n));
        break;
      case 'b':
        if (option_number(optarg, number_max(c), &n) && n < 6) log_level = static_cast<int>(n);
        break;
      case 'h':
        print_help();
        break;
      case 'k':
        set_lan2wan_policy(ctx);
        break;
      default:  // -p -l -t -n -x -y -v: recognised, nothing to do
        break;
    }
    carry_on = row->carries_on;
  }
  return carry_on;
}

void print_full_help() {
  std::printf("vlan: the router's VLAN configurator: switch ports, VLAN interfaces, bridges, their rules\n");
  std::printf("usage: vlan [OPTION]...   (the options act in command-line order)\n");
  print_help();
  std::printf(
      "The setup (switch, eth0 VLAN interfaces, bridges, ebtables/iptables rules, names in the store)\n"
      "runs when the last option of the list above with a part in it is -a, -r, -c, -w, -i or -b;\n"
      "with no option vlan prints its version and changes nothing.\n"
      "It runs on a router (it has %s) or in a router box (routerbox run --eth0 -- vlan\n"
      "...); anywhere else it refuses before it opens the switch or the store or runs a command.\n"
      "Exit status: 0 after a run, whatever it found (also after a usage mistake, which is named on\n"
      "standard error and changes nothing of the run: an unknown option does not act); 3 refused:\n"
      "neither on a router nor in a router box.\n"
      "vlan --version prints the version; vlan --help (or -h) alone shows this text and does nothing\n"
      "else.\n",
      support::kRouterMarker);
}

}  // namespace

int vlan_front_door(int argc, char** argv) {
  // Asked alone, --version and --help touch neither the switch nor the store nor the system: they are
  // what a person may run anywhere, a workstation included. (-h among other options stays an option of
  // the run, with its start line and the store opened.)
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("vlan (cellrouter) " CELLROUTER_VERSION "\n", stdout);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_full_help();
    return 0;
  }
  // No option: the version line alone, which changes nothing anywhere.
  if (argc < 2) return -1;
  name_usage_mistakes(argc, argv);
  if (!support::may_change_this_machine()) {
    write_usage_lines();
    std::fprintf(stderr, "%s\n",
                 support::refusal_text("vlan", "program the switch and change the interfaces, bridges and "
                                               "packet filters"));
    return support::kExitNotRouter;
  }
  return -1;
}

int vlan_main(int argc, char** argv) {
  static vlan_ctx ctx;
  // Line by line, so the program's lines and those of the commands it runs keep their order.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::openlog("vlan-v1.0.E", 0, LOG_USER);
  std::printf("vlan: %s\n", kVersion);
  write_usage_lines();
  // With no option nothing is to run: neither the switch nor the store is opened (a store opened for
  // nothing would be made where none was).
  if (argc < 2) {
    ::closelog();
    return 0;
  }
  vlan_ctx_reset(ctx);
  ctx.sw.reset();
  ctx.store = -1;
  log_level = 0;
  ctx.ap_bridging = 1;
  ctx.dual_band = 0;

  std::string why;
  ctx.sw = open_switch(&why);
  if (!ctx.sw) {
    ::syslog(LOG_ERR, "%s", why.c_str());
    std::printf("Vlan Init Failed\n");
  } else if ((ctx.store = open_csman(nullptr, 0)) < 0) {
    std::printf("Vlan Init Failed\n");
  } else {
    ctx.wan_map = map_pair{2, 0};
    ctx.member_mode = 2;
    const bool setup = parse_options(ctx, argc, argv);
    vlan_debug(1, "[D] Complete Cmd\n");
    if (!setup) {
      vlan_debug(1, "[D] Vlan Exit\n");
    } else {
      std::printf("Vlan Start Setting\n");
      ports_disable(ctx, kChoiceAll);
      switch (ctx.mode) {
        case kModeSetup:
          vlan_full_setup(ctx);
          break;
        case kModeResetWan:
          VLAN_RUN(kSrcMain, "mac_addr");
          vlan_full_setup(ctx);
          break;
        case kModeRestart:
          clear_all(ctx, ctx.choice);
          VLAN_RUN(kSrcMain, "mac_addr");
          vlan_full_setup(ctx);
          break;
        case kModeClear:
          clear_all(ctx, ctx.choice);
          clear_all(ctx, ctx.choice);
          ports_enable(ctx, kChoiceAll);
          break;
      }
    }
  }
  std::fflush(stdout);
  if (ctx.store >= 0) close_csman(ctx.store);
  ctx.store = -1;
  ctx.sw.reset();  // the simulated chip keeps its registers for the next run
  ::closelog();
  return 0;
}

}  // namespace vlan
