// Checks for values that come from outside a program (the configuration store, a modem's answer, sysfs,
// a file another program writes, the command FIFO) before they are formatted into a shell command line
// or a path. A value that fails is not used: the caller skips the command and logs why. Every check is
// strict on purpose: a value that passes can only be what its kind says, so it cannot change what the
// command does, and it prints the same way in every tool (plain decimal, no padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace support {

// Longest interface name the kernel takes (IFNAMSIZ - 1).
inline constexpr std::size_t kMaxIfName = 15;
// Longest device-node or driver name the checks accept.
inline constexpr std::size_t kMaxName = 64;
// Longest path the checks accept.
inline constexpr std::size_t kMaxPath = 255;

// Network interface name: 1..15 characters of [A-Za-z0-9._:-], not starting with '-' (a leading dash
// would turn the name into an option of the command it is passed to), not "." or "..". Covers VLAN
// sub-interfaces (eth0.100), aliases (br0:1) and the router's names (usbnet0, ra0, apcli0, bond0).
bool is_ifname(std::string_view s);
// Bridge name: the rules of an interface name (a bridge is an interface).
bool is_bridge_name(std::string_view s);
// Device node, driver or module name: 1..kMaxName characters of [A-Za-z0-9._:-], not starting with '-'.
bool is_plain_name(std::string_view s);

// IPv4 address in dotted decimal: four numbers 0..255, each written without leading zeros (a
// zero-padded byte such as "08" is octal to inet_aton and rejected by iptables). On success *addr, when
// given, holds the address in host byte order.
bool parse_ipv4(std::string_view s, std::uint32_t* addr = nullptr);
inline bool is_ipv4(std::string_view s) { return parse_ipv4(s); }
// Netmask: an IPv4 address whose one bits are contiguous from the top (0.0.0.0 and 255.255.255.255
// included). On success *prefix, when given, holds the prefix length.
bool parse_netmask(std::string_view s, int* prefix = nullptr);
inline bool is_netmask(std::string_view s) { return parse_netmask(s); }
// Address range "A-B" (no blanks) with A <= B, as iptables' iprange match takes it.
bool parse_ipv4_range(std::string_view s, std::uint32_t* first = nullptr, std::uint32_t* last = nullptr);
inline bool is_ipv4_range(std::string_view s) { return parse_ipv4_range(s); }
// An address in host byte order as dotted decimal text (no padding); buf holds at least 16 bytes.
void format_ipv4(std::uint32_t addr, char* buf);

// Port number 1..65535.
inline bool is_port(long long v) { return v >= 1 && v <= 65535; }
// Port given as text: plain decimal 1..65535.
bool parse_port(std::string_view s, int* port = nullptr);
// Port range "A:B" or a single port, as iptables' --dport takes it, A <= B.
bool is_port_range(std::string_view s);

// Plain decimal number: 1..max_digits digits, no sign, no blanks, no leading zero unless it is "0",
// and at most max. On success *value, when given, holds it.
bool parse_decimal(std::string_view s, unsigned long long max, unsigned long long* value = nullptr);
inline bool is_decimal(std::string_view s, unsigned long long max = 0xFFFFFFFFull) {
  return parse_decimal(s, max);
}

// Plain absolute path: '/' then components of [A-Za-z0-9._:+-], at most kMaxPath characters, no empty,
// "." or ".." component (so it cannot climb out of the directory it names), no trailing '/'.
bool is_plain_path(std::string_view s);
// A plain path that lies under dir (itself a plain path), e.g. is_path_under("/dev/ttyUSB1", "/dev").
bool is_path_under(std::string_view s, std::string_view dir);

}  // namespace support
