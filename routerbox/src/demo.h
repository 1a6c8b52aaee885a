// `routerbox demo [--modem NAME] [--scenario STATE] [--seconds N]`.
#pragma once

#include <string>

#include "modems.h"
#include "routerbox/box.h"

namespace routerbox::demo {
// argv[0] is "demo". The exit status.
int run(int argc, char **argv);

// A modem the demo knows by name (EC25-E, MC7455 ...), registered on its network: its profile and
// scenario file, and the store seed a router with that modem starts from. False for an unknown name.
bool modem_by_name(const std::string &name, ModemSpec &modem, std::string &seed);
// The seed of a router whose modem has no variant setting.
std::string plain_seed();
// The names modem_by_name knows, separated by blanks.
std::string modem_names();
// The serving cell of the modem behind QMI node `qmi_node` (a plain path under /dev) as nasprobe reports
// it now: "PCI n TAC n EARFCN n CA ..." (nasprobe runs twice in the box).
std::string serving_cell_now(const Box &box, const std::string &qmi_node);

// Lets the signal of the box's first simulated modem drift between a demo's polls, so the lines show
// the polls are live: around the +CSQ of the modem's own network (as the host first published it, so a
// weak network stays weak and a strong one strong), a few steps up and down. Nothing while the host has
// published no signal (no network, no SIM).
class SignalDrift {
 public:
  // Poll `poll` (1, 2, ...) of the demo: from the third on, the simulator is told the next value.
  void step(const Box &box, int poll);

 private:
  int base_ = -1;  // the network's own +CSQ, once known
};
}  // namespace routerbox::demo
