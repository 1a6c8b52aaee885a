/*
 * Filters a trace file by source module and returns its commands in file order, with or without
 * the function name. Lines that do not fit the format are skipped, and an unreadable file gives an
 * empty list.
 */
#include "testsupport/trace.h"

#include <optional>

#include "testsupport/files.h"

namespace testsupport {
namespace {

struct TraceLine {
  std::string function;
  std::string command;
};

// "[tid T] SOURCE:FUNCTION:LINE: COMMAND" of the given source, or nothing.
std::optional<TraceLine> parse(const std::string& line, const std::string& source) {
  const auto start = line.find("] ");
  if (start == std::string::npos) return std::nullopt;
  const std::string rest = line.substr(start + 2);
  const auto colon = rest.find(": ");
  // The colon is part of the comparison, so source "modem" does not match a line of "modem2".
  if (colon == std::string::npos || rest.compare(0, source.size() + 1, source + ":") != 0)
    return std::nullopt;
  const auto fn_end = rest.find(':', source.size() + 1);
  // With source "modem", "modem:init:42: AT" gives function "init" and command "AT". A later ": "
  // stays in the command, since the first one splits.
  return TraceLine{rest.substr(source.size() + 1, fn_end - source.size() - 1), rest.substr(colon + 2)};
}

}  // namespace

std::vector<std::string> traced(const std::string& trace_path, const std::string& source) {
  std::vector<std::string> out;
  for (const std::string& line : read_lines(trace_path))
    if (auto t = parse(line, source)) out.push_back(t->command);
  return out;
}

std::vector<std::string> traced_calls(const std::string& trace_path, const std::string& source) {
  std::vector<std::string> out;
  for (const std::string& line : read_lines(trace_path))
    if (auto t = parse(line, source)) out.push_back(t->function + ": " + t->command);
  return out;
}

}  // namespace testsupport
