// The WAN part of the TR-069 settings as a JSON document: the WANDevice tree (devices, connection
// devices, PPP and IP connections) that the router's TR-069 client reads from /tmp/dtca/tr_setting.json.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace acsdoc {

inline constexpr const char* kDocDir = "/tmp/dtca";
inline constexpr const char* kDocPath = "/tmp/dtca/tr_setting.json";

// Writes the whole document from the store handle's settings to the stream. False when the stream
// reports a write error.
bool write_jason(FILE* conf_fp, int csman_fd);

// Text for the inside of a JSON string: quote and backslash escaped, control characters as \uXXXX (or
// their short forms), bytes that are not UTF-8 as U+FFFD, so the document stays valid whatever the
// store holds.
std::string json_escape(std::string_view text);

}  // namespace acsdoc
