// Network set-up of a box's own network namespace.
#pragma once

#include <string>

namespace routerbox::detail {

// True for a name the kernel accepts as an interface name (1..15 bytes, no '/', ':' or white space).
bool valid_ifname(const std::string& name);

// Creates the veth pair name <-> peer in the current network namespace. Empty string on success,
// else what went wrong.
std::string add_veth(const std::string& name, const std::string& peer);

// Sets IFF_UP on the interface. Empty string on success, else what went wrong.
std::string link_up(const std::string& name);

// Sends `count` broadcast Ethernet frames of `size` bytes (header included, 60..1514) out of the
// interface, in the current network namespace. Empty string on success, else what went wrong.
std::string send_frames(const std::string& ifname, unsigned count, unsigned size);

}  // namespace routerbox::detail
