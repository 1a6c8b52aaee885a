#include "guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cellrouter/keys.h"
#include "rules.h"
#include "support/files.h"
#include "utils.h"

namespace wanguard {

namespace {

// Settings (configuration store keys) of the families below.
constexpr unsigned kDhcpSwitch = 0x351E0;
constexpr unsigned kDhcpSwitchesFirst = 0x36100;
constexpr unsigned kDhcpSwitchesLast = 0x3610B;
constexpr unsigned kDhcpServer = 0x351E1;
constexpr unsigned kFtpSwitch = 0x1F0216;
constexpr unsigned kModel = 0x80004210;
constexpr unsigned kFtpPort = 0x1F0211;
constexpr unsigned kServicePortsOff = 0x15000E;
constexpr unsigned kSlotKindBase = CSID_WAN_SLOT;
constexpr unsigned kHttpV6 = 0x900000;
constexpr unsigned kSharedOn1 = 0x723010;
constexpr unsigned kSharedOn2 = 0x723030;
constexpr unsigned kSharedPort = 0x723040;
constexpr unsigned kCustomTelnetOn = 0x150019;
constexpr unsigned kCustomTelnetSuppress = 0x15001A;
constexpr unsigned kCustomTelnetMode = 0x15001B;
constexpr unsigned kCustomTelnetSource = 0x15001C;
constexpr unsigned kTelnetPort = 0x150017;
constexpr unsigned kLanIsolation = 0x930100;
constexpr unsigned kVlanEnableBase = CSID_VLAN_ENABLE;
constexpr unsigned kVlanWebBase = 0x930110;
constexpr unsigned kVlanIsolationBase = 0x930101;

constexpr const char* kFtpModel = "PRD0MODEL001";
constexpr int kModelChars = 32;
constexpr int kSourceChars = 128;
constexpr int kWebSourceChars = 32;
constexpr int kWebSlotNameChars = 32;
constexpr int kSlots = 4;
constexpr int kSourceEntries = 32;
// The mangle drops cover VLANs 0 to 15, while block_vlan handles only VLANs 0 to 3.
constexpr int kMangleVlans = 16;
constexpr int kIsolatedVlans = 4;

// PREROUTING of the mangle table is passed before destination NAT, so the drops see the address
// the packet arrived with. Forwarded ports and replies to masqueraded connections still carry the
// WAN address there and do not match a LAN subnet.
const Chain kMangleChain{"iptables", "mangle", "block_wan_pkts", "PREROUTING"};
// An empty table name means the iptables default, which is the filter table that chk_block_ftp
// names in its rules.
const Chain kFtpChain{"iptables", "", "block_ftp_from_wan", "INPUT"};

bool unset_addr(const std::string& a) { return a.empty() || a == "0.0.0.0"; }

// A range uses the colon form of --dport: 49151 and 49155 give "49151:49155", while 53 and 0 give
// "53".
std::string port_text(int port, int port_end) {
  return port_end != 0 ? std::to_string(port) + ":" + std::to_string(port_end) : std::to_string(port);
}

Rule iptables(char verb, const std::string& chain, std::string match) {
  return {"iptables", "", verb, chain, std::move(match)};
}

// Service ports of the router that the WAN side never reaches (always appended "! -i br+").
struct ServicePort {
  const char* proto;
  int port;
  int port_end;  // 0: a single port
};
constexpr ServicePort kServicePorts[] = {
    {"udp", 53, 0},   {"tcp", 1234, 0}, {"tcp", 7000, 0},  {"tcp", 8080, 0},
    {"tcp", 8200, 0}, {"tcp", 9000, 0}, {"tcp", 10000, 0}, {"tcp", 49151, 49155},
};

// Telnet and SSH: one chain each, limited to the LAN side and to the sources listed per WAN slot.
struct RemoteService {
  const char* chain;  // also the family's name in the trace
  unsigned run_key;
  // The two services have opposite senses: the telnet row runs while its key holds 0, the SSH row
  // while its key holds 1.
  int run_value;  // the family runs while run_key holds this value
  unsigned port_key;
  int default_port;  // for a port key of 0
  unsigned remote_key;
  unsigned lan_block_key;
  unsigned slot_block_base;  // + slot
  // One value for all slots: 0 adds no source rules, 1 reads the entries as single addresses, 2 as
  // address ranges.
  unsigned list_type_key;
  unsigned entry_switch_base;  // + entry
  unsigned entry_source_base;  // + entry
};
constexpr RemoteService kRemoteServices[] = {
    {"block_telnet", 0x150015, 0, 0x150017, 23, 0x150016, 0x15001D, 0x153100, 0x153300, 0x153500, 0x153400},
    {"block_ssh", 0x10078, 1, 0x10079, 22, 0x1007A, 0x1007B, 0x153200, 0x153600, 0x153800, 0x153700},
};

// HTTP and HTTPS: restricted to one source, or a chain limited to the LAN side and the loopback.
struct WebService {
  const char* chain;       // also the family's name in the trace
  const char* restricted;  // name of its restricted-mode rules in the trace
  unsigned restricted_key;
  unsigned kind_key;
  unsigned source_key;
  unsigned port_key;
  unsigned fallback_port_key;  // restricted mode, port key 0
  // In restricted mode the value 1 drops the port for everything outside br+ and leaves the
  // allowed source unread.
  unsigned drop_all_key;
  int default_port;  // unrestricted mode, port out of range
  bool ipv6;         // also guarded for IPv6 while 0x900000 is 1
  bool shares_port;  // yields to the service that may share its port (0x723010/0x723030/0x723040)
};
constexpr WebService kWebServices[] = {
    {"block_http", "block_http_iptables", 0x20100, 0x201A0, 0x20130, 0x20140, 0x150003, 0x20120, 80, true,
     false},
    {"block_https", "block_https_iptables", 0x20150, 0x201B0, 0x20180, 0x20190, 0x151040, 0x20170, 443, false,
     true},
};

class Guard {
 public:
  explicit Guard(int h) : h_(h) {}

