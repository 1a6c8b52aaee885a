// The modems the box knows by name (EC25-E, MC7455, ...): one table for `routerbox demo`, `run` and
// `shell` (--modem NAME[:STATE]) and `routerbox modems`. Each is a simulator profile (its USB
// identity) with a scenario file per SIM and network state in routerbox/scenarios (NAME_STATE.scn).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace routerbox {
class Box;
}

namespace routerbox::modems {

struct Named {
  const char *name;
  const char *profile;  // the simulator profile: the family's USB identity
  const char *variant;  // the module variant the router's configuration names ("" = none)
};

// Every named modem, in the order `routerbox modems` lists them.
const std::vector<Named> &all();

// The modem called `name` (either case), or nullptr.
const Named *find(std::string_view name);

// The states every named modem has a scenario for: lte (registered, the default), wcdma, noreg,
// nosim, pin, puk.
const std::vector<std::string> &states();
inline constexpr const char *kDefaultState = "lte";

// The store key of the module variant (the record's hardware version): the letters the host picks the
// family's band masks by ("E", "AU", "J", "G").
inline constexpr const char *kVariantKey = "0x801E2BC0";

// The store line (`kvstore load` form) a router with `modem` is seeded with for its variant: "" when the
// modem has no variant setting.
std::string variant_seed(const Named &modem);

// Gives the store of `box` the modem's variant, as a router with that modem is configured, unless the
// store holds a variant already (a seed the user gave wins) or the modem has none. `routerbox demo`,
// `run --modem NAME` and `shell --modem NAME` all seed it so, before the host starts. False (and the
// reason in `why`) when the store could not be written.
bool seed_variant(const Box &box, const Named &modem, std::string *why = nullptr);

// The directory of the scenario files.
std::string scenario_dir();

// The scenario file of `modem` in `state`; "" when the state is not one of states().
std::string scenario(const Named &modem, std::string_view state);

}  // namespace routerbox::modems
