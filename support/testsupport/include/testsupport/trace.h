// The command runner's trace as tests read it: one line per command, "[tid T] SOURCE:FUNCTION:LINE:
// COMMAND" (see cmdrunner.h).
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The command texts of the trace lines of one source module, in order.
std::vector<std::string> traced(const std::string& trace_path, const std::string& source);
// The same lines as "FUNCTION: COMMAND".
std::vector<std::string> traced_calls(const std::string& trace_path, const std::string& source);

}  // namespace testsupport
