#include "support/log.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace support {

std::size_t vformat(char* buf, std::size_t size, const char* fmt, va_list ap) {
  if (size == 0) return 0;
  int n = std::vsnprintf(buf, size, fmt, ap);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

std::size_t format(char* buf, std::size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::size_t n = vformat(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

void vlog_at(int priority, const char* fmt, va_list ap) {
  char text[4096];
  std::size_t n = vformat(text, sizeof text, fmt, ap);
  syslog(LOG_USER | priority, "%s", text);
  if (isatty(STDIN_FILENO)) {
    // Many messages carry their own line end already; add one only where it is missing.
    std::printf(n > 0 && text[n - 1] == '\n' ? "%s" : "%s\n", text);
    std::fflush(stdout);
  }
}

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

}  // namespace support
