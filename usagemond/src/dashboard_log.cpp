/*
 * Formats each message into a single line and hands it to the hook, standard output and syslog.
 * dh_log and dh_fatal share emit for this; dh_log first checks whether anyone is listening, which
 * keeps silent logging cheap.
 */
#include "dashboard_log.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace usagemond {

std::atomic<int> log_console{0};
std::atomic<int> log_syslog{0};

namespace {

std::atomic<log_hook> g_hook{nullptr};

const char* level_word(int level) {
  switch (level) {
    case kLevelWarn:
      return "warn";
    case kLevelFatal:
      return "fatal";
    default:
      return "log";
  }
}

// Formats the message and the line into fixed buffers; both are cut at their limits, never overrun.
void emit(int level, const char* func, int line, const char* fmt, va_list ap, bool to_console,
          bool to_syslog) {
  char msg[kLogMessageMax + 1];
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  char text[kLogLineMax + 1];
  // The prefix shares the 311 characters with the message, so a long function name can cut the
  // message's end.
  std::snprintf(text, sizeof text, "%s[%s:%d]: %s", level_word(level), func ? func : "?", line, msg);
  if (log_hook h = g_hook.load()) h(level, text);
  if (to_console) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  // Passed as an argument, so a percent sign in the text is not read as a format. Each level uses
  // the same priority; the leading word tells them apart.
  if (to_syslog) syslog(LOG_NOTICE, "%s", text);
}

}  // namespace

void set_log_hook(log_hook hook) { g_hook.store(hook); }

void dh_log(int level, const char* func, int line, const char* fmt, ...) {
  bool console = log_console.load() == 1, sys = log_syslog.load() == 1;
  if (!console && !sys && g_hook.load() == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  emit(level, func, line, fmt, ap, console, sys);
  va_end(ap);
}

void dh_fatal(const char* func, int line, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit(kLevelFatal, func, line, fmt, ap, true, true);
  va_end(ap);
  std::exit(1);
}

void open_dashboard_syslog() {
  // Notice, the priority emit uses, passes this mask; debug does not.
  setlogmask(LOG_UPTO(LOG_INFO));
  openlog("Dashboard", 0, LOG_USER);
}

}  // namespace usagemond
