// `routerbox fleet [--modem NAME[:STATE]|PROFILE:SCENARIO]... [--count N] [--www-base PORT]
// [--scrape-config FILE] [--prometheus PORT [--regions R] [--alertmanager] [--rules FILE]] [--interval S]
// [--seconds N]`, and `routerbox fleet --status PORT`.
#pragma once

namespace routerbox::fleet {
// argv[0] is "fleet". The exit status.
int run(int argc, char **argv);
}  // namespace routerbox::fleet
