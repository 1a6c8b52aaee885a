// JSON string escaping for documents the router's programs write (status reports, settings files).
#pragma once

#include <string>
#include <string_view>

namespace support {

// Text for the inside of a JSON string: quote and backslash escaped, control characters as \uXXXX (or
// their short forms), bytes that are not UTF-8 as U+FFFD, so the document stays valid whatever the
// text holds.
std::string json_escape(std::string_view text);

}  // namespace support
