// Wi-Fi access points in their bridges (with WDS links), and the tag-based VLAN mode: a table of up to
// 64 user VLANs, each with a switch entry, an eth0 sub-interface, a subnet bridge, AP members and an
// optional deny-internet mark.
#include <arpa/inet.h>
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

constexpr int kTagAp = 8;  // APs a tag-based row can name
constexpr std::uint32_t kDefaultMask = 0xFFFFFF00u;

// The low byte of a key, as an 8-bit setting.
std::uint32_t low_byte(vlan_ctx& ctx, unsigned key) { return get_uint(ctx, key) & 0xFF; }
// Bits 8 and up stay as they were. vlan_load_ap_config relies on this to keep a VLAN ID above 255
// that it has already put into the field.
void set_low_byte(std::uint32_t& field, std::uint32_t byte) { field = (field & ~0xFFu) | byte; }

std::string ap_name(int k) { return strf("ra%d", k); }

// The AP interface prefix of the tag-based rows: the stored text without its last character, or "ra".
std::string ap_prefix(vlan_ctx& ctx) {
  char p[kIfNameLen];
  if (!get_text(ctx, kApPrefix, p, sizeof p)) return "ra";
  std::string s = p;
  // The stored text is an interface name with its number: "rax0" becomes "rax", and the callers
  // append 0 to 7 themselves. The result ends up in shell commands, so it is tested with a digit
  // appended before it is used.
  if (!s.empty()) s.pop_back();
  if (!support::is_ifname(s + "0")) {
    vlan_warn("AP prefix at %#x gives no interface names: \"ra\" taken", kApPrefix);
    return "ra";
  }
  return s;
}

// The texts may be used only when ok is true; on an early return they are empty. Sixteen bytes
// hold the longest dotted address, 15 characters, and its terminator.
struct Subnet {
  bool ok;
  char addr[16];
  char mask[16];
};

// Address and netmask of a tag-based subnet: 0 the LAN, 1..11 the LAN groups, 12 on a tag-based row.
Subnet subnet_of(vlan_ctx& ctx, unsigned a) {
  Subnet s{};
  std::uint32_t addr = 0, mask = 0;
  if (a <= 11) {
    addr = get_ipv4(ctx, a == 0 ? kLanAddr : kGroupAddr + a);
    mask = get_ipv4(ctx, a == 0 ? kLanMask : kGroupMask + a);
  } else {
    // Subnet 12 maps to row 1 and subnet 74 to row 63, the last; 75 and up are refused before the
    // table is indexed. Row 0 is not reachable this way, since a is at least 12 here.
    const unsigned row = a - 11;
    if (row >= kTagRows) {
      vlan_warn("subnet %u names no tag-based row: no input rules for it", a);
      return s;
    }
    const tag_row& r = ctx.tag_rows[row];
    // A row without an address is no error: ok stays false, no warning is given, and the caller
    // leaves out the input rules for this subnet.
    if (r.addr[0] == '\0') return s;
    // An empty netmask is accepted and leaves mask at 0, so the default below applies; a netmask
    // that is present but unreadable rejects the subnet.
    if (!support::parse_ipv4(r.addr, &addr) || (r.mask[0] && !support::parse_ipv4(r.mask, &mask))) {
      vlan_warn("tag-based row %u: address or netmask is no IPv4 address", row);
      return s;
    }
  }
  if (mask == 0) {
    mask = kDefaultMask;
    write_csman_ipaddr2(ctx.store, kGroupMask + a, htonl(mask));
  }
  support::format_ipv4(addr, s.addr);
  support::format_ipv4(mask, s.mask);
  s.ok = support::is_netmask(s.mask);
  if (!s.ok) vlan_warn("subnet %u: %s is not a netmask", a, s.mask);
  return s;
}

