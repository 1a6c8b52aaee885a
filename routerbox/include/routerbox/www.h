// The box's web pages, reachable from the workstation.
//
// Every box has in /usr/www the dashboard page (dashboard.html, dashboard.js: plots of the CPU, memory,
// traffic and signal documents usagemond publishes there) and cgi-bin/view, which the page calls to ask
// usagemond for live documents, as the router's own web interface does (a positive value in the
// monitor's view key). serve_www makes them reachable: busybox httpd serves /usr/www on port 80 of the
// box's own loopback, and a relay listening on the host's loopback (127.0.0.1 only) carries each
// connection into the box. httpd and the relay both run in the box's process tree, so both end with it.
#pragma once

#include <string>

#include "routerbox/box.h"

namespace routerbox {

inline constexpr const char* kDashboardPage = "dashboard.html";
inline constexpr int kBoxHttpPort = 80;  // httpd's port on the box's loopback

// Starts httpd in the box (if it does not run yet) and the relay from 127.0.0.1:`host_port` (0: a free
// port the kernel picks) into it; returns once a request through the relay is answered. Returns the host
// port, or -1 with the reason in `why`. At most one relay per box.
int serve_www(const Box& box, int host_port, std::string* why = nullptr);

namespace detail {
// Copies the page's files (the source tree's routerbox/www) into the box's /usr/www. Called by the Box
// constructor; false (with the reason) when a file cannot be copied.
bool install_www(const Box& box, std::string* why);
}  // namespace detail

}  // namespace routerbox