  // 0, or 1 when a family did not go in whole (each said so on standard error).
  int run() {
    lan_if_ = lan_ifname(h_);
    lan_subnet_ = lan_subnet(h_);
    check_wanguard_clr();
    run_.begin("block_wan_pkts");
    create_wanguard_chain();
    set_wanlist_wanguard_iptables();
    flash_wanguard_chain();
    run_.commit();
    chk_block_ftp();
    service_families();
    return run_.failures() == 0 && !failed_ ? 0 : 1;
  }

 private:
  int get(unsigned key) const { return read_int(h_, key); }

  // The families whose undo lines go to blkwan.clr. That file's existence tells the next run that they
  // are installed, so while they are being built a mark beside it says the file is not whole yet: a run
  // that finds both (the earlier one was stopped, or a family of it did not go in) takes away what the
  // file lists and builds them all again, instead of believing the file.
  void service_families() {
    if (file_exists(kBlkwanClr)) {
      if (!file_exists(kBlkwanPart)) return;
      run_.run(__func__, std::string("sh ") + kBlkwanClr);
      run_.run(__func__, std::string("rm -f ") + kBlkwanClr);
    }
    if (!support::replace_file(kBlkwanPart, "")) {
      std::fprintf(stderr, "wanguard: cannot write %s; the service and isolation rules are not installed\n",
                   kBlkwanPart);
      failed_ = true;
      return;
    }
    const int failures = run_.failures();
    block_protocol();
    for (const RemoteService& s : kRemoteServices) block_remote_service(s);
    for (const WebService& s : kWebServices) block_web_service(s);
    custom_telnet_access();
    if (!file_exists(kV6Clr)) {
      block_subnet();
      block_vlan();
    }
    if (run_.failures() == failures) ::unlink(kBlkwanPart);
  }