// The switch member bits of a tag-based row's Ethernet ports.
std::uint32_t tag_members(vlan_ctx& ctx, unsigned ports) {
  const unsigned f = get_uint(ctx, kWanFix);
  const unsigned l = get_uint(ctx, kLocalWanEnable);
  const int lan = static_cast<int>(get_u8(ctx, kLanNum));
  // Bit numbers in ports become indexes into kPortTable, whose entry 0 is the CPU port, so LAN
  // ports start at index 1, or at 2 when either WAN setting is on. The two flags in s move them
  // further up.
  const int base = (f || l) ? 2 : 1;
  const int s = wan_shift_flag(ctx) + extra_wan_flag(ctx);
  std::uint32_t m = 0;
  auto set = [&m](int index) {
    // An index beyond the port table names no switch port.
    if (index >= 0 && index < static_cast<int>(std::size(kPortTable))) m |= 1u << kPortTable[index];
  };
  if (f == 0 && l == 1) {
    for (int u = 0; u < lan; ++u)
      if (ports & (1u << (u + 1))) set(base + s + u);
  } else if (f == 1 && l == 1) {
    for (int u = 0; u < lan; ++u)
      if (ports & (1u << (u + 1))) set(base + 1 + s + u);
  } else {
    // Bit 0 goes to index base without the shift s; only the later bits are shifted. With both
    // settings 0, s 0, two LAN ports and ports 0x3, indexes 1 and 2 give switch ports 3 and 4, so
    // the result is 0x18.
    if (ports & 1u) set(base);
    for (int u = 1; u < lan; ++u)
      if (ports & (1u << u)) set(base + s + u);
  }
  return m;
}

}  // namespace

void vlan_load_ap_config(vlan_ctx& ctx) {
  unsigned count = get_u8(ctx, kApCount);
  // The count comes from the store and bounds the loops over ctx.aps here and in the other AP
  // functions, so it must not exceed the table.
  if (count > kMaxAps) {
    vlan_warn("%u access points do not fit the AP table: %d kept", count, kMaxAps);
    count = kMaxAps;
  }
  ctx.ap_count = static_cast<int>(count);
  const unsigned tagbase = get_uint(ctx, kTagbase);
  const unsigned group0_aps = get_uint(ctx, kGroup0ApMask);
  for (int k = 0; k < ctx.ap_count; ++k) {
    ap_rec& a = ctx.aps[k];
    // Starting from an empty record also clears no_bridge and the bridge name, and gives
    // set_low_byte zero upper bits to keep.
    a = ap_rec{};
    std::printf("Wireless 2.4G AP%d", k);
    // In tag-based mode this step is skipped. The write-back has to come before the reads below,
    // which fetch the same keys again: with VLAN ID 300 (0x12C) the field keeps its 0x100 and the
    // reread low byte 0x2C completes it. An AP outside the mask gets only the low byte, 0 to 255.
    if (tagbase == 0 && k < 32 && (group0_aps & (1u << k))) {
      // An AP of group 0 takes the group's VLAN ID in full.
      a.lan_vid = get_uint(ctx, kGroupVid);
      a.group = 0;
      write_csman_uint(ctx.store, kApLanVid + k, a.lan_vid);
      write_csman_uint(ctx.store, kApGroup + k, 0);
    }
    set_low_byte(a.enabled, low_byte(ctx, kApEnabled + k));
    set_low_byte(a.mode, low_byte(ctx, kApMode + k));
    set_low_byte(a.wan_vid, low_byte(ctx, kApWanVid + k));
    set_low_byte(a.lan_vid, low_byte(ctx, kApLanVid + k));
    set_low_byte(a.custom, low_byte(ctx, kApCustom + k));
    set_low_byte(a.uplink, low_byte(ctx, kApUplink + k));
    // A custom AP takes its group from a key of its own, which replaces the 0 set above for group
    // 0. One such AP is enough to make vlan_start_ap leave out the DROP rules between APs of
    // different VLAN IDs.
    if (a.custom) {
      set_low_byte(a.group, low_byte(ctx, kApCustomGroup + k));
      ctx.ap_custom_vid_seen = 1;
    } else {
      set_low_byte(a.group, low_byte(ctx, kApGroup + k));
    }
  }
  if (ctx.ap_count) std::printf("\n");
}

