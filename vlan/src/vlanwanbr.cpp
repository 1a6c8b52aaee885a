// WAN bridges (LAN ports and APs bridged straight onto a WAN, doubly tagged through the WAN's VLAN) and
// routing groups (paths between LAN groups, LAN ports and APs that the group isolation would close),
// with the routing-group deny-internet marks.
#include <net/if.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "store.h"
#include "support/checks.h"
#include "undo.h"
#include "vlan.h"

namespace vlan {
namespace {

// Ordered by uplink number: entry 0 belongs to uplink 5 and entry 7 to uplink 12, so the order and
// length must stay in step with in_virtual and virtual_wan.
constexpr const char* kVirtualWan[8] = {"eth0.2.1", "eth0.2.2", "eth0.2.3", "eth0.2.4",
                                        "eth0.2.5", "eth0.2.6", "eth0.2.7", "eth0.2.8"};
// The target is CONTINUE so that a marked frame still passes the rest of its chain. Mark 0x8 is
// what the DROP rules of add_wan_drop_rules match, so the two values have to change together.
constexpr const char* kMark = "-j mark --mark-set 0x8 --mark-target CONTINUE";

bool in_virtual(int u) { return u >= 5 && u <= 12; }
// Needs in_virtual(u) to hold, since the index is not checked here: 5 gives eth0.2.1 and 12 gives
// eth0.2.8, while any other number reads outside the table.
const char* virtual_wan(int u) { return kVirtualWan[u - 5]; }  // virtual WAN u - 4

// Returns the lowest record with the WAN role, or -1 when there is none, which a caller must test
// before it uses the result as an index.
int first_wan_record(const vlan_ctx& ctx) {
  for (int m = 0; m < ctx.port_count; ++m)
    if (ctx.ports[m].role == kRoleWan) return m;
  return -1;
}

bool valid_record(int j) { return j >= 0 && j < kMaxPorts; }

// The WAN name keys of uplink record j now name the bridge (A: the bridged port's or AP's VLAN ID and
// uplink).
void publish_wan_bridge(vlan_ctx& ctx, int a_vid, int a_uplink, int j, const char* name) {
  if (!valid_record(j)) {
    vlan_warn("uplink record %d is outside the port table: %s not published", j, name);
    return;
  }
  const port_rec& b = ctx.ports[j];
  // The bridge may stand for the WAN only if it carries the same traffic: the bridged VLAN ID
  // equals that of a doubly tagged WAN, or both sides are untagged. A port bridged on VLAN 100
  // over a WAN that uses VLAN 200 leaves the WAN's names alone.
  if (!((a_vid == b.vid && b.double_tag == 1) || (a_vid == 0 && b.double_tag == 0))) return;
  if (get_uint(ctx, kWanBridgeNaming) == 1 && get_uint(ctx, kMainWanUplink) == 1 &&
      (a_uplink == kUplinkMainWan || a_uplink == 0 || a_uplink == 1)) {
    put_text(ctx, kWanIfNameA, name);
    put_text(ctx, kWanIfNameB, name);
    put_text(ctx, kMainWanIfName, name);
    return;
  }
  // Code that reads these names afterwards, such as add_wan_drop_rules, then matches the bridge
  // and not the interface inside it. Record 0 has a main WAN key of its own, while record 2 goes
  // to kWanIfName + 2.
  put_text(ctx, kWanIfNameA + j, name);
  put_text(ctx, kWanIfNameB + j, name);
  put_text(ctx, j == 0 ? kMainWanIfName : kWanIfName + j, name);
}

// Makes WAN bridge n, recorded in its undo script first (a bridge must be down before brctl deletes
// it), so that a run stopped right after "brctl addbr" leaves nothing the clear misses. False, with a
// warning, when the record cannot be written (the bridge is then not made) or brctl refuses it.
bool make_brx(int n, const char* function) {
  const UndoMark mark(kBrxUndo);
  if (!undo_append(kSrcSetting, function, __LINE__, kBrxUndo, strf("ifconfig %s%d down", "brx", n),
                   Echo::kPlain, true) ||
      !undo_append(kSrcSetting, function, __LINE__, kBrxUndo, strf("brctl delbr %s%d", "brx", n),
                   Echo::kPlain, true)) {
    mark.take_back();
    vlan_warn("left out: bridge %s%d (its removal cannot be recorded in %s)", "brx", n, kBrxUndo);
    return false;
  }
  // Refused, it takes its record back, unless the bridge is there (left by a stopped run).
  const std::string name = strf("%s%d", "brx", n);
  // Run with the function that was passed in, so the command carries the caller's name as its two
  // undo lines do.
  const int made = ::_exec_cmd(support::tid(), kSrcSetting, function, __LINE__, "brctl addbr %s%d", "brx", n);
  const int rc = ran(made, "brctl");
  if (rc != 0 && ::if_nametoindex(name.c_str()) == 0) {
    mark.take_back();
    vlan_warn("left out: bridge %s (brctl addbr refused, status %d)", name.c_str(), rc);
    return false;
  }
  return true;
}

// One VLAN to program into the switch: bit i of mask stands for LAN port record i, and a vid of 0
// means there is nothing to program.
struct Slot {
  unsigned mask;
  int vid;
};

// Puts record i's port into WAN bridge n (made first with make); false when the bridge to make was
// not made.
bool add_bridge_if(vlan_ctx& ctx, int i, Slot* slots, int n, int s, bool make, int virtual_u) {
  // With make false the port only joins bridge n, which must already be there. With s 0 the caller
  // keeps the VLAN ID of its current slot, because slot 0 stands for none.
  port_rec& r = ctx.ports[i];
  bool made = true;
  std::string up;
  if (make) {
    if (virtual_u) {
      up = virtual_wan(virtual_u);
    } else {
      // Uplink numbers count from the record after the main WAN: kUplinkMainWan is record 0,
      // uplink 0 is record 1, uplink 1 is record 2. The check below keeps a stray number from
      // indexing past the port table.
      const int k = r.uplink == kUplinkMainWan ? 0 : r.uplink + 1;
      if (!valid_record(k)) {
        vlan_warn("record %d: uplink %d names no port record, no WAN bridge", i, r.uplink);
        return false;
      }
      up = strf("%s.%d", "eth0", ctx.ports[k].vid_used);
    }
    made = make_brx(n, __func__);
  }
  if (make && made) {
    std::snprintf(r.brx_name, sizeof r.brx_name, "%s%d", "brx", n);
    // A port without a VLAN ID is bridged to the WAN interface itself, one with an ID to the
    // tagged interface on top of it. Uplink 0 with vid_used 2 and VLAN ID 100 gives eth0.2.100,
    // the name create_lan_uplink_ifs makes for such a record.
    if (r.vid == 0)
      VLAN_RUN(kSrcSetting, "brctl addif %s%d %s", "brx", n, up.c_str());
    else
      VLAN_RUN(kSrcSetting, "brctl addif %s%d %s.%d", "brx", n, up.c_str(), r.vid);
    VLAN_RUN(kSrcSetting, "ifconfig %s%d up", "brx", n);
  }
  // From here vid_used holds the LAN-side ID; bridge_lan_ports reads it back for a port that
  // joined an earlier port's bridge.
  r.vid_used = r.lan_vid;
  if (s != 0) slots[s].vid = r.lan_vid;
  set_port_interface(ctx, "eth0", r.vid_used, 0, nullptr);
  if (r.double_tag == 0) {
    VLAN_RUN(kSrcSetting, "brctl addif %s%d %s.%d", "brx", n, "eth0", r.vid_used);
  } else {
    // A doubly tagged port repeats its ID as the inner tag, so ID 10 gives eth0.10.10. The outer
    // eth0.10 made above has to exist first, as the inner interface is added on top of it.
    set_port_interface(ctx, "eth0", r.vid_used, r.lan_vid, nullptr);
    VLAN_RUN(kSrcSetting, "brctl addif %s%d %s.%d.%d", "brx", n, "eth0", r.vid_used, r.lan_vid);
  }
  return made;
}

// The undo line repeats the rule text with -D in place of -A; ebtables deletes by matching the
// rule, so both strings must stay identical otherwise.
void deny_rule(const std::string& ifname, Echo echo, const char* function) {
  run_recorded(kSrcSetting, function, __LINE__, kGroupDenyUndo,
               strf("ebtables -t broute -D BROUTING -i %s %s", ifname.c_str(), kMark), echo, false,
               strf("ebtables -t broute -A BROUTING -i %s %s", ifname.c_str(), kMark));
}

}  // namespace

// Has to run before bridge_lan_ports, which adds these interfaces to bridges by name and reads the
// uplinks corrected here. A VLAN ID of 0 needs no interface, since the WAN's own one is bridged.
void create_lan_uplink_ifs(vlan_ctx& ctx) {
  for (int i = 0; i < ctx.port_count; ++i) {
    port_rec& r = ctx.ports[i];
    if (r.role == kRoleWan) continue;
    if (r.bridge_mode == 0) {
      if (r.group > 12) r.group = 0;
      continue;
    }
    if (in_virtual(r.uplink)) {
      if (r.vid != 0) set_port_interface(ctx, virtual_wan(r.uplink), r.vid, 0, nullptr);
      continue;
    }
    int k = 1;
    if (r.uplink == kUplinkMainWan) {
      k = 0;
    } else if (r.uplink < 0 || r.uplink > 2) {
      r.uplink = 0;
    }
    if (ctx.ports[k].role == kRoleWan) {
      if (r.vid != 0) set_port_interface(ctx, "eth0", ctx.ports[k].vid_used, r.vid, nullptr);
      continue;
    }
    // The chosen record is no WAN, so the port moves to the first one that is; with no WAN at all
    // the record stays as it is.
    const int m = first_wan_record(ctx);
    if (m < 0) continue;
    // Turns the record number back into an uplink number, the reverse of the step in
    // add_bridge_if: record 2 is stored as uplink 1, which later leads to record 2 again.
    r.uplink = m == 0 ? kUplinkMainWan : m - 1;
    if (r.vid != 0) set_port_interface(ctx, "eth0", ctx.ports[m].vid_used, r.vid, nullptr);
  }
}

void create_ap_uplink_ifs(vlan_ctx& ctx) {
  for (int k = 0; k < ctx.ap_count; ++k) {
    ap_rec& ap = ctx.aps[k];
    if (!ap.enabled) continue;
    if (ap.mode == 0) {
      if (ap.group > 12) ap.group = 0;
      continue;
    }
    const int u = static_cast<int>(ap.uplink);
    const int v = static_cast<int>(ap.wan_vid);
    int kp = -1;
    if (u < 4) {
      kp = u + 1;
    } else if (u == kUplinkMainWan && get_uint(ctx, kMainWanUplink) == 1) {
      // Record 0 serves the main WAN only while kMainWanUplink is 1. Otherwise no interface is
      // made here, and set_ap_bridge uses a name with an extra .1 level for that case.
      kp = 0;
    } else if (in_virtual(u)) {
      if (v != 0) set_port_interface(ctx, virtual_wan(u), v, 0, nullptr);
      continue;
    } else {
      continue;  // an uplink that names no interface
    }
    if (ctx.ports[kp].role == kRoleWan) {
      set_port_interface(ctx, "eth0", ctx.ports[kp].vid_used, v, nullptr);
    } else {
      // Unlike the LAN ports, an AP whose uplink is no WAN goes straight to record 0. The uplink
      // is rewritten so that set_ap_bridge picks the same record.
      set_port_interface(ctx, "eth0", ctx.ports[0].vid_used, v, nullptr);
      ap.uplink = kUplinkMainWan;
    }
  }
}

// Returns the first bridge number above those used here, the kind of start number set_ap_bridge
// counts up from. Numbers can have gaps: when port 1 joins brx0 with a VLAN of its own, n still
// ends at 2 and no brx1 exists.
int bridge_lan_ports(vlan_ctx& ctx) {
  Slot slots[4] = {};
  bool shares0[2] = {}, attached[2] = {};
  int s = 1, n = 0;
  for (int i = 0; i < 2; ++i) {
    port_rec& r = ctx.ports[i];
    if (r.role == kRoleNone || r.role == kRoleWan || r.role == kRoleVirtualWan || shares0[i] ||
        r.bridge_mode != 1)
      continue;
    slots[s].mask |= 1u << i;
    char name[kIfNameLen];
    std::snprintf(name, sizeof name, "%s%d", "brx", n);
    if (attached[i]) {
      slots[s].vid = r.vid_used;
    } else if (r.uplink >= 5 && r.uplink <= 9 && wan_shift_flag(ctx)) {
      // The WAN's name keys name the bridge once it is there.
      if (add_bridge_if(ctx, i, slots, n, s, true, r.uplink))
        publish_wan_bridge(ctx, r.vid, r.uplink, r.uplink + 1, name);
    } else {
      const int j = r.uplink == kUplinkMainWan ? 0 : r.uplink >= 0 ? 1 : r.uplink + 1;
      if (add_bridge_if(ctx, i, slots, n, s, true, 0)) publish_wan_bridge(ctx, r.vid, r.uplink, j, name);
    }
    // Port 1 shares port 0's bridge when both lead to the same uplink and VLAN ID. With equal
    // LAN-side tagging as well, one slot with mask 3 covers both and port 1's own turn is skipped.
    if (i == 0 && !shares0[1] && !attached[1]) {
      const port_rec& r1 = ctx.ports[1];
      if (r1.role == kRoleLan && r1.uplink == r.uplink && r1.vid == r.vid &&
          r1.bridge_mode == r.bridge_mode) {
        if (r1.double_tag == r.double_tag && r1.lan_vid == r.lan_vid) {
          shares0[1] = true;
          slots[s].mask |= 2u;
        } else {
          // Only the LAN-side tagging differs, so port 1 joins bridge n through its own interface.
          // Slot 0 is passed to keep port 0's VLAN ID in slot s; port 1 fills the next slot on its
          // own turn.
          add_bridge_if(ctx, 1, slots, n, 0, false, 0);
          attached[1] = true;
        }
      }
    }
    ++s;
    ++n;
  }
  // Programmed after both ports are sorted into slots, because switch_set_lan_vlan replaces the
  // member ports of a VLAN: ports that share one must go in a single call.
  for (const Slot& slot : slots) {
    if (slot.vid == 0) continue;
    lan_slot list{};
    list.vid = slot.vid;
    for (int b = 0; b < 2; ++b)
      if (slot.mask & (1u << b)) {
        list.pairs[list.count][0] = b;
        // The switch port is the second number of a pair, and a zero there ends the list for
        // switch_set_lan_vlan, which is why the list starts zeroed.
        list.pairs[list.count][1] = kPortTable[b + 1];
        ++list.count;
      }
    switch_set_lan_vlan(ctx, list, slot.vid);
  }
  return n;
}

void set_ap_bridge(vlan_ctx& ctx, int n) {
  for (int k = 0; k < ctx.ap_count; ++k) {
    ap_rec& ap = ctx.aps[k];
    if (!ap.enabled || ap.mode != 1) continue;
    const int u = static_cast<int>(ap.uplink);
    const int v = static_cast<int>(ap.wan_vid);
    // Cleared first, so an AP that ends up without a bridge is not taken as a source by the APs
    // after it.
    ap.brx_name[0] = '\0';
    const char* reuse = nullptr;
    for (int m = 0; m < k && !reuse; ++m) {
      const ap_rec& o = ctx.aps[m];
      if (o.enabled && o.mode == 1 && o.uplink == ap.uplink && o.wan_vid == ap.wan_vid && o.brx_name[0])
        reuse = o.brx_name;
    }
    // A LAN port already bridged to the same uplink and VLAN ID lends its bridge. The search stops
    // at the first matching port even if that has no bridge name, and a new bridge is then made.
    for (int i = 0; i < 2 && !reuse; ++i) {
      const port_rec& r = ctx.ports[i];
      if (r.role == kRoleLan && r.bridge_mode && r.uplink == u && r.vid == v) {
        if (r.brx_name[0]) reuse = r.brx_name;
        break;
      }
    }
    if (reuse) {
      std::snprintf(ap.brx_name, sizeof ap.brx_name, "%s", reuse);
      put_text(ctx, kApBridgeName + k, ap.brx_name);
      continue;
    }
    int j = 0;
    int x = 0;
    if (!in_virtual(u)) {
      j = u == kUplinkMainWan ? 0 : u + 1;
      if (!valid_record(j)) {
        vlan_warn("AP %d: uplink %d names no port record, no WAN bridge", k, u);
        continue;
      }
      x = ctx.ports[j].vid_used;
    }
    // Recorded like the LAN ports' WAN bridges, so a clear removes it as well.
    if (!make_brx(n, __func__)) {
      ap.no_bridge = true;  // it joins no bridge (not the LAN's either)
      continue;
    }
    std::snprintf(ap.brx_name, sizeof ap.brx_name, "%s%d", "brx", n);
    if (in_virtual(u)) {
      if (v == 0)
        VLAN_RUN(kSrcSetting, "brctl addif %s%d %s", "brx", n, virtual_wan(u));
      else
        VLAN_RUN(kSrcSetting, "brctl addif %s%d %s.%d", "brx", n, virtual_wan(u), v);
    } else if (u == kUplinkMainWan && get_uint(ctx, kMainWanUplink) == 0) {
      if (v == 0)
        VLAN_RUN(kSrcSetting, "brctl addif %s%d %s.%d.1", "brx", n, "eth0", x);
      else
        VLAN_RUN(kSrcSetting, "brctl addif %s%d %s.%d.1.%d", "brx", n, "eth0", x, v);
    } else {
      if (v == 0)
        VLAN_RUN(kSrcSetting, "brctl addif %s%d %s.%d", "brx", n, "eth0", x);
      else
        VLAN_RUN(kSrcSetting, "brctl addif %s%d %s.%d.%d", "brx", n, "eth0", x, v);
    }
    if (!in_virtual(u)) publish_wan_bridge(ctx, v, u, j, ap.brx_name);
    // Advances only after a bridge was made, so a number that failed is tried again for the next
    // AP that needs one.
    ++n;
    put_text(ctx, kApBridgeName + k, ap.brx_name);
  }
}

// Needs the chains of add_rule in place, since it inserts exceptions with -I ahead of the DROP
// rules appended there and in set_br. Run first, its rules would have no chain to go into.
void set_vlan_route(vlan_ctx& ctx) {
  int aps = static_cast<int>(get_u8(ctx, kApCount));
  if (aps > ctx.ap_count) aps = ctx.ap_count;  // the AP table bounds the members
  const unsigned wan_fix = get_uint(ctx, kWanFix);
  const unsigned local = get_uint(ctx, kLocalWanEnable);
  const unsigned layout = get_uint(ctx, kLayout);
  (void)get_u8(ctx, 0x20101a);
  const int lan = std::min(static_cast<int>(get_u8(ctx, kLanNum)), 2);
  const int shift = wan_shift_flag(ctx);

  // The previous run's group rules go first. (The broute table is not flushed: the tag-based marks of
  // this run are already in it, and every group mark has its undo line.)
  clear_routing_group_denyinternet_rule();

  unsigned lan_mask[10], ap_mask[10];
  for (int r = 0; r < 10; ++r) {
    lan_mask[r] = get_uint(ctx, kRuleLanMask + r);
    ap_mask[r] = get_uint(ctx, kRuleApMask + r);
  }

  for (int m = 0; m < 6; ++m) {
    const unsigned mask = get_uint(ctx, kGroupMasks + m);
    // Bit a stands for group 3 - a, as in same_routing_group. Mask 0xC has bits 3 and 2, so br0 to
    // br1 and br1 to br0 each get a RETURN that leaves block_br before a DROP is reached. A zero
    // mask yields no pair.
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) {
        if (a == b || !(mask & (1u << a)) || !(mask & (1u << b))) continue;
        VLAN_RUN_RECORDED(kSrcSetting, kGroupDenyUndo,
                          strf("iptables -D block_br -i %s%d -o %s%d -j RETURN", "br", 3 - a, "br", 3 - b),
                          Echo::kPlain, false, "iptables -I block_br -i %s%d -o %s%d -j RETURN", "br", 3 - a,
                          "br", 3 - b);
      }
  }

