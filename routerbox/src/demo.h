// `routerbox demo [--modem NAME] [--scenario STATE] [--seconds N]`.
#pragma once

#include "modems.h"

namespace routerbox::demo {
// argv[0] is "demo". The exit status.
int run(int argc, char **argv);
}  // namespace routerbox::demo