// Gives each AP the bridge of its group and adds the ebtables rules between it and the VLAN
// sub-interfaces. It needs the chain vlan_forward to exist and the records to be loaded, and goes
// before add_ap_br, which reads the bridge name and the no_bridge mark left here.
void vlan_start_ap(vlan_ctx& ctx) {
  for (int k = 0; k < ctx.ap_count; ++k) {
    ap_rec& ap = ctx.aps[k];
    const std::string a = ap_name(k);
    const int g = static_cast<int>(ap.group);
    if (set_br(ctx, g, 1) == 0 && ctx.br_made[g]) {
      std::snprintf(ap.brx_name, sizeof ap.brx_name, "%s%d", "br", g);
      put_text(ctx, kApBridgeName + k, ap.brx_name);
    } else {
      // No bridge for its group: the AP joins none, and no name of a bridge that is not there is published.
      ap.brx_name[0] = '\0';
      ap.no_bridge = true;
      vlan_warn("AP %d: group %d has no bridge, the AP joins none", k, g);
    }
    const int u = static_cast<int>(ap.lan_vid);
    // Inserted at the head of the chain, while the DROP rules below are appended, so these are
    // matched first whatever order the APs are handled in. The second rule is for the
    // double-tagged interface, for example eth0.10.10.
    VLAN_RUN(kSrcAction, "ebtables -I vlan_forward -i %s.%d -o %s -j ACCEPT", "eth0", u, a.c_str());
    VLAN_RUN(kSrcAction, "ebtables -I vlan_forward -i %s.%d.%d -o %s -j ACCEPT", "eth0", u, u, a.c_str());
    if (ctx.ap_custom_vid_seen) continue;
    // Starting at k visits each pair of APs once. With VLAN IDs 10, 10 and 20 the rules drop ra2
    // to ra0 and ra2 to ra1, and ra0 and ra1 get none between them.
    for (int m = k; m < ctx.ap_count; ++m)
      if (ctx.aps[m].lan_vid != ap.lan_vid)
        VLAN_RUN(kSrcAction, "ebtables -A vlan_forward -i %s -o %s -j DROP", ap_name(m).c_str(), a.c_str());
  }
}

// Joins each enabled AP to its bridge. The removal line names the same bridge and interface as the
// command, so running the script undoes exactly this step. An AP that has neither a bridge name
// nor the no_bridge mark goes into br0.
void add_ap_br(vlan_ctx& ctx) {
  for (int k = 0; k < ctx.ap_count; ++k) {
    const ap_rec& ap = ctx.aps[k];
    if (!ap.enabled) continue;
    if (ap.no_bridge) continue;
    const std::string a = ap_name(k);
    const std::string br = ap.brx_name[0] ? ap.brx_name : "br0";
    VLAN_RUN_RECORDED(kSrcAction, kApUndo, strf("brctl delif %s %s", br.c_str(), a.c_str()), Echo::kPlain,
                      true, "brctl addif %s %s", br.c_str(), a.c_str());
  }
}

void add_wds_br(vlan_ctx& ctx, int group) {
  if (group != 0) return;  // the second band's WDS links are not built
  char br[kIfNameLen];
  get_text(ctx, kGroupBridgeName0, br, sizeof br);
  const unsigned mode = get_u8(ctx, kWdsMode);
  if (mode < 1 || mode > 4) return;
  if (!support::is_bridge_name(br)) {
    vlan_warn("group 0's bridge name at %#x is not a bridge name: no WDS links", kGroupBridgeName0);
    return;
  }
  // What counts is how many peers have an address, not which slots they are in: addresses in slots
  // 0 and 2 give wds0 and wds1. Mode 4 needs no peer addresses and takes all four links.
  int count = 0;
  for (unsigned p = 0; p < 4; ++p) {
    std::uint8_t mac[6];
    if (get_mac(ctx, kWdsPeer + p, mac)) ++count;
  }
  if (mode == 4) count = 4;
  for (int k = 0; k < count; ++k) {
    const std::string wds = strf("%s%d", "wds", k);
    VLAN_RUN_RECORDED(kSrcAction, kApUndo, strf("brctl delif %s %s", br, wds.c_str()), Echo::kPlain, true,
                      "brctl addif %s %s", br, wds.c_str());
  }
}

// Prepares tag-based mode: settles the default VLAN ID, puts every LAN port record on it, loads
// the table, then rebuilds the default interface in br0. A stored ID outside 1 to 4091 is replaced
// by 1.
void vlan_init_tagbase(vlan_ctx& ctx) {
  const unsigned dv = get_uint(ctx, kLanDefaultVid);
  const int v = (dv >= 1 && dv <= 4091) ? static_cast<int>(dv) : 1;
  ctx.tag_default_vid = v;
  // Written before vlan_read_tagbase_config runs, because that function reads row 0's VLAN ID from
  // this key.
  write_csman_uint(ctx.store, kTagVid, static_cast<unsigned>(v));
  const int group = static_cast<int>(get_uint(ctx, kTagSubnet));
  for (port_rec& r : ctx.ports) {
    if (r.role != kRoleLan) continue;
    r.bridge_mode = 0;
    r.double_tag = 0;
    r.lan_vid = v;
    r.group = group;
  }
  vlan_read_tagbase_config(ctx);
  // Replaces the single-tagged interface in br0 with a double-tagged one. For ID 5, eth0.5 leaves
  // the bridge, eth0.5.5 is created on top of it and brought up, and then joins br0 in its place.
  VLAN_RUN(kSrcAction, "brctl delif %s%d %s.%d", "br", 0, "eth0", v);
  VLAN_RUN(kSrcAction, "vconfig add %s.%d %d", "eth0", v, v);
  VLAN_RUN(kSrcAction, "ifconfig  %s.%d.%d up", "eth0", v, v);
  VLAN_RUN(kSrcAction, "brctl addif %s%d %s.%d.%d", "br", 0, "eth0", v, v);
}

