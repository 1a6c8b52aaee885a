// Expected command lines and switch writes of the boxed vlan tests, built from the program's command
// formats: each helper gives the lines one step runs for the values it is handed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vlantest {

using Lines = std::vector<std::string>;

inline std::string S(const char* fn, const std::string& cmd) {
  return std::string("vlan/vlansetting:") + fn + ": " + cmd;
}
inline std::string A(const char* fn, const std::string& cmd) {
  return std::string("vlan/vlanaction:") + fn + ": " + cmd;
}
inline std::string M(const char* fn, const std::string& cmd) {
  return std::string("vlan/vlanmain:") + fn + ": " + cmd;
}

inline Lines& operator+=(Lines& a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Lines chains_cleared(const char* fn) {
  return {M(fn, "ebtables -D FORWARD -j vlan_forward"),
          M(fn, "ebtables -D OUTPUT -j vlan_output"),
          M(fn, "ebtables -F vlan_output"),
          M(fn, "ebtables -X vlan_output"),
          M(fn, "ebtables -F vlan_forward"),
          M(fn, "ebtables -X vlan_forward"),
          M(fn, "iptables -D FORWARD -j block_br"),
          M(fn, "iptables -F block_br"),
          M(fn, "iptables -X block_br"),
          M(fn, "iptables -D INPUT -j block_br_input"),
          M(fn, "iptables -F block_br_input"),
          M(fn, "iptables -X block_br_input")};
}

inline const Lines kAddRuleOnly = {
    S("add_rule", "ebtables -N vlan_forward"),
    S("add_rule", "ebtables -N vlan_output"),
    S("add_rule", "ebtables -A FORWARD  -j vlan_forward"),
    S("add_rule", "ebtables -A OUTPUT  -j vlan_output"),
    S("add_rule", "iptables -N block_br"),
    S("add_rule", "iptables -A FORWARD -j block_br"),
    S("add_rule", "iptables -N block_br_input"),
    S("add_rule", "iptables -A INPUT -j block_br_input"),
};
// add_rule starts from empty chains: whatever an earlier setup left is removed first.
inline const Lines kAddRuleChains = [] {
  Lines l = chains_cleared("clear_vlan_chains");
  l.insert(l.end(), kAddRuleOnly.begin(), kAddRuleOnly.end());
  return l;
}();

inline std::string P(const std::string& cmd) { return S("set_lan2wan_policy", cmd); }
inline std::string undo_l2w(const std::string& rule) {
  return P("echo \"" + rule + "\" >> /tmp/l2w_policy_clr");
}
// clear_lan2wan_policy: the script when there is one, then the two chains by their names (a run stopped
// before the script's last lines, or one that could not write it, leaves chains only the names find).
inline Lines policy_cleared(bool script) {
  Lines l;
  if (script)
    l += {A("clear_lan2wan_policy", ". /tmp/l2w_policy_clr"),
          A("clear_lan2wan_policy", "rm -f /tmp/l2w_policy_clr")};
  l += {A("clear_lan2wan_policy", "iptables -t mangle -D FORWARD -i br+ -j L2W_POLICY_B"),
        A("clear_lan2wan_policy", "iptables -t mangle -F L2W_POLICY_B"),
        A("clear_lan2wan_policy", "iptables -t mangle -X L2W_POLICY_B"),
        A("clear_lan2wan_policy", "iptables -t mangle -D PREROUTING -i br+ -j L2W_POLICY"),
        A("clear_lan2wan_policy", "iptables -t mangle -F L2W_POLICY"),
        A("clear_lan2wan_policy", "iptables -t mangle -X L2W_POLICY")};
  return l;
}

// The LAN-to-WAN policy: its chains and hooks, the given DROP rules (each after its undo line), the
// given MARK rules (likewise), the chains' flush and delete lines and the script made executable.
inline Lines policy(const Lines& drops = {}, const Lines& marks = {}, bool earlier = false) {
  Lines l = policy_cleared(earlier);
  l += {P("iptables -t mangle -N L2W_POLICY_B"),
        undo_l2w("iptables -t mangle -D FORWARD -i br+ -j L2W_POLICY_B"),
        P("iptables -t mangle -A FORWARD -i br+ -j L2W_POLICY_B")};
  for (const std::string& d : drops) {
    l.push_back(undo_l2w("iptables -t mangle -D L2W_POLICY_B " + d));
    l.push_back(P("iptables -t mangle -A L2W_POLICY_B " + d));
  }
  l += {P("iptables -t mangle -N L2W_POLICY"),
        undo_l2w("iptables -t mangle -D PREROUTING -i br+ -j L2W_POLICY"),
        P("iptables -t mangle -A PREROUTING -i br+ -j L2W_POLICY"),
        undo_l2w("iptables -t mangle -D L2W_POLICY -m mark --mark 0x8 -j RETURN"),
        P("iptables -t mangle -I L2W_POLICY -m mark --mark 0x8 -j RETURN")};
  for (const std::string& m : marks) {
    l.push_back(undo_l2w("iptables -t mangle -D L2W_POLICY " + m));
    l.push_back(P("iptables -t mangle -A L2W_POLICY " + m));
  }
  l += {undo_l2w("iptables -t mangle -F L2W_POLICY_B"), undo_l2w("iptables -t mangle -X L2W_POLICY_B"),
        undo_l2w("iptables -t mangle -F L2W_POLICY"), undo_l2w("iptables -t mangle -X L2W_POLICY"),
        P("chmod +x /tmp/l2w_policy_clr")};
  return l;
}

// set_port_interface for NAME made by `vconfig add PARENT VID`, with the MAC (12 hex digits) or none.
inline Lines port_if(const std::string& parent, int vid, const std::string& mac) {
  const std::string name = parent + "." + std::to_string(vid);
  Lines l = {S("set_port_interface", "vconfig add " + parent + " " + std::to_string(vid))};
  if (!mac.empty()) l.push_back(S("set_port_interface", "ifconfig " + name + " hw ether " + mac));
  l.push_back(S("set_port_interface", "ifconfig " + name + " up"));
  return l;
}

inline Lines group_bridge(int g, const std::string& ifname, const std::string& mac) {
  const std::string br = "br" + std::to_string(g);
  return {S("set_br", "brctl addbr " + br),
          S("set_br", "brctl stp " + br + " off"),
          S("set_br", "brctl sethello " + br + " 0"),
          S("set_br", "brctl setfd " + br + " 0"),
          S("set_br", "brctl setageing " + br + " 60"),
          S("set_br", "ifconfig " + ifname + " hw ether " + mac),
          S("set_br", "ifconfig " + ifname + " 0.0.0.0 up"),
          S("set_br", "brctl addif " + br + " " + ifname),
          S("set_br", "ebtables -A vlan_forward -i " + ifname + " -o ! " + br + " -j DROP"),
          S("set_br", "ifconfig " + br + " up")};
}

// clear_all with the bridges it finds named, the policy script when there is one (and the policy
// chains by name), the bridge script when there is one (a setup records every bridge it makes there),
// and the eth0 VLAN interfaces the kernel lists.
inline Lines clear_block(const Lines& bridges, bool policy_script, const Lines& vlan_ifs,
                         bool bridge_script = false) {
  Lines l;
  for (const std::string& b : bridges) {
    l.push_back(M("clear_all", "ifconfig " + b + " down"));
    l.push_back(M("clear_all", "brctl delbr " + b));
  }
  l += policy_cleared(policy_script);
  if (bridge_script)
    l += {A("clear_bridge_if_brx_rule", "sh /tmp/bridge_if_brx.clr"),
          A("clear_bridge_if_brx_rule", "rm -f /tmp/bridge_if_brx.clr")};
  for (const std::string& i : vlan_ifs) l.push_back(A("clear_ether_vlan_interface", "vconfig rem " + i));
  l += chains_cleared("clear_vlan_chains");
  return l;
}

inline std::string hex8(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}
inline std::string w(unsigned reg, unsigned v) {
  char b[40];
  std::snprintf(b, sizeof b, "w 0x%04x 0x%08x", reg, v);
  return b;
}
// PHY power write to PHY address a (the trap write comes first on a chip fresh from reset).
inline Lines phy(unsigned a, bool up, bool trap) {
  Lines l;
  if (trap) l.push_back("mw 0x1f 0x7804 0x00000020");
  l.push_back("mw 0x1f 0x701c " + hex8(0x80050000u | (a << 20) | (up ? 0x3100u : 0x2900u)));
  return l;
}
inline Lines vlan_table_init() {
  Lines l;
  for (unsigned v = 1; v <= 16; ++v) l += {w(0x94, 0x40000001), w(0x90, 0x80001000 + v)};
  return l;
}
inline const Lines kCpuPort = {w(0x2610, 0x81000000), w(0x2604, 0x20ff0003), w(0x2304, 0x00ff0003),
                               w(0x2404, 0x00ff0003)};

// The lines of the trace that the named functions ran, in order.
inline Lines of_functions(const Lines& t, const std::vector<std::string>& fns) {
  Lines out;
  for (const std::string& l : t)
    for (const std::string& f : fns)
      if (l.find(":" + f + ": ") != std::string::npos) out.push_back(l);
  return out;
}

}  // namespace vlantest