  if (get_uint(ctx, kDenySwitch) != 0) {
    const unsigned deny_aps = get_uint(ctx, kDenyApMask);
    const unsigned deny_aps5 = get_uint(ctx, kDenyAp5Mask);
    // The limit of 32 keeps the shift within the width of the mask.
    for (int j = 0; j < aps && j < 32; ++j) {
      if (deny_aps & (1u << j)) deny_rule(strf("ra%d", j), Echo::kPlain, __func__);
      // The second band's mark gets its undo line too, so the next run takes it away.
      if (deny_aps5 & (1u << j)) deny_rule(strf("rai%d", j), Echo::kPlain, __func__);
    }
    const unsigned wan_mask = get_uint(ctx, kDenyWanMask);
    const unsigned deny_lan = get_uint(ctx, kDenyLanMask);
    // The WAN mask counts only as zero or not: zero turns off the LAN port marks and the WAN drop
    // rules, while the AP marks above stay.
    for (int i = 0; i < lan && wan_mask != 0; ++i) {
      int bit = i + 1;
      unsigned vid_key, tag_key;
      // The keys step over a record as lan_port_groups does: with shift 1, port 0 reads 0x932011
      // and port 1 reads 0x932013. In every branch tag_key lies 0xB0 above vid_key, so both
      // describe the same record. The deny bit is i here and i + 1 in the other layouts.
      if (wan_fix == 0 && local == 0) {
        bit = i;
        const bool first = shift == 0 || i == 0;
        vid_key = first ? 0x932011 + i : 0x932012 + i;
        tag_key = first ? 0x9320c1 + i : 0x9320c2 + i;
      } else if (wan_fix == 0) {
        vid_key = 0x932012 + i + shift;
        tag_key = 0x9320c2 + i + shift;
      } else if (layout == 0) {
        vid_key = 0x932012 + i;
        tag_key = 0x9320c2 + i;
      } else {
        vid_key = 0x932013 + i + shift;
        tag_key = 0x9320c3 + i + shift;
      }
      if (!(deny_lan & (1u << bit))) continue;
      const int v = static_cast<int>(get_uint(ctx, vid_key));
      const std::string ifname =
          get_u8(ctx, tag_key) ? strf("%s.%d.%d", "eth0", v, v) : strf("%s.%d", "eth0", v);
      deny_rule(ifname, Echo::kQuoted, __func__);
    }
    if (wan_mask != 0) add_wan_drop_rules(ctx, kGroupDenyUndo, kSrcSetting, __func__);
  }