  // Must precede create_wanguard_chain, since the script takes down the previous chain. Removing
  // the file afterwards matters as well, because new undo lines are appended and would otherwise
  // follow the old ones.
  void check_wanguard_clr() {
    if (!file_exists(kPktsClr)) return;
    run_.run(__func__, std::string("sh ") + kPktsClr);
    run_.run(__func__, std::string("rm -f ") + kPktsClr);
  }

  void create_wanguard_chain() { run_.create_chain(__func__, kMangleChain); }

  void set_wanlist_wanguard_iptables() {
    for (int w : kWanList) {
      if (wan_enabled(h_, w) != w || wan_is_exempt(h_, w) == 1) continue;
      const std::string name = wan_ifname(h_, w);
      if (name.empty()) continue;
      wanguard_drop_iptables(w, name);
    }
    bool dhcp = get(kDhcpSwitch) != 0;
    for (unsigned k = kDhcpSwitchesFirst; !dhcp && k <= kDhcpSwitchesLast; ++k) dhcp = get(k) != 0;
    if (!dhcp) return;
    const std::string server = read_addr(h_, kDhcpServer);
    if (!check_ipv4(__func__, "DHCP server address", server)) return;
    // No undo line: the chain's teardown takes it away.
    run_.add_bare(__func__, Rule{"iptables", "mangle", 'I', kMangleChain.name,
                                 "-s " + server + "/32 -p udp -m udp --dport 67 -j ACCEPT"});
  }

  void wanguard_drop_iptables(int w, const std::string& name) {
    if (!check_ifname(__func__, ("WAN " + std::to_string(w) + " interface name").c_str(), name)) return;
    const std::string clr = wan_clr(w);
    const char* const function = __func__;
    auto drop = [&](const std::string& subnet) {
      const Rule r{"iptables", "mangle", 'A', kMangleChain.name, "-i " + name + " -d " + subnet + " -j DROP"};
      run_.add_once(function, r, clr.c_str());
    };
    if (check_subnet(__func__, "LAN subnet", lan_subnet_)) drop(lan_subnet_);
    const std::string dmask = default_mask(h_);
    for (int v = 0; v < kMangleVlans; ++v) {
      if (get(kVlanEnableBase + static_cast<unsigned>(v)) != 1) continue;
      const std::string addr = vlan_ip(h_, v);
      if (unset_addr(addr)) continue;
      const std::string subnet = subnet_text(dmask, addr, vlan_mask(h_, v));
      if (check_subnet(__func__, ("VLAN " + std::to_string(v) + " subnet").c_str(), subnet)) drop(subnet);
    }
  }

  void flash_wanguard_chain() { run_.teardown_lines(__func__, kMangleChain, kPktsClr); }

  void chk_block_ftp() {
    if (get(kFtpSwitch) != 1 && read_text(h_, kModel, kModelChars) != kFtpModel) return;
    if (file_exists(kFtpClr)) {
      run_.run(__func__, std::string("sh ") + kFtpClr);
      run_.run(__func__, std::string("rm -f ") + kFtpClr);
    }
    run_.begin(__func__);
    run_.create_chain(__func__, kFtpChain);
    const int port = get(kFtpPort);
    if (check_port(__func__, "FTP port", port)) {
      for (int w : kWanList) {
        if (wan_enabled(h_, w) != w) continue;
        const std::string name = wan_ifname(h_, w);
        const std::string addr = wan_ip(h_, w);
        if (name.empty() || unset_addr(addr)) continue;
        if (!check_ifname(__func__, ("WAN " + std::to_string(w) + " interface name").c_str(), name)) continue;
        const std::string tail =
            " -p tcp -s any/0 -d " + addr + " --dport " + std::to_string(port) + " -j DROP";
        const Rule on_wan{"iptables", "filter", 'A', kFtpChain.name, "-i " + name + tail};
        const Rule on_lan{"iptables", "filter", 'A', kFtpChain.name, "-i br+" + tail};
        const std::string clr = wan_clr(w);
        run_.add_once(__func__, on_wan, clr.c_str());
        run_.add_once(__func__, on_lan, clr.c_str());
      }
    }
    run_.teardown_lines(__func__, kFtpChain, kFtpClr);
    run_.commit();
  }

