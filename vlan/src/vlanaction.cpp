// Multi-WAN and LAN VLANs: each WAN port in a VLAN of its own, the LAN VLANs of the groups with their
// interfaces and bridges, and the names the other programs of the router look up in the store.
#include <cstdio>
#include <cstring>

#include "store.h"
#include "support/checks.h"
#include "vlan.h"

namespace vlan {
namespace {

// Turns the loaded port records into VLANs in one pass whose order matters. The first loop gives
// each WAN record a VLAN ID, a switch entry and an eth0 sub-interface, while LAN records are
// merged into at most two slots. The slots then become interfaces in group bridges, and only after
// that are the WAN interfaces named, published and, for type 2, bridged. The allocated ID travels
// from the first loop to the later one in vid_used; the store carries interface names to the last
// loop and to other programs.
constexpr unsigned kWanTypeBridge = 2;
constexpr int kMaxLanSlots = 2;

// Keeps a WAN's VLAN ID off the first two LAN VLAN IDs and the first two allocations.
int clash_free(const vlan_ctx& ctx, int v) {
  // Only the first two entries of each list count, so at most four IDs are avoided and the search
  // must end. With 10 and 11 taken and nothing allocated, 10 becomes 12; a clashing 4095 wraps to
  // 1, not to 0.
  auto clashes = [&ctx](int x) {
    for (int k = 0; k < 2; ++k)
      if ((k < ctx.taken.n && ctx.taken.vid[k] == x) || (k < ctx.alloc.n && ctx.alloc.vid[k] == x))
        return true;
    return false;
  };
  while (clashes(v)) v = v > 4094 ? 1 : v + 1;
  return v;
}

// Ports equal in VLAN ID, group and double tag share a slot: ports 1 and 2, both with ID 10 in
// group 0, give one slot with the pairs (1, 3) and (2, 4). r.port indexes kPortTable, so it must
// be 0 to 2.
void put_lan_slot(lan_slot* slots, int* count, const port_rec& r) {
  lan_slot* slot = nullptr;
  for (int s = 0; s < *count; ++s)
    if (slots[s].vid == r.lan_vid && slots[s].group == r.group && slots[s].double_tag == r.double_tag)
      slot = &slots[s];
  if (!slot) {
    if (*count >= kMaxLanSlots) {
      vlan_warn("LAN port %d: no third LAN VLAN on the switch", r.port);
      return;
    }
    slot = &slots[(*count)++];
    *slot = lan_slot{};
    slot->vid = r.lan_vid;
    slot->group = r.group;
    slot->double_tag = r.double_tag;
  }
  if (slot->count >= 3) return;
  slot->pairs[slot->count][0] = r.port;
  slot->pairs[slot->count][1] = kPortTable[r.port];
  ++slot->count;
}

// A group's MAC: its own when set, else group 0's, else the run's default.
void group_mac(vlan_ctx& ctx, int g, std::uint8_t mac[6]) {
  if (get_mac(ctx, kGroupMac + g, mac)) return;
  if (get_mac(ctx, kGroupMac, mac)) return;
  std::memcpy(mac, ctx.default_mac, 6);
}

void vlan_set_lan(vlan_ctx& ctx, const lan_slot& slot, bool made_here[kMaxBridges]) {
  const int u = slot.vid;
  const int v = alloc_vid(ctx, u);
  // Done before the group number is checked, so a slot with a bad group number still has its VLAN
  // on the switch, but gets no interface or bridge.
  switch_set_lan_vlan(ctx, slot, v);
  const int g = slot.group;
  if (g < 0 || g >= kMaxBridges) {
    vlan_warn("LAN group bridge number %d is outside 0..%d: group skipped", g, kMaxBridges - 1);
    return;
  }
  char ifname[kIfNameLen * 2];
  // The group's bridge was made by an earlier slot. This interface only joins it, and kLanIfName +
  // g goes on naming the first slot's interface.
  if (made_here[g]) {
    set_port_interface(ctx, "eth0", v, 0, nullptr);
    std::snprintf(ifname, sizeof ifname, "%s.%d", "eth0", v);
    if (slot.double_tag) {
      set_port_interface(ctx, "eth0", v, u, nullptr);
      std::snprintf(ifname, sizeof ifname, "%s.%d.%d", "eth0", v, u);
    }
    VLAN_RUN(kSrcAction, "brctl addif %s%d %s", "br", g, ifname);
    if (!ctx.custom_bridge_seen)
      VLAN_RUN(kSrcAction, "ebtables -A vlan_forward -i %s -o ! %s%d -j DROP", ifname, "br", g);
    return;
  }
  std::uint8_t mac[6];
  group_mac(ctx, g, mac);
  write_csman(ctx.store, kGroupMac + g, mac, 6, CSM_KIND_RAW);
  set_port_interface(ctx, "eth0", v, 0, mac);
  std::snprintf(ifname, sizeof ifname, "%s.%d", "eth0", v);
  if (slot.double_tag) {
    // The double-tagged interface sits on top of eth0.v, so that one has to be made first. With v
    // 12 and u 10 the name becomes eth0.12.10.
    set_port_interface(ctx, "eth0", v, u, mac);
    std::snprintf(ifname, sizeof ifname, "%s.%d.%d", "eth0", v, u);
  }
  put_text(ctx, kLanIfName + g, ifname);
  set_br(ctx, g, 0);
  made_here[g] = true;
}

// i is the index of the port record, not a count of WANs, and selects the store keys. vid_used
// must already be set. Record 0 is published as the main WAN; every later WAN overwrites
// kLastWanIfName, which so ends up naming the last one.
void vlan_set_multiwan_if(vlan_ctx& ctx, int i) {
  const port_rec& r = ctx.ports[i];
  std::uint8_t mac[6] = {};
  if (!get_mac(ctx, kWanMac + i, mac) && read_csman(ctx.store, kWanMac, mac, 6, CSM_KIND_RAW) < 0)
    std::memcpy(mac, ctx.default_mac, 6);
  char ifname[kIfNameLen * 2];
  set_port_interface(ctx, "eth0", r.vid_used, 0, mac);
  if (r.vid != 0 && r.double_tag == 1) {
    set_port_interface(ctx, "eth0", r.vid_used, r.vid, mac);
    std::snprintf(ifname, sizeof ifname, "%s.%d.%d", "eth0", r.vid_used, r.vid);
  } else {
    std::snprintf(ifname, sizeof ifname, "%s.%d", "eth0", r.vid_used);
  }
  put_text(ctx, kWanIfNameA + i, ifname);
  put_text(ctx, kWanIfNameB + i, ifname);
  unsigned type = 0;
  if (i == 0) {
    put_text(ctx, kMainWanIfName, ifname);
    type = get_uint(ctx, kMainWanType);
  } else {
    put_text(ctx, kWanIfName + i, ifname);
    put_text(ctx, kLastWanIfName, ifname);
    type = get_uint(ctx, kWanType + i);
  }
  if (type != kWanTypeBridge) return;
  // A bridge-type WAN joins group 0's bridge; the router's own LAN address never leaves through it.
  char lan_addr[16];
  support::format_ipv4(get_ipv4(ctx, kLanAddr), lan_addr);
  VLAN_RUN(kSrcAction, "brctl addif %s%d %s", "br", 0, ifname);
  // Inserted at the head, before the DROP rules vlan_set_lan appended: the first match decides,
  // and those rules would otherwise catch LAN frames on their way to this interface.
  VLAN_RUN(kSrcAction, "ebtables -I vlan_forward -i %s -j ACCEPT", ifname);
  VLAN_RUN(kSrcAction, "ebtables -I vlan_forward -o %s -j ACCEPT", ifname);
  VLAN_RUN(kSrcAction, "ebtables -I vlan_output -o %s -p ipv4 --ip-src %s -j DROP", ifname, lan_addr);
}

void publish_group_bridge(vlan_ctx& ctx, unsigned key, int k) {
  const int n = ctx.group_bridge[k];
  if (n < 0 || n >= kMaxBridges) {
    vlan_warn("bridge number %d of LAN group %d is outside 0..%d: not published", n, k, kMaxBridges - 1);
    return;
  }
  put_text(ctx, key, ctx.br_name[n]);
}

}  // namespace

void vlan_set_mutiwan(vlan_ctx& ctx, int q, int v) {
  std::printf("Vlan set multiwan (%d)\n", 1286);
  switch_add_port_vlan(ctx, q, v);
  VLAN_RUN(kSrcAction, "vconfig add %s %d", "eth0", v);
}

void vlan_config_multi_wan_lan(vlan_ctx& ctx) {
  lan_slot slots[kMaxLanSlots] = {};
  int nslots = 0;
  for (int i = 0; i < ctx.port_count; ++i) {
    port_rec& r = ctx.ports[i];
    if (r.role == kRoleWan) {
      const int v = alloc_vid(ctx, clash_free(ctx, r.vid));
      vlan_set_mutiwan(ctx, kPortTable[r.port], v);
      r.vid_used = v;
    } else if (r.role == kRoleLan && r.bridge_mode != 1) {
      // A port bridged straight onto a WAN gets its VLAN and interface with its WAN bridge: in a group
      // bridge its interface could join no other.
      put_lan_slot(slots, &nslots, r);
    }
  }

  // A slot of group 0 overwrites this with its interface name; without one the "0" stays.
  put_text(ctx, kLanIfName, "0");
  bool made_here[kMaxBridges] = {};
  // 802.1Q reserves VLAN IDs 0 and 4095, so slots with them are passed over.
  for (int s = 0; s < nslots; ++s)
    if (slots[s].vid != 0 && slots[s].vid != 4095) vlan_set_lan(ctx, slots[s], made_here);

  if (get_uint(ctx, kTagbase) == 0 && ctx.lan_vids[0] != 0) {
    publish_group_bridge(ctx, kGroupBridge0, 0);
    if (ctx.lan_vids[1] != 0) publish_group_bridge(ctx, kGroupBridge1, 1);
  }

  for (int i = 0; i < ctx.port_count; ++i) {
    // Clearing comes before publishing within the same step, so a WAN record still ends with its
    // own name here.
    if (ctx.local_wan_enable == 0) put_text(ctx, kWanIfNameA + i, "");
    if (ctx.ports[i].role == kRoleWan) vlan_set_multiwan_if(ctx, i);
  }

  // Has to follow the loop above, which stores the names under kWanIfName. Entries 0 to 2 go to
  // br1 to br3.
  for (unsigned j = 0; j < 3; ++j) {
    const unsigned w = get_uint(ctx, kBridgedWan + j);
    if (get_uint(ctx, kWanType + w) != kWanTypeBridge) continue;
    char name[kIfNameLen];
    get_text(ctx, kWanIfName + w, name, sizeof name);
    if (name[0] == '\0') continue;
    if (!support::is_ifname(name)) {
      vlan_warn("interface name of WAN %u is not an interface name: not bridged", w);
      continue;
    }
    VLAN_RUN(kSrcAction, "brctl addif %s%d %s", "br", j + 1, name);
  }
}

}  // namespace vlan
