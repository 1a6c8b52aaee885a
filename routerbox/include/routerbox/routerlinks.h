// The router's network interfaces in a box (BoxOptions::router_links) and the access-point agent
// stand-in (BoxOptions::ap_agent).
//
// Router links: every name of kRouterLinks is the box end of a veth pair. The other end has the same
// name and lies in a second network namespace, the "wire", bound at kWireNetns, so the box's
// /proc/net/dev, /sys/class/net and `ifconfig` list exactly the router's interfaces (and lo), each up
// and counting what crosses it:
//   - Box::send_frames(NAME, ...) (or `routerbox traffic NAME COUNT` in the box) sends out of the box
//     end: NAME's transmit counters grow;
//   - `ip netns exec wire routerbox traffic NAME COUNT` in the box sends from the wire end: NAME's
//     receive counters grow.
// The kernel has no bonding: bond0 is a plain link like the others, and its slaves usb0 and eth1 are two
// more. What the router's bonding driver publishes is a file the box provides:
// /sys/class/net/bond0/bonding/slaves holds kBond0Slaves (writable in the box, so a test can change or
// remove it); every other entry of /sys/class/net/bond0 is the kernel's own.
#pragma once

namespace routerbox {

inline constexpr const char* kRouterLinks[] = {
    "eth0", "br0",  "br1",  "br2",  "br3",  "br4",    "usbnet0", "ra0",  "ra1",
    "ra2",  "ra3",  "ra4",  "ra5",  "ra6",  "ra7",    "rai0",    "rai1", "rai2",
    "rai3", "rai4", "rai5", "rai6", "rai7", "apcli0", "bond0",   "usb0", "eth1",
};
inline constexpr const char* kWireNetns = "/run/netns/wire";
inline constexpr const char* kBond0SlavesPath = "/sys/class/net/bond0/bonding/slaves";
// "WAN index:interface" pairs as the router's bonding driver writes them: WAN-1 is usb0, WAN-3 is eth1.
inline constexpr const char* kBond0Slaves = "0:usb0 2:eth1\n";

// The access-point agent stand-in writes one record file per access point N, /tmp/aptraffic/APTraffic_N,
// replaced whole (temporary file + rename) once per interval. The record is one line:
//   APMgnt_Info_Traffic_@T1,T2,T3@_@ then 8 triplets "A,B,C@" of the 2.4 GHz VAPs 1..8, then "_@",
//   then 8 triplets "A,B,C@" of the 5 GHz VAPs 1..8
// where each triplet is transmitted bytes, received bytes and their sum (TxRx), and T1..T3 the same
// over all sixteen VAPs. The counters only grow; unused VAPs stay 0,0,0.
inline constexpr const char* kApTrafficDir = "/tmp/aptraffic";
inline constexpr int kMaxAccessPoints = 128;

}  // namespace routerbox
