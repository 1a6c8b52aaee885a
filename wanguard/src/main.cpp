// wanguard: installs the packet-filter rules that keep the router's management services and the LAN
// subnets unreachable from the WAN side, and writes next to each rule the command that removes it
// (undo files in /tmp/nat). Run by the firewall set-up scripts; takes no arguments.
#include <cstdio>
#include <cstring>

#include "guard.h"
#include "kvstore.h"
#include "signals.h"
#include "support/router_guard.h"

namespace {

void usage(FILE* to) {
  std::fputs(
      "wanguard: the router's WAN access guard (packet-filter rules that shut the WAN side out)\n"
      "Usage: wanguard\n"
      "Installs the WAN access rules from the configuration store: the mangle chain block_wan_pkts\n"
      "(WAN traffic to the LAN and VLAN subnets), the FTP chain block_ftp_from_wan, the telnet, SSH,\n"
      "HTTP, HTTPS and service-port chains, and the LAN/VLAN FORWARD isolation. Every rule's delete\n"
      "command is appended to an undo file in /tmp/nat:\n"
      "  blkwan_pkts.clr  mangle chain teardown (run and removed by the next wanguard)\n"
      "  blkwan_ftp.clr   FTP chain teardown (run and removed by the next wanguard)\n"
      "  blkwan.wanN.clr  WAN N's mangle and FTP drops\n"
      "  blkwan.clr       INPUT, FORWARD and service-chain rules; while it exists those are not\n"
      "                   installed again (run and remove it first), unless blkwan.clr.part beside\n"
      "                   it says a run was stopped while writing it (the next run then removes what\n"
      "                   it lists and installs them all again)\n"
      "A family's undo lines are written before its rules, so a stopped run leaves undo files that\n"
      "cover what it installed; a line for a rule it did not reach removes nothing.\n"
      "  blkwanv6.clr     while it exists, the LAN/VLAN isolation is left out\n"
      "It runs on a router (it has " CELLROUTER_ROUTER_MARKER ") or in a router box (routerbox run\n"
      "-- wanguard); anywhere else it refuses before it opens the store or runs a command.\n"
      "Exit status: 0 after a run, 255 when the store cannot be opened or on SIGQUIT/SIGSEGV,\n"
      "1 when /tmp/nat cannot be created or a family of rules did not go in whole (its undo lines\n"
      "could not be written, or the packet filter refused a rule: each said on standard error; only\n"
      "what went in keeps its undo line), 2 bad usage (it takes no arguments), 3 refused: neither on a\n"
      "router nor in a router box.\n"
      "wanguard --help shows this text, wanguard --version prints the version; neither installs rules.\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  // The firewall scripts pass no arguments. --help and --version are answered anywhere and do nothing
  // else; any other word is a mistake of whoever typed it, and nothing runs.
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("wanguard (cellrouter) " CELLROUTER_VERSION "\n", stdout);
    return 0;
  }
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "wanguard: unknown argument '%s' (it takes none); see wanguard --help\n", argv[1]);
    return 2;
  }
  if (!support::allowed_to_change_this_machine("wanguard", "install packet-filter rules and write /tmp/nat"))
    return support::kExitNotRouter;
  wanguard::install_signals();
  const int h = open_csman(nullptr, 0);
  if (h < 0) {
    std::fputs("Open csman fail, return\n", stderr);
    return 255;
  }
  wanguard::set_signal_store(h);
  const int rc = wanguard::apply_wan_guard(h);
  wanguard::take_pending_stop();
  wanguard::set_signal_store(-1);
  close_csman(h);
  return rc;
}
