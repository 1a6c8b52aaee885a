// The router's links in a box (see routerbox/routerlinks.h), built by the box's init.
#pragma once

#include <string>

namespace routerbox::detail {

// In the box's init, after its loopback is up: creates the wire network namespace (bound at
// kWireNetns), every router link as a veth pair across it, both ends up and running, and the bonding
// fixture of bond0. Empty string on success, else what went wrong.
std::string build_router_links();

}  // namespace routerbox::detail