  // The shared builders of the service families; every rule's undo line goes to blkwan.clr.
  void block_create_chain(const char* chain) {
    run_.create_chain(__func__, {"iptables", "", chain, "INPUT"});
  }
  // Call this after the family's last rule: iptables deletes a chain only when it is empty and
  // unreferenced, so the chain's removal belongs behind the rules' delete lines.
  void block_flash_chain(const char* chain) {
    run_.teardown_lines(__func__, {"iptables", "", chain, "INPUT"}, kBlkwanClr);
  }

  // iface "br+" (LAN side), "!br+" (everything but the LAN side) or a checked interface name; "" adds
  // nothing.
  void block_iptables(int port, int port_end, const std::string& iface, const char* chain,
                      const char* proto) {
    if (iface.empty()) return;
    // The negation has to stand before the option, so "!br+" is rewritten as "! -i br+" and not
    // passed on as an interface name.
    const std::string match = iface == "!br+" ? "! -i br+" : "-i " + iface;
    run_.add(
        __func__,
        iptables('A', chain, match + " -p " + proto + " --dport " + port_text(port, port_end) + " -j DROP"),
        kBlkwanClr);
  }

  // type 1: source is one address; type 2: an address range; other types add nothing.
  void accept_iptables(int port, const std::string& source, int type, const std::string& iface,
                       const char* chain, const char* proto) {
    // The finished rule is inserted at the head of the chain, so it wins over DROP rules already
    // there, whatever order the caller uses. Several sources end up in reverse order, which
    // changes nothing as they all accept.
    std::string from;
    if (type == 1) {
      if (!check_ipv4(__func__, (std::string(chain) + " source").c_str(), source)) return;
      from = "-s " + source;
    } else if (type == 2) {
      if (!check_range(__func__, (std::string(chain) + " source range").c_str(), source)) return;
      from = "-m iprange --src-range " + source;
    } else {
      return;
    }
    run_.add(__func__,
             iptables('I', chain,
                      "-i " + iface + " " + from + " -p " + proto + " --dport " + std::to_string(port) +
                          " -j ACCEPT"),
             kBlkwanClr);
  }

  void block_protocol() {
    if (get(kServicePortsOff) != 0) return;
    run_.begin(__func__);
    block_create_chain(__func__);
    for (const ServicePort& p : kServicePorts) block_iptables(p.port, p.port_end, "!br+", __func__, p.proto);
    block_flash_chain(__func__);
    run_.commit();
  }

  void block_remote_service(const RemoteService& s) {
    if (get(s.run_key) != s.run_value) return;
    int port = get(s.port_key);
    if (port == 0) port = s.default_port;
    if (!check_port(s.chain, "port", port)) return;
    const int remote = get(s.remote_key);
    const int lan_block = get(s.lan_block_key);
    run_.begin(s.chain);
    block_create_chain(s.chain);
    if (lan_block == 1) block_iptables(port, 0, "br+", s.chain, "tcp");
    if (remote != 0) {
      for (int k = 0; k < kSlots; ++k) {
        const unsigned uk = static_cast<unsigned>(k);
        const int slot_block = get(s.slot_block_base + uk);
        std::string name;
        if (!slot_ifname(h_, get(kSlotKindBase + uk), name) || name.empty()) continue;
        if (!check_ifname(s.chain, ("WAN slot " + std::to_string(k) + " interface name").c_str(), name))
          continue;
        if (slot_block != 0) {
          block_iptables(port, 0, name, s.chain, "tcp");
          continue;
        }
        const int type = get(s.list_type_key);
        if (type == 0) continue;
        for (unsigned j = 0; j < kSourceEntries; ++j) {
          if (get(s.entry_switch_base + j) == 0) continue;
          accept_iptables(port, read_text(h_, s.entry_source_base + j, kSourceChars), type, name, s.chain,
                          "tcp");
        }
        block_iptables(port, 0, "!br+", s.chain, "tcp");
      }
    } else {
      block_iptables(port, 0, "!br+", s.chain, "tcp");
    }
    block_flash_chain(s.chain);
    run_.commit();
  }