// Loads the table into ctx.tag_rows, which vlan_start_tagbase works from, and builds the filter
// chains that function adds rules to. It therefore has to run first.
void vlan_read_tagbase_config(vlan_ctx& ctx) {
  read_csman(ctx.store, kLanMac, ctx.lan_mac, 6, CSM_KIND_RAW);
  const unsigned port_flag = get_uint(ctx, kPortMaskFlag);
  // Zero means vlan_init_tagbase has not set the ID in this run, so it is worked out here by the
  // same rule.
  if (ctx.tag_default_vid == 0) {
    const unsigned dv = get_uint(ctx, kLanDefaultVid);
    ctx.tag_default_vid = (dv >= 1 && dv <= 4091) ? static_cast<int>(dv) : 1;
  }
  for (int e = 0; e < kTagRows; ++e) {
    tag_row& r = ctx.tag_rows[e];
    r.vid = get_uint(ctx, kTagVid + e);
    r.deny = get_uint(ctx, kTagDeny + e);
    r.ports = get_uint(ctx, kTagPorts + e);
    r.aps = get_uint(ctx, kTagAps + e);
    r.aps5 = get_uint(ctx, kTagAps5 + e);
    r.subnet = get_uint(ctx, kTagSubnet + e);
    get_text(ctx, kTagAddr + e, r.addr, sizeof r.addr);
    get_text(ctx, kTagMask + e, r.mask, sizeof r.mask);
    r.no_if = get_u8(ctx, kTagNoIf + e);
    r.bridge_step = get_u8(ctx, kTagBridgeStep + e);
  }
  tag_row& r0 = ctx.tag_rows[0];
  // Row 0 is the default VLAN and must not be empty: without an ID or ports it takes the default
  // ID and all eight low port and AP bits. The values are written back so that the store matches
  // what is applied.
  if (r0.vid == 0 || r0.ports == 0) {
    r0.vid = static_cast<unsigned>(ctx.tag_default_vid);
    r0.ports = 0xFF;
    r0.aps = r0.aps5 = 0xFF;
    write_csman_uint(ctx.store, kTagVid, r0.vid);
    write_csman_uint(ctx.store, kTagPorts, r0.ports);
    write_csman_uint(ctx.store, kTagAps, r0.aps);
    write_csman_uint(ctx.store, kTagAps5, r0.aps5);
  }
  // Comes after the write-back, so the cut to bit 0 affects this run only and the store keeps the
  // full port masks.
  if (port_flag == 1)
    for (tag_row& r : ctx.tag_rows) r.ports &= 1u;

  // A setup over an earlier one starts from empty chains, so no hook or rule is there twice.
  clear_vlan_chains();
  // The chains must exist before a jump can name them, so each -N precedes the -A that hooks it
  // into a built-in chain.
  VLAN_RUN(kSrcAction, "ebtables -N vlan_forward");
  VLAN_RUN(kSrcAction, "ebtables -N vlan_output");
  VLAN_RUN(kSrcAction, "ebtables -A FORWARD  -j vlan_forward");
  VLAN_RUN(kSrcAction, "ebtables -A OUTPUT  -j vlan_output");
  VLAN_RUN(kSrcAction, "iptables -N block_br");
  VLAN_RUN(kSrcAction, "iptables -A FORWARD -j block_br");
  VLAN_RUN(kSrcAction, "iptables -N block_br_input");
  VLAN_RUN(kSrcAction, "iptables -A INPUT -j block_br_input");

  // Collects each subnet number once, in order of first use, so that no pair below is handled
  // twice. Rows without a VLAN ID are not left out, and their subnet counts too.
  std::vector<unsigned> subnets;
  for (const tag_row& r : ctx.tag_rows) {
    bool seen = false;
    for (unsigned x : subnets) seen = seen || x == r.subnet;
    if (!seen) subnets.push_back(r.subnet);
  }
  for (size_t i = 0; i < subnets.size(); ++i) {
    for (size_t j = i + 1; j < subnets.size(); ++j) {
      const unsigned a = subnets[i], b = subnets[j];
      // Needs only the bridge names, so it is added before the addresses are looked up and stays
      // even when one of them is unusable.
      VLAN_RUN(kSrcAction, "iptables -A block_br -i %s%u -o %s%u -j DROP", "br", a, "br", b);
      const Subnet sa = subnet_of(ctx, a);
      if (!sa.ok) continue;
      const Subnet sb = subnet_of(ctx, b);
      if (!sb.ok) continue;
      // With equal addresses the two rules below would drop a subnet's traffic to its own router
      // address.
      if (std::strcmp(sa.addr, sb.addr) == 0) continue;
      VLAN_RUN(kSrcAction, "iptables -A block_br_input -s %s/%s -d %s/%s -j DROP", sa.addr, sa.mask, sb.addr,
               sb.mask);
      VLAN_RUN(kSrcAction, "iptables -A block_br_input -s %s/%s -d %s/%s -j DROP", sb.addr, sb.mask, sa.addr,
               sa.mask);
    }
  }
}

