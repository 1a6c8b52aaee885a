// Switch port control: PHY power, port VLAN attributes, the VLAN table and the VLAN-ID slot registers of
// the MT7531, through the one switch access the run context holds.
#include <unistd.h>
#include <cstdio>

#include "store.h"
#include "vlan.h"

namespace vlan {
namespace {

constexpr std::uint32_t kVlanCtrl = 0x90;
constexpr std::uint32_t kVlanData = 0x94;
constexpr std::uint32_t kHwTrapMod = 0x7804;
constexpr std::uint32_t kPhyIac = 0x701C;
constexpr std::uint32_t kSwitchPhy = 0x1F;
constexpr std::uint32_t kBusy = 0x80000000u;
constexpr std::uint32_t kVlanWriteEntry = 0x80001000u;  // start, function 1 (write entry)
constexpr int kPhyUp = 0x3100;                          // 100 Mb/s, auto-negotiation, full duplex
constexpr int kPhyDown = 0x2900;                        // the same powered down, auto-negotiation off
constexpr int kPhyPollReads = 11;
constexpr int kVlanPollReads = 20;
constexpr int kInitVlans = 16;

std::uint32_t port_ctrl(int p) { return 0x2004 + 0x100 * static_cast<std::uint32_t>(p); }
std::uint32_t port_vlan_ctrl(int p) { return 0x2010 + 0x100 * static_cast<std::uint32_t>(p); }
std::uint32_t port_pvid(int p) { return 0x2014 + 0x100 * static_cast<std::uint32_t>(p); }

std::uint32_t read_or(vlan_ctx& ctx, std::uint32_t reg, std::uint32_t fallback, bool* ok = nullptr) {
  std::uint32_t v = 0;
  bool got = ctx.sw->reg_read(reg, &v);
  if (ok) *ok = got;
  return got ? v : fallback;
}

void set_power(vlan_ctx& ctx, int choice, int value) {
  if (choice == kChoiceAll) {
    phy_write(ctx, kPortTable[1] - 1, 0, value);
    phy_write(ctx, kPortTable[2] - 1, 0, value);
    return;
  }
  const int role = choice == kChoiceWan ? kRoleWan : choice == kChoiceLan ? kRoleLan : -1;
  if (role < 0) return;
  for (const port_rec& r : ctx.ports)
    if (r.role == role && r.port >= 1 && r.port <= 2) phy_write(ctx, kPortTable[r.port] - 1, 0, value);
}

void vlan_table_init(vlan_ctx& ctx) {
  for (std::uint32_t v = 1; v <= kInitVlans; ++v) {
    ctx.sw->reg_write(kVlanData, 0x40000001);
    ctx.sw->reg_write(kVlanCtrl, kVlanWriteEntry + v);
    for (int i = 0; i < kVlanPollReads; ++i) {
      ::usleep(1000);
      std::uint32_t c = 0;
      if (ctx.sw->reg_read(kVlanCtrl, &c) && !(c & kBusy)) break;
    }
  }
}

void init_port_attrs(vlan_ctx& ctx, const int* table, int n, std::uint32_t lan_attr) {
  vlan_table_init(ctx);
  // The switch port follows the record index; the table has one entry fewer than the records asked
  // for (its entry 0 is the CPU port), so a record without a table entry is passed over.
  for (int i = 0; i < n && i + 1 < static_cast<int>(std::size(kPortTable)); ++i) {
    const int role = ctx.ports[i].role;
    if (role == kRoleWan)
      ctx.sw->reg_write(port_vlan_ctrl(table[i + 1]), 0x810000C0);
    else if (role == kRoleLan)
      ctx.sw->reg_write(port_vlan_ctrl(table[i + 1]), lan_attr);
  }
}

void set_pvid(vlan_ctx& ctx, int q, int v) {
  std::uint32_t r = read_or(ctx, port_pvid(q), 0xFFFF0000u);
  ctx.sw->reg_write(port_pvid(q), (r & 0xFFFF0000u) | (static_cast<std::uint32_t>(v) & 0xFFFF));
}

// Gives v its slot (a new one unless it has one) and writes v into the slot's half of its register.
// Returns whether v took a new slot, for the caller to count once it is done.
bool slot_update(vlan_ctx& ctx, int v) {
  if (v < 0 || v >= kVidCount) {
    vlan_warn("VLAN ID %d is outside 0..4095: no switch slot for it", v);
    return false;
  }
  const bool fresh = ctx.vid_slot[v] == 0;
  const int s = fresh ? ctx.next_slot : ctx.vid_slot[v] - 1;
  const std::uint32_t reg = 0x100 + 4 * static_cast<std::uint32_t>(s / 2);
  std::uint32_t r = read_or(ctx, reg, 0xFFFFFFFFu);
  const std::uint32_t vid = static_cast<std::uint32_t>(v) & 0xFFF;
  r = (s % 2 == 0) ? ((r & 0x00FFF000u) | vid) : ((r & 0x00000FFFu) | (vid << 12));
  ctx.sw->reg_write(reg, r);
  if (fresh) ctx.vid_slot[v] = static_cast<std::uint16_t>(s + 1);
  return fresh;
}

std::uint32_t member_bits(int port) {
  return ((std::uint32_t{1} << port) + 0x40) << 16;  // the port and the CPU port 6
}

}  // namespace

void phy_write(vlan_ctx& ctx, int q, int reg, int value) {
  const std::uint32_t a = static_cast<std::uint32_t>(q + 1);
  std::uint32_t trap = 0;
  if (ctx.sw->mii_read(kSwitchPhy, kHwTrapMod, &trap) && !(trap & 0x20))
    ctx.sw->mii_write(kSwitchPhy, kHwTrapMod, trap | 0x20);
  ctx.sw->mii_write(
      kSwitchPhy, kPhyIac,
      (static_cast<std::uint32_t>(reg) << 25) | (a << 20) | static_cast<std::uint32_t>(value) | 0x80050000u);
  for (int i = 0; i < kPhyPollReads; ++i) {
    std::uint32_t v = 0;
    if (ctx.sw->mii_read(kSwitchPhy, kPhyIac, &v) && !(v & kBusy)) break;
  }
}

void ports_enable(vlan_ctx& ctx, int choice) { set_power(ctx, choice, kPhyUp); }
void ports_disable(vlan_ctx& ctx, int choice) { set_power(ctx, choice, kPhyDown); }

void port_mode_apply(vlan_ctx& ctx) {
  if (get_int(ctx, 0x300) == 0) {
    std::printf("Port setup disable\n");
    phy_write(ctx, kPortTable[0] - 1, 0, kPhyUp);
    return;
  }
  for (int k = 0; k < 2; ++k) {
    const int flag = get_int(ctx, 0x230 + k);
    const int power = get_int(ctx, 0x270 + k);
    const int q = kPortTable[k + 1] - 1;
    if (flag == 0 || power == 1)
      phy_write(ctx, q, 0, kPhyUp);
    else if (power == 0)
      phy_write(ctx, q, 0, kPhyDown);
    // any other power setting leaves the port as it is
  }
}

void switch_init_port_vlan(vlan_ctx& ctx, const int* table, int n) {
  init_port_attrs(ctx, table, n, 0x810000C0);
}
void switch_init_tag_vlan(vlan_ctx& ctx, const int* table, int n) {
  init_port_attrs(ctx, table, n, 0x81000000);
}

void switch_init_cpu_port(vlan_ctx& ctx) {
  ctx.sw->reg_write(port_vlan_ctrl(kPortTable[0]), 0x81000000);
  ctx.sw->reg_write(port_ctrl(kPortTable[0]), 0x20FF0003);
  ctx.sw->reg_write(port_ctrl(kPortTable[1]), 0x00FF0003);
  ctx.sw->reg_write(port_ctrl(kPortTable[2]), 0x00FF0003);
}

void switch_add_port_vlan(vlan_ctx& ctx, int q, int v) {
  set_pvid(ctx, q, v);
  const bool fresh = slot_update(ctx, v);
  const std::uint32_t cmd = kVlanWriteEntry + static_cast<std::uint32_t>(v);
  ctx.sw->reg_write(kVlanCtrl, cmd);
  bool ok = false;
  std::uint32_t d = read_or(ctx, kVlanData, 0, &ok);
  d = ok ? (d & ~0x00FF0000u) : 0xFF00FFFFu;
  ctx.sw->reg_write(kVlanData, d | 0x40000001u | member_bits(q));
  ctx.sw->reg_write(kVlanCtrl, cmd);
  if (fresh) ++ctx.next_slot;
}

void switch_set_lan_vlan(vlan_ctx& ctx, const lan_slot& list, int v) {
  for (const auto& pair : list.pairs) {
    if (pair[1] == 0) break;
    set_pvid(ctx, pair[1], v);
  }
  const bool fresh = slot_update(ctx, v);
  const std::uint32_t cmd = kVlanWriteEntry + static_cast<std::uint32_t>(v);
  ctx.sw->reg_write(kVlanCtrl, cmd);
  bool ok = false;
  std::uint32_t base = read_or(ctx, kVlanData, 0, &ok);
  base = ok ? ((base & ~0x00FF0000u) | 0x40000001u) : 0xFF00FFFFu;
  std::printf("Do MT7531_set_vlan_lan_member \n");
  std::uint32_t data = 0;
  for (const auto& pair : list.pairs) {
    if (pair[1] == 0) break;
    data |= base | member_bits(pair[1]);
  }
  ctx.sw->reg_write(kVlanData, data);
  ctx.sw->reg_write(kVlanCtrl, cmd);
  if (fresh) ++ctx.next_slot;
}

void switch_write_vlan_entry(vlan_ctx& ctx, int v, std::uint32_t data) {
  ctx.sw->reg_write(kVlanData, data);
  ctx.sw->reg_write(kVlanCtrl, kVlanWriteEntry | static_cast<std::uint32_t>(v));
}

}  // namespace vlan
