// Undo scripts: next to each rule it adds, vlan appends the shell command that removes it to a script
// under /tmp; the next run (or a clear) runs the script with the shell and deletes it.
#pragma once

#include <string>

namespace vlan {

inline constexpr const char* kPolicyUndo = "/tmp/l2w_policy_clr";
inline constexpr const char* kGroupDenyUndo = "/tmp/groupDeny.clr";
inline constexpr const char* kTagDenyUndo = "/tmp/tagDeny.clr";
inline constexpr const char* kBrxUndo = "/tmp/bridge_if_brx.clr";
inline constexpr const char* kApUndo = "/tmp/ap_if_in_bridge.clr";

enum class Echo { kQuoted, kPlain };  // echo "TEXT" >> FILE, or echo TEXT >> FILE

// Appends text to the undo file through the shell, as the caller's command (function, line). With
// once, a file that already holds that line is left as it is: the scripts that no run removes
// (kApUndo, kBrxUndo) then do not grow with every run.
void undo_append(const char* source, const char* function, int line, const char* file,
                 const std::string& text, Echo echo, bool once = false);

// Appends one line to an undo file directly, unless the file already holds it: for what the program
// records of its own (the group bridges it made), which is no rule command and needs no shell. False
// when the line could not be written whole (the run goes on; the clear then misses that line).
bool undo_record(const char* file, const std::string& line);

// True when the file can be opened for reading.
bool file_exists(const char* path);

}  // namespace vlan

#define VLAN_UNDO(source, file, text, echo, ...) \
  ::vlan::undo_append(source, __func__, __LINE__, file, text, echo __VA_OPT__(, ) __VA_ARGS__)
