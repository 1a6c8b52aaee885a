// One logging helper for the cellular library: syslog (user.debug unless told otherwise) and, when
// standard input is a terminal, the same text on standard output, as the router's engineers expect when
// they run a host by hand.
#pragma once

#include <syslog.h>

#define MK_PRINTF(f, a) __attribute__((format(printf, f, a)))

namespace modemkit {

void log_at(int priority, const char* fmt, ...) MK_PRINTF(2, 3);
// user.debug, the level of nearly every message of the library.
void log(const char* fmt, ...) MK_PRINTF(1, 2);
// Standard output only, for the few low-level functions that print rather than log.
void print(const char* fmt, ...) MK_PRINTF(1, 2);

}  // namespace modemkit
