// The WAN access guard: the rule families that keep the router's own services and the LAN side
// unreachable from the WAN side, each rule installed with the undo line that removes it.
#pragma once

namespace wanguard {

// The whole run against the open store handle h, in the router's order: the mangle chain, the FTP
// chain, then (unless /tmp/nat/blkwan.clr exists from a whole earlier run) the service families, then
// (unless /tmp/nat/blkwanv6.clr exists) the LAN and VLAN isolation. Returns 0, or 1 when /tmp/nat cannot
// be made (nothing is installed then: no rule without its undo line) or a family did not go in whole
// (an undo line that could not be written, a rule the packet filter refused; each said on standard
// error).
int apply_wan_guard(int h);

}  // namespace wanguard
