// vlan: applies the port, VLAN and WAN interface settings of the configuration store to the running
// system (switch registers, eth0 VLAN sub-interfaces, bridges, ebtables/iptables rules) and publishes the
// names it made back into the store.
//
// One run is one pass over one run context (vlan_ctx). Every shell command goes through _exec_cmd with
// the module's source name; every value from the store that reaches a command line is checked for its
// kind first, and a bad one skips that command with a log line.
#pragma once

#include <cstdint>
#include <memory>

#include "switch_access.h"

namespace vlan {

inline constexpr const char* kVersion = "v1.0.E";
inline constexpr int kMaxPorts = 16;    // port records
inline constexpr int kMaxBridges = 64;  // group bridge numbers 0..63
inline constexpr int kMaxGroups = 12;   // LAN groups
inline constexpr int kMaxVidList = 20;  // taken / allocated VLAN ID lists
inline constexpr int kVidCount = 4096;
inline constexpr int kIfNameLen = 16;

enum Role { kRoleNone = 0, kRoleWan = 1, kRoleLan = 2, kRoleVirtualWan = 3 };
enum Mode { kModeSetup = 0, kModeRestart = 1, kModeClear = 2, kModeResetWan = 3 };
enum Choice { kChoiceAll = 0, kChoiceWan = 1, kChoiceLan = 2 };

// The main WAN's uplink value: kept as stored, every other uplink as stored minus one.
inline constexpr int kUplinkMainWan = 99;

struct port_rec {
  int role;
  int bridge_mode;
  int group;  // LAN group number, or the group's bridge number when it takes an explicit one
  int double_tag;
  int vid_used;
  int vid;
  int lan_vid;
  int custom_br;
  int uplink;
  int port;  // logical Ethernet port 1 or 2
  char brx_name[kIfNameLen];
};

struct map_pair {
  int port;
  int taken;
};

// A VLAN ID list of at most kMaxVidList entries.
struct vid_list {
  int n;
  int vid[kMaxVidList];
  bool has(int v) const;
  bool add(int v);  // false when full
};

// One LAN VLAN on the switch: the ports that share (VLAN ID, group, double tag).
struct lan_slot {
  int vid;
  int group;
  int pairs[3][2];  // (logical port, switch port); unused pairs zero
  int count;
  int double_tag;
};

inline constexpr int kMaxAps = 30;
inline constexpr int kTagRows = 64;

struct ap_rec {
  std::uint32_t enabled;
  std::uint32_t mode;  // 1: bridged straight onto a WAN
  std::uint32_t group;
  std::uint32_t wan_vid;
  std::uint32_t lan_vid;
  std::uint32_t custom;
  std::uint32_t uplink;
  char brx_name[kIfNameLen];
  bool no_bridge;  // its group bridge could not be made: it joins none
};

struct tag_row {
  unsigned vid;
  unsigned deny;
  unsigned ports;
  unsigned aps;
  unsigned aps5;
  unsigned subnet;
  char addr[kIfNameLen];
  char mask[kIfNameLen];
  unsigned no_if;
  unsigned bridge_step;
};

struct vlan_ctx {
  int store = -1;
  std::unique_ptr<SwitchAccess> sw;  // the switch socket and request, or the simulated chip

  int ap_bridging = 0;
  int dual_band = 0;
  port_rec ports[kMaxPorts] = {};
  map_pair wan_map = {};
  map_pair lan_map[2] = {};
  char br_name[kMaxBridges][kIfNameLen] = {};
  int br_made[kMaxBridges] = {};
  int br_left_out[kMaxBridges] = {};  // 1: not made (its removal not recorded, or brctl refused)
  int group_bridge[kMaxGroups] = {};
  int lan_vids[kMaxPorts] = {};
  std::uint8_t default_mac[6] = {};  // never filled: an all-zero MAC means "keep the interface's own"
  std::uint8_t lan_mac[6] = {};

  int lan_default_vid = 0;
  int tagbase = 0;
  int wan_fix = 0;
  int local_wan_enable = 0;
  unsigned wan_bridge_naming = 0;  // 0x10084
  unsigned main_wan_uplink = 0;    // 0x10023
  int wan_num = 0, virtualwan_num = 0, lan_num = 0, port_count = 0;
  int first_wan = 0, first_lan = 0, first_virtual = 0;
  int custom_bridge_seen = 0;
  int member_mode = 0;
  int wan_index = 0;
  int mode = kModeSetup;
  int choice = kChoiceAll;
  std::uint32_t active_groups = 0;  // enabled-group bitmap, bit k for group k
  ap_rec aps[kMaxAps] = {};
  int ap_count = 0;
  int ap_custom_vid_seen = 0;
  tag_row tag_rows[kTagRows] = {};
  int tag_default_vid = 0;
  // Routing groups: per member (the LAN ports, then the APs) the VLAN IDs and APs it may reach.
  struct route_row {
    int vids[kMaxPorts];
    int nvids;
    std::uint32_t aps;
  } routes[17] = {};
  int wan_shift_flag = -1;  // read from the store once per run (-1: not yet)
  int extra_wan_flag = -1;

