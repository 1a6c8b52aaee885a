/*
 * Looks modems up in a fixed table and derives from an entry what a box needs: a scenario file
 * path and the store's variant setting. variant_seed() gives that setting as store text, while
 * seed_variant() writes it through commands in a live box. The tables are function-local statics,
 * so pointers from find() outlive the call.
 */
#include "modems.h"

#include <strings.h>

#include "routerbox/box.h"

namespace routerbox::modems {

const std::vector<Named> &all() {
  static const std::vector<Named> table = {
      {"EC25-E", "2C7C:0125", "E"}, {"EC25-AU", "2C7C:0125", "AU"}, {"EC25-J", "2C7C:0125", "J"},
      {"EC25-G", "2C7C:0125", "G"}, {"SIM8200", "2C7C:0125", ""},   {"EP06-E", "2C7C:0306", "E"},
      {"MC7455", "1199:9071", ""},  {"MC7430", "1199:9071", ""},    {"EM7565", "1199:9091", ""},
  };
  return table;
}

// strcasecmp needs a terminating NUL, which a string_view does not promise, hence the copy.
const Named *find(std::string_view name) {
  const std::string n(name);
  for (const Named &m : all())
    if (strcasecmp(n.c_str(), m.name) == 0) return &m;
  return nullptr;
}

const std::vector<std::string> &states() {
  static const std::vector<std::string> s = {"lte", "wcdma", "noreg", "nosim", "pin", "puk"};
  return s;
}

std::string variant_seed(const Named &modem) {
  if (modem.variant[0] == '\0') return {};
  return std::string(kVariantKey) + " str \"" + modem.variant + "\"\n";
}

bool seed_variant(const Box &box, const Named &modem, std::string *why) {
  if (modem.variant[0] == '\0') return true;
  // Status 0: a variant is there already; 1: not set (or not a text); 3: no store yet. Only a set
  // variant is left as it is.
  if (box.run({"kvstore", "get", kVariantKey, "str"}).status == 0) return true;
  const RunResult set = box.run({"kvstore", "set", kVariantKey, "str", modem.variant});
  if (set.status == 0) return true;
  if (why != nullptr) *why = "cannot seed the variant " + std::string(modem.variant) + ": " + set.err;
  return false;
}

std::string scenario_dir() { return data_dir() + "/scenarios"; }

// The state must match in case: "lte" gives NAME_lte.scn, "LTE" an empty string. Whether the file
// exists is not checked.
std::string scenario(const Named &modem, std::string_view state) {
  for (const std::string &s : states())
    if (s == state) return scenario_dir() + "/" + modem.name + "_" + s + ".scn";
  return {};
}

}  // namespace routerbox::modems
