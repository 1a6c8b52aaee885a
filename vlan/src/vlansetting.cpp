// Port bridges: the eth0 VLAN sub-interfaces, the group bridges, VLAN ID allocation and the chains that
// keep the LAN groups apart.
#include <arpa/inet.h>
#include <net/if.h>
#include <cstdio>
#include <cstring>
#include <vector>

#include "store.h"
#include "support/checks.h"
#include "undo.h"
#include "vlan.h"

namespace vlan {
namespace {

constexpr int kRoutingGroups = 6;
constexpr std::uint32_t kDefaultMask = 0xFFFFFF00u;

// The MAC as "ifconfig IF hw ether" takes it: twelve upper-case hex digits.
#define VLAN_MAC_FMT "%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX"
#define VLAN_MAC_ARGS(m) (m)[0], (m)[1], (m)[2], (m)[3], (m)[4], (m)[5]

struct Subnet {
  std::uint32_t addr;
  std::uint32_t mask;
  char addr_text[16];
  char mask_text[16];
};

Subnet subnet_of(vlan_ctx& ctx, int g) {
  Subnet s{};
  s.addr = get_ipv4(ctx, g == 0 ? kLanAddr : kGroupAddr + g);
  s.mask = get_ipv4(ctx, g == 0 ? kLanMask : kGroupMask + g);
  if (s.mask == 0) {
    s.mask = kDefaultMask;
    write_csman_ipaddr2(ctx.store, kGroupMask + g, htonl(s.mask));
  }
  support::format_ipv4(s.addr, s.addr_text);
  support::format_ipv4(s.mask, s.mask_text);
  return s;
}

// Groups a and b share a routing group when one of the masks, up to the first zero, holds both of
// their bits (bit 3 - g; groups above 3 have no bit there).
bool same_routing_group(vlan_ctx& ctx, int a, int b) {
  if (a > 3 || b > 3) return false;
  for (int m = 0; m < kRoutingGroups; ++m) {
    const unsigned mask = get_uint(ctx, kRoutingGroupMask + m);
    if (mask == 0) break;
    if ((mask & (1u << (3 - a))) && (mask & (1u << (3 - b)))) return true;
  }
  return false;
}

}  // namespace

void set_port_interface(vlan_ctx& ctx, const char* base, int v, int w, const std::uint8_t* mac) {
  char name[kIfNameLen * 2];
  if (w == 0) {
    std::snprintf(name, sizeof name, "%s.%d", base, v);
    VLAN_RUN(kSrcSetting, "vconfig add %s %d", base, v);
  } else {
    std::snprintf(name, sizeof name, "%s.%d.%d", base, v, w);
    VLAN_RUN(kSrcSetting, "vconfig add %s.%d %d", base, v, w);
  }
  // With no address of its own the interface keeps the one it was made with (an all-zero address
  // cannot be set).
  const std::uint8_t* m = mac ? mac : ctx.default_mac;
  if (!mac_is_zero(m)) VLAN_RUN(kSrcSetting, "ifconfig %s hw ether " VLAN_MAC_FMT, name, VLAN_MAC_ARGS(m));
  if (v == ctx.lan_vids[0])
    put_text(ctx, kVidIfName0, name);
  else if (v == ctx.lan_vids[1])
    put_text(ctx, kVidIfName1, name);
  VLAN_RUN(kSrcSetting, "ifconfig %s up", name);
}

int set_br(vlan_ctx& ctx, int g, int skip_port) {
  if (g < 0 || g >= kMaxBridges) {
    vlan_warn("bridge number %d is outside 0..%d: group skipped", g, kMaxBridges - 1);
    return -1;
  }
  if (ctx.br_made[g]) return 0;
  if (ctx.br_left_out[g]) return -1;  // already named as left out
  char ifname[kIfNameLen];
  // A group without a LAN interface gets no bridge: nothing is marked or published for it.
  if (!get_text(ctx, kLanIfName + g, ifname, sizeof ifname)) return -1;
  char br[kIfNameLen];
  std::snprintf(br, sizeof br, "%s%d", "br", g);
  // Recorded with the WAN bridges, so that a clear removes every bridge a setup made: the store's name
  // keys cover only groups 0 and 1 and name an explicit bridge number of their own (a group bridge of
  // APs alone, or br7 of a group that takes bridge number 7, has no key that a clear would read). The
  // record comes first: a run stopped just after "brctl addbr" leaves a bridge the clear finds, and a
  // bridge whose record cannot be written is not made.
  const UndoMark mark(kBrxUndo);
  if (!undo_record(kBrxUndo, strf("ifconfig %s down", br)) ||
      !undo_record(kBrxUndo, strf("brctl delbr %s", br))) {
    mark.take_back();
    ctx.br_left_out[g] = 1;
    vlan_warn("left out: bridge %s (its removal cannot be recorded in %s)", br, kBrxUndo);
    return -1;
  }
  // Refused, it takes its record back and the group has no bridge, unless the bridge is there (left by
  // a stopped run) and this run goes on with it.
  const int rc = VLAN_RUN(kSrcSetting, "brctl addbr %s", br);
  if (rc != 0 && ::if_nametoindex(br) == 0) {
    mark.take_back();
    ctx.br_left_out[g] = 1;
    vlan_warn("left out: bridge %s (brctl addbr refused, status %d)", br, rc);
    return -1;
  }
  ctx.br_made[g] = 1;
  std::snprintf(ctx.br_name[g], kIfNameLen, "%s", br);
  put_text(ctx, kBridgeNameA + g, br);
  put_text(ctx, kBridgeNameB + g, br);
  VLAN_RUN(kSrcSetting, "brctl stp %s off", br);
  VLAN_RUN(kSrcSetting, "brctl sethello %s 0", br);
  VLAN_RUN(kSrcSetting, "brctl setfd %s 0", br);
  VLAN_RUN(kSrcSetting, "brctl setageing %s 60", br);
  // A group without a MAC of its own is treated as one whose MAC is all zero: its port keeps the address
  // it has, and the bridge is still completed (a missing key used to leave it without its port and
  // down, and the group's first AP without a bridge while a later one was given its name).
  std::uint8_t mac[6] = {};
  if (read_csman(ctx.store, kGroupMac + g, mac, 6, CSM_KIND_RAW) < 0) std::memset(mac, 0, sizeof mac);
  if (!skip_port && std::strstr(ifname, "eth")) {
    if (!support::is_ifname(ifname)) {
      vlan_warn("LAN interface name of group %d is not an interface name: not bridged", g);
    } else {
      if (!mac_is_zero(mac))
        VLAN_RUN(kSrcSetting, "ifconfig %s hw ether " VLAN_MAC_FMT, ifname, VLAN_MAC_ARGS(mac));
      VLAN_RUN(kSrcSetting, "ifconfig %s 0.0.0.0 up", ifname);
      VLAN_RUN(kSrcSetting, "brctl addif %s %s", br, ifname);
      if (!ctx.custom_bridge_seen)
        VLAN_RUN(kSrcSetting, "ebtables -A vlan_forward -i %s -o ! %s -j DROP", ifname, br);
    }
  }
  VLAN_RUN(kSrcSetting, "ifconfig %s up", br);
  return 0;
}

int alloc_vid(vlan_ctx& ctx, int v) {
  if (v != 0 && !ctx.alloc.has(v)) {
    if (!ctx.alloc.add(v)) vlan_warn("VLAN ID list full: %d not recorded", v);
    return v;
  }
  for (int u = 1; u < kVidCount; ++u) {
    if (ctx.alloc.has(u) || ctx.taken.has(u)) continue;
    if (!ctx.alloc.add(u)) vlan_warn("VLAN ID list full: %d not recorded", u);
    return u;
  }
  return -1;
}

void add_rule(vlan_ctx& ctx) {
  // A setup over an earlier one starts from empty chains, so no hook or rule is there twice.
  clear_vlan_chains();
  VLAN_RUN(kSrcSetting, "ebtables -N vlan_forward");
  VLAN_RUN(kSrcSetting, "ebtables -N vlan_output");
  VLAN_RUN(kSrcSetting, "ebtables -A FORWARD  -j vlan_forward");
  VLAN_RUN(kSrcSetting, "ebtables -A OUTPUT  -j vlan_output");
  VLAN_RUN(kSrcSetting, "iptables -N block_br");
  VLAN_RUN(kSrcSetting, "iptables -A FORWARD -j block_br");
  VLAN_RUN(kSrcSetting, "iptables -N block_br_input");
  VLAN_RUN(kSrcSetting, "iptables -A INPUT -j block_br_input");

  std::vector<int> groups;
  auto add = [&groups](int g) {
    for (int x : groups)
      if (x == g) return;
    groups.push_back(g);
  };
  if (ctx.wan_fix == 0 && ctx.local_wan_enable == 0) add(static_cast<int>(get_u8(ctx, kRecGroup)));
  add(static_cast<int>(get_u8(ctx, kRecGroup + 1)));
  const unsigned aps = get_u8(ctx, kApCount);
  for (unsigned k = 0; k < aps; ++k) add(static_cast<int>(get_u8(ctx, kApGroup + k)));

  for (size_t i = 0; i < groups.size(); ++i) {
    for (size_t j = i + 1; j < groups.size(); ++j) {
      const int a = groups[i], b = groups[j];
      const Subnet sa = subnet_of(ctx, a);
      const Subnet sb = subnet_of(ctx, b);
      const char* action = same_routing_group(ctx, a, b) ? "RETURN" : "DROP";
      if (std::strcmp(action, "DROP") == 0)
        VLAN_RUN(kSrcSetting, "iptables -A block_br -i %s%d -o %s%d -j DROP", "br", a, "br", b);
      if ((sa.addr & sa.mask) == (sb.addr & sb.mask)) continue;
      if (!support::is_netmask(sa.mask_text) || !support::is_netmask(sb.mask_text)) {
        vlan_warn("netmask of group %d or %d is not a netmask: no input rules for the pair", a, b);
        continue;
      }
      VLAN_RUN(kSrcSetting, "iptables -A block_br_input -s %s/%s -d %s/%s -j %s", sa.addr_text, sa.mask_text,
               sb.addr_text, sb.mask_text, action);
      VLAN_RUN(kSrcSetting, "iptables -A block_br_input -s %s/%s -d %s/%s -j %s", sb.addr_text, sb.mask_text,
               sa.addr_text, sa.mask_text, action);
    }
  }
}

}  // namespace vlan