  // Lists of one run.
  vid_list taken = {};  // LAN VLAN IDs of the port records (loader)
  vid_list alloc = {};  // VLAN IDs handed out by alloc_vid
  // Switch VLAN-ID slots: slot + 1 per VLAN ID, 0 = none yet.
  int next_slot = 0;
  std::uint16_t vid_slot[kVidCount] = {};
};

extern int log_level;

// Logging: what the run does, on standard output when log_level reaches level; a skipped command or
// value always, on standard output and in the system log.
void vlan_debug(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void vlan_warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Resets ctx to the state of a fresh run (every table and setting cleared, the switch kept).
void vlan_ctx_reset(vlan_ctx& ctx);

// vlanmain
int vlan_main(int argc, char** argv);
// What the program does before vlan_main: answers --help and --version, names the command line's
// mistakes on standard error and refuses a machine that is neither a router nor a router box. Returns
// the exit status when the program is to end there, -1 when vlan_main is to run.
int vlan_front_door(int argc, char** argv);
void vlan_load_config(vlan_ctx& ctx);
void vlan_full_setup(vlan_ctx& ctx);
void clear_all(vlan_ctx& ctx, int choice);
void timed_port_restart(vlan_ctx& ctx, unsigned seconds);
void name_group_bridges(vlan_ctx& ctx);
std::uint32_t active_group_pattern(std::uint32_t bitmap);  // R(bitmap, 8) >> 4

// switch control
inline constexpr int kPortTable[3] = {6, 3, 4};  // CPU port, then logical ports 1 and 2
void phy_write(vlan_ctx& ctx, int q, int reg, int value);
void ports_enable(vlan_ctx& ctx, int choice);
void ports_disable(vlan_ctx& ctx, int choice);
void port_mode_apply(vlan_ctx& ctx);
void switch_init_port_vlan(vlan_ctx& ctx, const int* table, int n);
void switch_init_tag_vlan(vlan_ctx& ctx, const int* table, int n);
void switch_init_cpu_port(vlan_ctx& ctx);
void switch_add_port_vlan(vlan_ctx& ctx, int q, int v);
void switch_set_lan_vlan(vlan_ctx& ctx, const lan_slot& list, int v);
void switch_write_vlan_entry(vlan_ctx& ctx, int v, std::uint32_t data);

// vlansetting
void set_port_interface(vlan_ctx& ctx, const char* base, int v, int w, const std::uint8_t* mac);
int set_br(vlan_ctx& ctx, int g, int skip_port);
int alloc_vid(vlan_ctx& ctx, int v);
void add_rule(vlan_ctx& ctx);

// undo scripts and clean-up
void clear_lan2wan_policy();
void clear_routing_group_denyinternet_rule();
void clear_tagbase_denyinternet_rule();
void clear_bridge_if_brx_rule();
void clear_ether_vlan_interface(vlan_ctx& ctx, int choice);
// The four chains of the port groups: their hooks and rules removed, the chains deleted.
void clear_vlan_chains();

// LAN-to-WAN policy and deny-internet
int wan_shift_flag(vlan_ctx& ctx);
int extra_wan_flag(vlan_ctx& ctx);
void set_lan2wan_policy(vlan_ctx& ctx);
// DROP rules for marked (0x8) senders on every WAN interface, with their undo lines in undo; the
// commands carry the caller's source and function name.
void add_wan_drop_rules(vlan_ctx& ctx, const char* undo, const char* source, const char* function);

// access points and tag-based VLANs
void vlan_load_ap_config(vlan_ctx& ctx);
void vlan_start_ap(vlan_ctx& ctx);
void add_ap_br(vlan_ctx& ctx);
void add_wds_br(vlan_ctx& ctx, int group);
void vlan_init_tagbase(vlan_ctx& ctx);
void vlan_read_tagbase_config(vlan_ctx& ctx);
void vlan_start_tagbase(vlan_ctx& ctx);

// WAN bridges and routing groups
void create_lan_uplink_ifs(vlan_ctx& ctx);
void create_ap_uplink_ifs(vlan_ctx& ctx);
int bridge_lan_ports(vlan_ctx& ctx);
void set_ap_bridge(vlan_ctx& ctx, int n);
void set_vlan_route(vlan_ctx& ctx);

// vlanaction
void vlan_set_mutiwan(vlan_ctx& ctx, int q, int v);
void vlan_config_multi_wan_lan(vlan_ctx& ctx);

}  // namespace vlan
