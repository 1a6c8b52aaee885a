// `routerbox fleet [--modem NAME|PROFILE:SCENARIO]... [--www-base PORT] [--scrape-config FILE]
// [--prometheus PORT] [--interval S] [--seconds N]`.
#pragma once

namespace routerbox::fleet {
// argv[0] is "fleet". The exit status.
int run(int argc, char **argv);
}  // namespace routerbox::fleet
