// Network set-up of a box's own network namespace.
#pragma once

#include <string>

namespace routerbox::detail {

// True for a name the kernel accepts as an interface name (1..15 bytes, no '/', ':' or white space).
bool valid_ifname(const std::string& name);

// Creates the veth pair name <-> peer in the current network namespace. Empty string on success,
// else what went wrong.
std::string add_veth(const std::string& name, const std::string& peer);
// The same with the peer created in the network namespace of the descriptor `peer_netns_fd`.
std::string add_veth_ns(const std::string& name, const std::string& peer, int peer_netns_fd);

// True when the interface (in the current network namespace) is up and running: the kernel has
// finished bringing it up and a frame sent now is not dropped.
bool link_running(const std::string& name);

// Sets IFF_UP on the interface. Empty string on success, else what went wrong.
std::string link_up(const std::string& name);

// Sends `count` broadcast Ethernet frames of `size` bytes (header included, 60..1514) out of the
// interface, in the current network namespace. Empty string on success, else what went wrong.
std::string send_frames(const std::string& ifname, unsigned count, unsigned size);

}  // namespace routerbox::detail
