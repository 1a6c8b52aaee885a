// `routerbox demo [--modem NAME] [--seconds N]`.
#pragma once

namespace routerbox::demo {
// argv[0] is "demo". The exit status.
int run(int argc, char **argv);
}  // namespace routerbox::demo