  // Member reach over routing rules 2..9: the LAN ports' VLAN IDs and the APs a member may talk to.
  const int members = std::min(lan + aps, 17);
  // Members are numbered with the LAN ports first: with two LAN ports, x 2 is AP 0.
  for (int x = 0; x < members; ++x) {
    const bool is_lan = x < lan;
    const int id = is_lan ? x : x - lan;
    unsigned reach_lan = 0, reach_aps = 0;
    for (int r = 2; r < 10; ++r) {
      // Reach is the union of the rules the member itself is in and does not chain. If A and B
      // share rule 2 and B and C share rule 3, B reaches both, but A does not reach C.
      const unsigned mine = is_lan ? lan_mask[r] : ap_mask[r];
      if (id < 32 && (mine & (1u << id))) {
        reach_lan |= lan_mask[r];
        reach_aps |= ap_mask[r];
      }
    }
    vlan_ctx::route_row& row = ctx.routes[x];
    // Emptied first, so VLAN IDs from an earlier run do not stay in the row.
    row = {};
    for (int u = 0; u < lan; ++u) {
      if (!(reach_lan & (1u << u))) continue;
      const int w = static_cast<int>(get_uint(ctx, kPortVid + u));
      // Two LAN ports on one VLAN ID count once, which avoids a duplicate ACCEPT rule.
      bool seen = false;
      for (int q = 0; q < row.nvids; ++q) seen = seen || row.vids[q] == w;
      if (!seen) row.vids[row.nvids++] = w;
    }
    row.aps = reach_aps;
    if (is_lan) {
      const int v = static_cast<int>(get_uint(ctx, kPortVid + id));
      // Each rule opens one direction, from this member outwards; the way back comes on the other
      // member's turn. The port's own VLAN ID and an ID of 0 are passed over.
      for (int q = 0; q < row.nvids; ++q)
        if (row.vids[q] != 0 && row.vids[q] != v)
          VLAN_RUN(kSrcSetting, "ebtables -I vlan_forward -i %s.%d -o %s.%d -j ACCEPT", "eth0", v, "eth0",
                   row.vids[q]);
      for (int b = 0; b < aps && b < 32; ++b)
        if (row.aps & (1u << b))
          VLAN_RUN(kSrcSetting, "ebtables -I vlan_forward -i %s.%d -o ra%d -j ACCEPT", "eth0", v, b);
    } else {
      for (int q = 0; q < row.nvids; ++q)
        if (row.vids[q] != 0)
          VLAN_RUN(kSrcSetting, "ebtables -I vlan_forward -i ra%d -o %s.%d -j ACCEPT", id, "eth0",
                   row.vids[q]);
      // An AP's own bit is in its reach because it belongs to the rule, so it is left out here.
      for (int b = 0; b < aps && b < 32; ++b)
        if (b != id && (row.aps & (1u << b)))
          VLAN_RUN(kSrcSetting, "ebtables -I vlan_forward -i ra%d -o ra%d -j ACCEPT", id, b);
    }
  }
}

}  // namespace vlan
