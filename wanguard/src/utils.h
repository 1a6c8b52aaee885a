// The lookups the rule families use for WAN, LAN and VLAN facts: each turns an identifier into one or two
// configuration-store reads and returns text ready for an iptables command line, or a number. A key that
// cannot be read leaves the value empty or 0, which the callers take as "not set" (empty name, "0.0.0.0"
// address, disabled WAN). The texts are returned as read: the caller checks each for its kind before it
// formats it into a command.
#pragma once

#include <string>

namespace wanguard {

// The main (local) WAN; the numbered WANs are 0 to 15.
inline constexpr int kMainWan = 99;
inline constexpr int kWanCount = 16;
// The WAN list the rule families walk: the main WAN, then 0 to 15.
inline constexpr int kWanList[] = {kMainWan, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Interface names are read as text of up to this many characters: one more than the kernel takes, so a
// longer stored name is seen (and refused by the name check) rather than silently cut to a valid one.
inline constexpr int kIfNameRead = 16;

// Typed reads of one key; a key that cannot be read gives 0, "" (text) or "" (address).
int read_int(int h, unsigned key);
std::string read_text(int h, unsigned key, int max_chars);
// An address key as dotted decimal text; "" when the key cannot be read as an address.
std::string read_addr(int h, unsigned key);

std::string lan_ifname(int h);
// "ADDRESS/NETMASK", or "ADDRESS/255.255.255.0" when the netmask is "0.0.0.0" or not set.
std::string lan_subnet(int h);
// The LAN netmask, used for VLANs without a netmask of their own.
std::string default_mask(int h);

// w when the WAN is enabled, else -1.
int wan_enabled(int h, int w);
std::string wan_ifname(int h, int w);
std::string wan_ip(int h, int w);
int wan_type(int h, int w);
// 1 when every WAN is exempt (0x10238), otherwise the mode flag of the WAN's connection type.
int wan_mode_flag(int h, int type, int w);
// -1 when the WAN is not enabled, otherwise its mode flag (1 = exempt from the mangle drops).
int wan_is_exempt(int h, int w);

// WAN slot kinds of the telnet, SSH, HTTP and HTTPS settings: 99 names the main WAN's interface, 1 to
// 16 the interface of WAN kind - 1; any other kind names nothing (false).
bool slot_ifname(int h, int kind, std::string& name, int max_chars = kIfNameRead);

std::string vlan_ifname(int h, int v);
std::string vlan_ip(int h, int v);
std::string vlan_mask(int h, int v);

// "ADDRESS/MASK"; a mask of "0.0.0.0" (or none) takes the default mask, and when that is "0.0.0.0" (or
// none) too, 255.255.255.0 -- the LAN's own fallback -- so a VLAN without any netmask never becomes
// ADDRESS/0.0.0.0, which would match every destination.
std::string subnet_text(const std::string& dflt, const std::string& address, const std::string& mask);

// 1 when the path exists (of any kind), else 0.
int file_exists(const char* path);

}  // namespace wanguard
