// `routerbox apagent`: the access-point management agent's stand-in (record format in
// routerbox/routerlinks.h).
#pragma once

namespace routerbox::apagent {
// argv[0] is "apagent". The exit status.
int run(int argc, char** argv);
}  // namespace routerbox::apagent