// Applies each row of the table: switch entry, sub-interface, bridge with its members,
// deny-internet marks, subnet address and published bridge name. ctx.tag_rows, the AP records and
// the vlan_forward chain have to be ready.
void vlan_start_tagbase(vlan_ctx& ctx) {
  // Has to run before any row adds its marks: it removes the rules of the earlier run, and the
  // undo script is then filled again by this one.
  clear_tagbase_denyinternet_rule();
  const std::string prefix = ap_prefix(ctx);
  bool denied = false;
  for (int e = 0; e < kTagRows; ++e) {
    const tag_row& row = ctx.tag_rows[e];
    const int w = static_cast<int>(row.vid);
    if (w == 0) continue;
    // A stored value of 2^31 or more turns negative in the conversion to int, hence the test for w
    // < 0.
    if (w < 0 || w >= kVidCount) {
      vlan_warn("tag-based row %d: VLAN ID %u is outside 1..4095, row skipped", e, row.vid);
      continue;
    }
    // set_tagbase_member
    const std::uint32_t base = w == ctx.tag_default_vid ? 0x40400001u : 0x60400001u;
    // Members sit from bit 16 up, and the 0x00400000 in both base values is port 6, the CPU port,
    // which is thus always a member. Members 0x18 give 0x60580001 for an ordinary row and
    // 0x40580001 for the default VLAN.
    switch_write_vlan_entry(ctx, w, (tag_members(ctx, row.ports) << 16) | base);
    char ifname[kIfNameLen];
    std::snprintf(ifname, sizeof ifname, "%s.%d", "eth0", w);
    if (row.no_if == 0) {
      VLAN_RUN(kSrcAction, "vconfig add %s %d", "eth0", w);
      // An all-zero address means none was loaded, and the interface keeps its own. The address is
      // set before the interface comes up, so its first frames already carry it.
      if (!mac_is_zero(ctx.lan_mac))
        VLAN_RUN(kSrcAction, "ifconfig %s.%d hw ether %02hhX%02hhX%02hhX%02hhX%02hhX%02hhX", "eth0", w,
                 ctx.lan_mac[0], ctx.lan_mac[1], ctx.lan_mac[2], ctx.lan_mac[3], ctx.lan_mac[4],
                 ctx.lan_mac[5]);
      VLAN_RUN(kSrcAction, "ifconfig %s.%d up", "eth0", w);
    }
    // Several rows may share one VLAN ID, and each of them gets the interface name; the search
    // ends at the first row without an ID.
    for (int r = 0; r < kTagRows && ctx.tag_rows[r].vid != 0; ++r)
      if (ctx.tag_rows[r].vid == row.vid) put_text(ctx, kVidIfName + r, ifname);

    const unsigned g = row.subnet;
    // Checked before g indexes br_made and br_name. The switch entry and sub-interface made above
    // stay, while bridging, deny marks and the published bridge name are skipped for this row.
    if (g >= kMaxBridges) {
      vlan_warn("tag-based row %d: subnet %u is outside 0..%d, no bridge for it", e, g, kMaxBridges - 1);
      continue;
    }
    if (row.no_if == 0 && row.bridge_step < 2) {
      // set_tagbase_subnet
      if (!ctx.br_made[g]) {
        put_text(ctx, kLanIfName + g, ifname);
        set_br(ctx, static_cast<int>(g), 0);
      }
      for (int a = 0; a < kTagAp; ++a) {
        // A mask such as 0xFF names APs that may not exist; only loaded and enabled ones are
        // joined.
        if (!(row.aps & (1u << a)) || a >= ctx.ap_count || !ctx.aps[a].enabled) continue;
        const std::string ap = prefix + std::to_string(a);
        VLAN_RUN_RECORDED(kSrcAction, kApUndo, strf("brctl delif %s%u %s", "br", g, ap.c_str()), Echo::kPlain,
                          true, "brctl addif %s%u %s", "br", g, ap.c_str());
        VLAN_RUN(kSrcAction, "ebtables -I vlan_forward -i %s -o %s -j ACCEPT", ifname, ap.c_str());
        VLAN_RUN(kSrcAction, "ebtables -I vlan_forward -i %s -o %s -j ACCEPT", ap.c_str(), ifname);
      }
      VLAN_RUN(kSrcAction, "brctl addif %s%u %s", "br", g, ifname);
      // Appended, so it sees only frames that none of the ACCEPT rules inserted at the head has
      // taken.
      VLAN_RUN(kSrcAction, "ebtables -A vlan_forward -i %s -o ! %s%u -j DROP", ifname, "br", g);
      for (unsigned j = 0; j < 12; ++j) {
        // The stored number picks the WAN whose type and name are read, but the bridge is numbered
        // by j, not by this row's subnet. Entries of another type or without a usable name are
        // passed over with their mark untouched.
        const unsigned wan = get_uint(ctx, kBridgedWan + j);
        if (get_uint(ctx, kBridgedWanType + wan) != 2) continue;
        char name[kIfNameLen];
        get_text(ctx, kBridgedWanIfName + wan, name, sizeof name);
        if (name[0] == '\0') continue;
        if (!support::is_ifname(name)) {
          vlan_warn("interface name of WAN %u is not an interface name: not bridged", wan);
          continue;
        }
        write_csman_uint(ctx.store, kBridgedWanMark + j, 0);
        VLAN_RUN(kSrcAction, "brctl addif %s%u %s", "br", j, name);
      }
    }
    if (row.deny) {
      // set_tagbase_deny_internet
      denied = true;
      std::vector<std::string> members;
      // Members come from the mask alone, without the enabled test used for bridging, and the
      // row's own sub-interface is always among them.
      for (int a = 0; a < kTagAp; ++a)
        if (row.aps & (1u << a)) members.push_back(prefix + std::to_string(a));
      members.push_back(ifname);
      for (const std::string& m : members) {
        // The mark only labels the sender's frames, and CONTINUE lets later rules see them too;
        // the dropping is done by add_wan_drop_rules. An AP named by two denied rows gets two
        // rules and two removal lines, since each -D deletes one rule.
        VLAN_RUN_RECORDED(
            kSrcAction, kTagDenyUndo,
            strf("ebtables -t broute -D BROUTING -i %s -j mark --mark-set 0x8 --mark-target CONTINUE",
                 m.c_str()),
            Echo::kPlain, false,
            "ebtables -t broute -A BROUTING -i %s -j mark --mark-set 0x8 --mark-target CONTINUE", m.c_str());
      }
    }
    char br[kIfNameLen];
    std::snprintf(br, sizeof br, "%s%u", "br", g);
    // Subnets 0 to 11 have their addresses in the LAN and group keys, so only higher ones are
    // configured from the row.
    if (g > 11 && row.addr[0] && row.mask[0]) {
      if (support::is_ipv4(row.addr) && support::is_netmask(row.mask))
        VLAN_RUN(kSrcAction, "ifconfig %s add %s netmask %s", br, row.addr, row.mask);
      else
        vlan_warn("tag-based row %d: address or netmask is no IPv4 address, not set", e);
    }
    // An empty text replaces any earlier name, so the store does not name a bridge that was not
    // made.
    put_text(ctx, kBridgeName + e, ctx.br_made[g] ? ctx.br_name[g] : "");
  }
  // The WAN rules match the mark, not a row or interface, so one set serves all denied rows. Their
  // removal lines go into the same script as the marks, and one clear takes away both.
  if (denied) add_wan_drop_rules(ctx, kTagDenyUndo, kSrcAction, __func__);
}

}  // namespace vlan
