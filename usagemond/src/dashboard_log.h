// usagemond's leveled log: "log" and "warn" lines go to standard output and/or syslog as the two switches
// say (both off at start), "fatal" always goes to both and ends the process.
#pragma once

#include <atomic>

namespace usagemond {

// Switched by the command line ("logc", "logs") and later by dashboard_log_mode; read by every thread.
extern std::atomic<int> log_console;
extern std::atomic<int> log_syslog;

enum log_level { kLevelLog = 0, kLevelWarn = 1, kLevelFatal = 2 };

// Message at most 255 characters, whole line "%s[%s:%d]: %s" at most 311.
inline constexpr int kLogMessageMax = 255;
inline constexpr int kLogLineMax = 311;

void dh_log(int level, const char* func, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
[[noreturn]] void dh_fatal(const char* func, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Tests see every line that is logged (whatever the switches say) through this hook; nullptr = none.
using log_hook = void (*)(int level, const char* line);
void set_log_hook(log_hook hook);

// Opens syslog as the router's daemons expect: identity "Dashboard", facility user, mask up to info.
void open_dashboard_syslog();

}  // namespace usagemond

// The reporting function is named explicitly: log readers look for these names, not for C++ ones.
#define DH_LOG(func, ...) ::usagemond::dh_log(::usagemond::kLevelLog, func, __LINE__, __VA_ARGS__)
#define DH_WARN(func, ...) ::usagemond::dh_log(::usagemond::kLevelWarn, func, __LINE__, __VA_ARGS__)
#define DH_FATAL(func, ...) ::usagemond::dh_fatal(func, __LINE__, __VA_ARGS__)
