// Logging of the plug-ins: syslog user.debug (unless told otherwise) and, when standard input is a
// terminal, the same text on standard output, as the router's engineers expect when they run a host by
// hand. A few start-up messages go to standard output only (print).
//
// Secrets (PIN, PUK, access codes) are never passed to these functions in the clear.
#pragma once

#include <syslog.h>

#define PLOG_PRINTF(f, a) __attribute__((format(printf, f, a)))

namespace plugin {

void log_at(int priority, const char *fmt, ...) PLOG_PRINTF(2, 3);
void log(const char *fmt, ...) PLOG_PRINTF(1, 2);
void print(const char *fmt, ...) PLOG_PRINTF(1, 2);

}  // namespace plugin
