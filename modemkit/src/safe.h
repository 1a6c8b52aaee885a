// Checks for values from outside the library (the store, the modem, sysfs, files other programs write)
// before they are formatted into a shell command line. A value that fails is not used; the caller logs
// why and skips the command.
#pragma once

#include <string_view>

namespace modemkit {

// Longest name the checks accept (interface, device node, driver names are far shorter).
inline constexpr std::size_t kMaxSafeName = 64;
// Longest path the checks accept.
inline constexpr std::size_t kMaxSafePath = 255;

// Interface or device node name: 1..kMaxSafeName characters of [A-Za-z0-9._:-], not starting with '-'
// (a leading dash would turn a name into an option of the command it is passed to).
bool safe_name(std::string_view s);
// Absolute path: '/' followed by characters of [A-Za-z0-9._:/+-], at most kMaxSafePath characters.
bool safe_path(std::string_view s);
// Positive decimal number that fits an int (a process id, an index).
bool safe_positive_int(long long v);

}  // namespace modemkit