  void block_web_service(const WebService& s) {
    const int restricted = get(s.restricted_key);
    const int v6 = s.ipv6 ? get(kHttpV6) : 0;
    if (restricted != 0) {
      // Restricted to the chosen WAN slot: without a usable interface there nothing is installed.
      std::string name;
      if (!slot_ifname(h_, get(s.kind_key), name, kWebSlotNameChars) || name.empty()) return;
      const std::string source = read_text(h_, s.source_key, kWebSourceChars);
      int port = get(s.port_key);
      if (port == 0) port = get(s.fallback_port_key);
      const int drop_all = get(s.drop_all_key);
      if (!check_port(s.chain, "port", port)) return;
      const std::string dport = " -p tcp --dport " + std::to_string(port);
      if (drop_all == 1) {
        run_.begin(s.chain);
        run_.add(s.chain, iptables('I', "INPUT", "! -i br+" + dport + " -j DROP"), kBlkwanClr);
        run_.commit();
        return;
      }
      // The port is dropped for every source and opened for the chosen one from the LAN side only;
      // both rules come back out with their own delete lines.
      if (source.size() <= 1) return;
      if (!check_ipv4(s.restricted, "allowed source", source)) return;
      const Rule drop = iptables('I', "INPUT", dport.substr(1) + " -j DROP");
      const Rule accept = iptables('I', "INPUT", "-s " + source + "/32 -i br+" + dport + " -j ACCEPT");
      run_.begin(s.restricted);
      const int dropped = run_.command(s.restricted, drop.add());
      const int accepted = run_.command(s.restricted, accept.add());
      run_.undo(s.restricted, accept.del(), kBlkwanClr, accepted);
      run_.undo(s.restricted, drop.del(), kBlkwanClr, dropped);
      run_.commit();
      return;
    }
    int port = get(s.port_key);
    if (port < 1 || port > 65535) port = s.default_port;
    if (s.shares_port && get(kSharedOn1) == 1 && get(kSharedOn2) == 1 && get(kSharedPort) == port) return;
    run_.begin(s.chain);
    block_create_chain(s.chain);
    block_iptables(port, 0, "!br+", s.chain, "tcp");
    accept_iptables(port, "127.0.0.1", 1, "lo", s.chain, "tcp");
    if (s.ipv6 && v6 == 1) block_v6_http_iptables(port);
    block_flash_chain(s.chain);
    run_.commit();
  }

  // The chain may share its name with the IPv4 one because ip6tables keeps its own tables. Its
  // teardown lines join the same undo script.
  void block_v6_http_iptables(int port) {
    const Chain c{"ip6tables", "", "block_http", "INPUT"};
    const std::string dport = " -p tcp --dport " + std::to_string(port);
    run_.create_chain(__func__, c);
    run_.add(__func__, {"ip6tables", "", 'A', c.name, "! -i br+" + dport + " -j DROP"}, kBlkwanClr);
    run_.add(__func__, {"ip6tables", "", 'I', c.name, "-i lo -s ::1/128" + dport + " -j ACCEPT"}, kBlkwanClr);
    run_.teardown_lines(__func__, c, kBlkwanClr);
  }

