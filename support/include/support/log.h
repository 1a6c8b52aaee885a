// The cellular convention of logging (the cellular library, the plug-ins and the host): every message to
// syslog (facility user, priority debug unless told otherwise) and, when standard input is a terminal,
// the same text on standard output, as the router's engineers expect when they run a host by hand. The
// other programs' conventions (usagemond's leveled lines, vlan's log level, wanguard's standard error,
// acsdoc's syslog) live with each program; they share vformat for bounded formatting.
//
// Secrets (PIN, PUK, access codes, passwords) are never passed to these functions in the clear.
#pragma once

#include <syslog.h>

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#define SUPPORT_PRINTF(f, a) __attribute__((format(printf, f, a)))

namespace support {

// Formats into buf (always terminated, cut at size - 1). Returns the length written.
std::size_t vformat(char* buf, std::size_t size, const char* fmt, va_list ap) SUPPORT_PRINTF(3, 0);
std::size_t format(char* buf, std::size_t size, const char* fmt, ...) SUPPORT_PRINTF(3, 4);

void log_at(int priority, const char* fmt, ...) SUPPORT_PRINTF(2, 3);
void vlog_at(int priority, const char* fmt, va_list ap) SUPPORT_PRINTF(2, 0);
// user.debug, the level of nearly every message.
void log(const char* fmt, ...) SUPPORT_PRINTF(1, 2);
// A message as the terminal copy shows it: modem answers keep their carriage returns and other control
// bytes, which a terminal would act on (a "\r" sends the cursor back over the line), so they are shown
// escaped ("\r", "\x1b"); line ends and tabs stay; ends with one line end.
std::string for_terminal(std::string_view text);
// Standard output only, for the few low-level functions that print rather than log.
void print(const char* fmt, ...) SUPPORT_PRINTF(1, 2);

}  // namespace support
