#include "mklog.h"

#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace modemkit {

namespace {
void vlog_at(int priority, const char* fmt, va_list ap) {
  char text[4096];
  vsnprintf(text, sizeof text, fmt, ap);
  syslog(LOG_USER | priority, "%s", text);
  if (isatty(STDIN_FILENO)) {
    // Many messages carry their own line end already; add one only where it is missing.
    size_t n = std::strlen(text);
    std::printf(n > 0 && text[n - 1] == '\n' ? "%s" : "%s\n", text);
    std::fflush(stdout);
  }
}
}  // namespace

void log_at(int priority, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog_at(priority, fmt, ap);
  va_end(ap);
}

void log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog_at(LOG_DEBUG, fmt, ap);
  va_end(ap);
}

void print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

}  // namespace modemkit