  void custom_telnet_access() {
    if (get(kCustomTelnetOn) != 1) return;
    const int port = get(kTelnetPort);
    if (port == 0 || get(kCustomTelnetSuppress) != 0) return;
    if (!check_port(__func__, "telnet port", port)) return;
    const std::string dport = "-p tcp --dport " + std::to_string(port);
    run_.begin(__func__);
    if (get(kCustomTelnetMode) == 1) {
      run_.add(__func__, iptables('A', "INPUT", "! -i br+ " + dport + " -j DROP"), kBlkwanClr);
      run_.commit();
      return;
    }
    const std::string source = read_text(h_, kCustomTelnetSource, kWebSourceChars);
    if (!check_ipv4(__func__, "allowed source", source)) return;
    run_.add(__func__, iptables('A', "INPUT", "-s " + source + "/32 -i br+ " + dport + " -j ACCEPT"),
             kBlkwanClr);
    run_.add(__func__, iptables('A', "INPUT", dport + " -j DROP"), kBlkwanClr);
    run_.commit();
  }

  // Traffic for a subnet is forwarded from its own interface and from the main WAN only.
  void isolate(const char* function, const std::string& iface, const std::string& subnet,
               const std::string& main_wan) {
    // The ACCEPT must come first: the DROP matches every interface except the main WAN, and so
    // would also match the subnet's own.
    run_.add(function, iptables('A', "FORWARD", "-i " + iface + " -d " + subnet + " -j ACCEPT"), kBlkwanClr);
    run_.add(function, iptables('A', "FORWARD", "! -i " + main_wan + " -d " + subnet + " -j DROP"),
             kBlkwanClr);
  }

  void block_subnet() {
    if (get(kLanIsolation) != 1) return;
    const std::string wan = wan_ifname(h_, kMainWan);
    if (wan.empty()) return;
    if (!check_ifname(__func__, "main WAN interface name", wan) ||
        !check_ifname(__func__, "LAN interface name", lan_if_) ||
        !check_subnet(__func__, "LAN subnet", lan_subnet_)) {
      return;
    }
    run_.begin(__func__);
    isolate(__func__, lan_if_, lan_subnet_, wan);
    run_.commit();
  }

  void block_vlan() {
    const std::string dmask = default_mask(h_);
    const std::string wan = wan_ifname(h_, kMainWan);
    run_.begin(__func__);
    for (int v = 0; v < kIsolatedVlans; ++v) {
      const unsigned uv = static_cast<unsigned>(v);
      const std::string name = vlan_ifname(h_, v);
      if (name.empty()) continue;
      const std::string subnet = subnet_text(dmask, vlan_ip(h_, v), vlan_mask(h_, v));
      if (get(kVlanEnableBase + uv) != 1) continue;
      const std::string what = "VLAN " + std::to_string(v);
      if (!check_ifname(__func__, (what + " interface name").c_str(), name)) continue;
      if (get(kVlanWebBase + uv) == 1) {
        run_.add(__func__, iptables('I', "INPUT", "-i " + name + " -p tcp --dport 80 -j ACCEPT"), kBlkwanClr);
      }
      if (get(kVlanIsolationBase + uv) == 1 && check_subnet(__func__, (what + " subnet").c_str(), subnet) &&
          check_ifname(__func__, "main WAN interface name", wan)) {
        isolate(__func__, name, subnet, wan);
      }
    }
    run_.commit();
  }

  int h_;
  Runner run_;
  bool failed_ = false;
  std::string lan_if_;
  std::string lan_subnet_;
};

}  // namespace

int apply_wan_guard(int h) {
  // The undo lines are appended by the shell; without their directory every one of them would fail
  // while its rule stays installed.
  struct stat st {};
  if (::mkdir(kNatDir, 0755) != 0 && !(errno == EEXIST && ::stat(kNatDir, &st) == 0 && S_ISDIR(st.st_mode))) {
    std::fprintf(stderr, "wanguard: cannot create the directory %s; no rule installed\n", kNatDir);
    return 1;
  }
  return Guard(h).run();
}

}  // namespace wanguard
