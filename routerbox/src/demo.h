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
}  // namespace routerbox::demo
