// LAN-to-WAN policy (each LAN group leaves only through the WAN chosen for it, with a routing mark that
// names that WAN) and the WAN drop rules for senders marked as denied the internet.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "store.h"
#include "support/checks.h"
#include "undo.h"
#include "vlan.h"

namespace vlan {
namespace {

constexpr int kWans = 16;
constexpr const char* kChainB = "L2W_POLICY_B";
constexpr const char* kChain = "L2W_POLICY";

// A WAN interface name from the store, or empty (with a log line when it is set but no name).
std::string wan_name(vlan_ctx& ctx, unsigned key) {
  char name[32];
  get_text(ctx, key, name, sizeof name);
  if (name[0] && !support::is_ifname(name)) {
    vlan_warn("WAN interface name at %#x is not an interface name: no rule for it", key);
    return {};
  }
  return name;
}

// The group's DROP rule towards one WAN and its undo line, as commands of the caller.
void drop_to(int g, const std::string& wan, const char* function) {
  run_recorded(kSrcSetting, function, __LINE__, kPolicyUndo,
               strf("iptables -t mangle -D %s -i %s%d -o %s -j DROP", kChainB, "br", g, wan.c_str()),
               Echo::kQuoted, false,
               strf("iptables -t mangle -A %s -i %s%d -o %s -j DROP", kChainB, "br", g, wan.c_str()));
}

// The LAN groups that have LAN ports, each with the port record that leads it, in port order.
struct PortGroup {
  int group;
  int record;
};
std::vector<PortGroup> lan_port_groups(vlan_ctx& ctx) {
  const int lan = static_cast<int>(get_u8(ctx, kLanNum));
  const int wan_fix = static_cast<int>(get_uint(ctx, kWanFix));
  const int local = static_cast<int>(get_uint(ctx, kLocalWanEnable));
  const int shift = wan_shift_flag(ctx);
  std::vector<PortGroup> out;
  for (int u = 0; u < lan; ++u) {
    int r;
    if (wan_fix == 0 && local == 0)
      r = (u == 0 || shift == 0) ? u : u + 1;
    else
      r = u + 1 + shift;
    const int g = static_cast<int>(get_uint(ctx, kRecGroup + r));
    if (g < 0 || g >= kMaxGroups) {
      vlan_warn("LAN port %d names group %d, outside 0..%d: no policy for it", u, g, kMaxGroups - 1);
      continue;
    }
    bool seen = false;
    for (const PortGroup& p : out) seen = seen || p.group == g;
    if (!seen) out.push_back({g, r});
  }
  return out;
}

}  // namespace

int wan_shift_flag(vlan_ctx& ctx) {
  if (ctx.wan_shift_flag < 0)
    ctx.wan_shift_flag = (get_u8(ctx, 0x10086) || get_u8(ctx, 0x410200) || get_u8(ctx, 0x410013)) ? 1 : 0;
  return ctx.wan_shift_flag;
}

int extra_wan_flag(vlan_ctx& ctx) {
  if (ctx.extra_wan_flag < 0) ctx.extra_wan_flag = get_u8(ctx, 0x10143) ? 1 : 0;
  return ctx.extra_wan_flag;
}

void set_lan2wan_policy(vlan_ctx& ctx) {
  clear_lan2wan_policy();
  const bool made_b = VLAN_RUN(kSrcSetting, "iptables -t mangle -N %s", kChainB) == 0;
  VLAN_RUN_RECORDED(kSrcSetting, kPolicyUndo, strf("iptables -t mangle -D FORWARD -i br+ -j %s", kChainB),
                    Echo::kQuoted, false, "iptables -t mangle -A FORWARD -i br+ -j %s", kChainB);

  // Every group with LAN ports, enabled, not bridged onto a WAN and with an uplink, may leave only
  // through its own WAN: a DROP rule towards every other named WAN (the main WAN unless it is the one).
  const std::vector<PortGroup> groups = lan_port_groups(ctx);
  for (const PortGroup& pg : groups) {
    const int g = pg.group;
    const unsigned u = get_uint(ctx, kGroupUplink + g);
    if (!get_uint(ctx, kGroupEnabled + g) || get_uint(ctx, kGroupBridgeMode + g) != 0 || u == 0) continue;
    if (u != static_cast<unsigned>(kUplinkMainWan)) {
      const std::string main = wan_name(ctx, kMainWanIfName);
      if (!main.empty()) drop_to(g, main, __func__);
    }
    for (int n = 1; n <= kWans; ++n) {
      if (static_cast<unsigned>(n) == u) continue;
      const std::string name = wan_name(ctx, kWanIfName + n);
      if (!name.empty()) drop_to(g, name, __func__);
    }
  }

  const bool made = VLAN_RUN(kSrcSetting, "iptables -t mangle -N %s", kChain) == 0;
  VLAN_RUN_RECORDED(kSrcSetting, kPolicyUndo, strf("iptables -t mangle -D PREROUTING -i br+ -j %s", kChain),
                    Echo::kQuoted, false, "iptables -t mangle -A PREROUTING -i br+ -j %s", kChain);
  // Senders denied the internet never get a routing mark.
  VLAN_RUN_RECORDED(kSrcSetting, kPolicyUndo,
                    strf("iptables -t mangle -D %s -m mark --mark 0x8 -j RETURN", kChain), Echo::kQuoted,
                    false, "iptables -t mangle -I %s -m mark --mark 0x8 -j RETURN", kChain);

  for (const PortGroup& pg : groups) {
    const int g = pg.group;
    if (!get_uint(ctx, kGroupEnabled + g) || get_uint(ctx, kGroupBridgeMode + g) != 0) continue;
    const unsigned u = get_uint(ctx, kGroupUplink + g);
    if (u == 0) continue;
    if (u != static_cast<unsigned>(kUplinkMainWan) && (u < 1 || u > kWans)) {
      vlan_warn("group %d names uplink %u, neither the main WAN nor a WAN 1..%d: no routing mark", g, u,
                kWans);
      continue;
    }
    const unsigned first_key = g == 0 ? kGroup0RangeFirst : kGroupRangeFirst + g;
    const unsigned last_key = g == 0 ? kGroup0RangeLast : kGroupRangeLast + g;
    std::uint8_t a[4], b[4];
    if (read_csman_ipaddr(ctx.store, first_key, a) < 0) {
      vlan_warn("group %d has no source address range: no routing mark", g);
      continue;
    }
    char first[16], last[16] = "";
    support::format_ipv4(get_ipv4(ctx, first_key), first);
    const bool have_last = read_csman_ipaddr(ctx.store, last_key, b) >= 0;
    if (have_last) support::format_ipv4(get_ipv4(ctx, last_key), last);
    const std::string range = std::string(first) + "-" + last;
    const std::string source = have_last && support::parse_ipv4_range(range)
                                   ? "-m iprange --src-range " + range + " "
                                   : "-s " + std::string(first) + " ";
    const std::string mark =
        strf("-j MARK --set-mark 0x%02hhX", static_cast<unsigned char>(u == 99 ? 0xF0 : u + 0xDF));
    VLAN_RUN_RECORDED(kSrcSetting, kPolicyUndo,
                      strf("iptables -t mangle -D %s %s %s %s %s %s", kChain, source.c_str(), "", "-p all ",
                           "", mark.c_str()),
                      Echo::kQuoted, false, "iptables -t mangle -A %s %s %s %s %s %s", kChain, source.c_str(),
                      "", "-p all ", "", mark.c_str());
  }

  // The chains' removal closes the script (after the lines that take their hooks away), for each chain
  // this run made. Until it is written, and where it cannot be, the clear finds the chains by their
  // names.
  for (const char* chain : {kChainB, kChain}) {
    if (!(chain == kChainB ? made_b : made)) continue;
    for (const char* op : {"-F", "-X"})
      if (!VLAN_UNDO(kSrcSetting, kPolicyUndo, strf("iptables -t mangle %s %s", op, chain), Echo::kQuoted))
        vlan_warn("cannot write 'iptables -t mangle %s %s' to %s: the clear removes the chain by its name",
                  op, chain, kPolicyUndo);
  }
  VLAN_RUN(kSrcSetting, "chmod +x %s", kPolicyUndo);
}

void add_wan_drop_rules(vlan_ctx& ctx, const char* undo, const char* source, const char* function) {
  const unsigned t = get_uint(ctx, kMainWanType);
  std::vector<std::string> names;
  if (t == 0x10)
    names.push_back("ppp");
  else if (t == 0x40 || t == 0x60 || t == 0x80)
    names.push_back("ppp0");
  else
    names.push_back(wan_name(ctx, kMainWanIfName));
  // Every further WAN, 1 to 16: a denied sender may leave through none of them.
  for (int n = 1; n <= kWans; ++n) names.push_back(wan_name(ctx, kWanIfName + n));
  for (const std::string& name : names) {
    if (name.empty()) continue;
    run_recorded(source, function, __LINE__, undo,
                 strf("iptables -D FORWARD -o %s -m mark --mark 0x8 -j DROP", name.c_str()), Echo::kPlain,
                 false, strf("iptables -I FORWARD -o %s -m mark --mark 0x8 -j DROP", name.c_str()));
  }
}

}  // namespace vlan
