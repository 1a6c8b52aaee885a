// Undo scripts: for each rule or bridge it adds, vlan keeps the shell command that removes it in a
// script under /tmp; the next run (or a clear) runs the script with the shell and deletes it.
//
// The scripts cover what is installed at every moment, so that a run stopped anywhere (killed, power
// cut, /tmp full) leaves nothing a clear does not remove: each removal line is written, and checked,
// before the command that installs its rule, and is taken back when that command is refused. A rule
// whose line cannot be written is not installed; the run says so and goes on. A line whose rule never
// went in (the run stopped between the two) only fails when the script runs.
#pragma once

#include <sys/types.h>

#include <string>

namespace vlan {

inline constexpr const char* kPolicyUndo = "/tmp/l2w_policy_clr";
inline constexpr const char* kGroupDenyUndo = "/tmp/groupDeny.clr";
inline constexpr const char* kTagDenyUndo = "/tmp/tagDeny.clr";
inline constexpr const char* kBrxUndo = "/tmp/bridge_if_brx.clr";
inline constexpr const char* kApUndo = "/tmp/ap_if_in_bridge.clr";

enum class Echo { kQuoted, kPlain };  // echo "TEXT" >> FILE, or echo TEXT >> FILE

// Where an undo file stood before lines were written ahead: taking them back cuts the file back to
// that size (or removes a file that was not there). Shrinking a file needs no room, so this works on a
// full file system too.
class UndoMark {
 public:
  explicit UndoMark(const char* file);
  // False when the file could not be given back (the lines then stay; they only fail when run).
  bool take_back() const;
  const char* file() const { return file_; }

 private:
  const char* file_;
  off_t size_;  // -1: no file
};

// Appends text to the undo file through the shell, as the caller's command (function, line), and
// checks that the file holds it whole afterwards; a line that went in only in part is cut away again.
// With once, a file that already holds that line is left as it is (true): the scripts that no run
// removes (kApUndo) then do not grow with every run. False when the line is not in the file.
bool undo_append(const char* source, const char* function, int line, const char* file,
                 const std::string& text, Echo echo, bool once = false);

// Appends one line to an undo file directly, unless the file already holds it: for what the program
// records of its own (the group bridges it made), which is no rule command and needs no shell. False
// when the line could not be written whole (it is then cut away again).
bool undo_record(const char* file, const std::string& line);

// Runs one command that installs something removed by the undo line text, the line written first.
// When the line cannot be written the command is not run; when the command fails the line is taken
// back (unless it was there before, with once). Either way a warning names what was left out. The
// result is the command's (0: installed), or -1 when it was not run.
int run_recorded(const char* source, const char* function, int line, const char* file,
                 const std::string& text, Echo echo, bool once, const std::string& command);

// True when the file can be opened for reading.
bool file_exists(const char* path);

}  // namespace vlan

#define VLAN_UNDO(source, file, text, echo, ...) \
  ::vlan::undo_append(source, __func__, __LINE__, file, text, echo __VA_OPT__(, ) __VA_ARGS__)

// run_recorded for a command given as a format, as a command of the calling function.
#define VLAN_RUN_RECORDED(source, file, text, echo, once, ...) \
  ::vlan::run_recorded(source, __func__, __LINE__, file, text, echo, once, ::vlan::strf(__VA_ARGS__))
