// Where the router's programs may change the machine they run on.
//
// vlan, wanguard, usagemond, acsdoc, nasprobe and wwanhostd change interfaces, packet filters, devices
// and files under /tmp, /var and /usr/www of whatever machine they run on. They may do so only
//   - on a router: its root file system carries the marker file kRouterMarker, which the router's
//     install (component "router") lays down and nothing else does; or
//   - in a router box (routerbox run/shell): ROUTERBOX=1 in the environment and /sys a tmpfs, the box's
//     own (a ROUTERBOX=1 left in a workstation shell is not a box: its /sys is the real one).
// Anywhere else (a workstation, a staged root file system used from outside a box) they refuse with
// kExitNotRouter before they open the store, run a command or touch a file. --help and --version are
// answered anywhere.
#pragma once

namespace support {

// The status of a refusal, the same for every program.
inline constexpr int kExitNotRouter = 3;

// The router marker's absolute path (/usr/lib/cellrouter/router unless the build moves it).
extern const char* const kRouterMarker;

// ROUTERBOX=1 and /sys on tmpfs.
bool inside_router_box();
// `marker` is a regular file (symbolic links followed).
bool router_marker_present(const char* marker);
// This machine is a router or this process runs in a router box.
bool may_change_this_machine();

// The one line of a refusal, without its line end: says that `program` would `changes` ("install
// packet-filter rules") on this machine and how to run it in a box. `also` (may be null) is added as
// another way ("or, on a router without the marker, with --on-router").
const char* refusal_text(const char* program, const char* changes, const char* also = nullptr);

// True when the program may go on. Otherwise writes refusal_text() and a line end to standard error
// and returns false; the caller then exits with kExitNotRouter.
bool allowed_to_change_this_machine(const char* program, const char* changes, const char* also = nullptr);

}  // namespace support
