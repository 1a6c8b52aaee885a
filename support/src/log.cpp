/*
 * Formats printf-style messages into bounded buffers and sends them out. log and log_at both go
 * through vlog_at, which writes to syslog and, when standard input is a terminal, prints a copy
 * with control bytes escaped. print bypasses that path and writes its text unescaped to standard
 * output.
 */
#include "support/log.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace support {

std::size_t vformat(char* buf, std::size_t size, const char* fmt, va_list ap) {
  if (size == 0) return 0;
  int n = std::vsnprintf(buf, size, fmt, ap);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the full text needed: ten characters into a buffer of 8 give n =
  // 10, and 7 is returned.
  return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

std::size_t format(char* buf, std::size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::size_t n = vformat(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

std::string for_terminal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (unsigned char c : text) {
    // Bytes from 0x80 up pass unchanged, so UTF-8 text survives.
    if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7f)) {
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "\\r";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  // Many messages carry their own line end already; add one only where it is missing.
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

void vlog_at(int priority, const char* fmt, va_list ap) {
  char text[4096];
  std::size_t n = vformat(text, sizeof text, fmt, ap);
  // Passing the text through %s keeps a percent sign in it from being read as a format again.
  syslog(LOG_USER | priority, "%s", text);
  if (isatty(STDIN_FILENO)) {
    std::fputs(for_terminal(std::string_view(text, n)).c_str(), stdout);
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
