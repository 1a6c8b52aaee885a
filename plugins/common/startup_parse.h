// Answer parsing of the carrier configuration clean-up, bounded by the answer text (no dependency on
// the rest of the plug-in, so tests compile it on its own).
#pragma once

#include <string_view>
#include <vector>

namespace plugin {

struct mbn_flags {
  int selected = 0;
  int activated = 0;
};
// Flags of the first complete "+QMBNCFG:" line that names a VoLTE or Generic configuration, read as
// '+QMBNCFG: "List",<index>,<selected>,<activated>,...'; both 0 when there is no such line. A line
// without its line end ends the scan.
mbn_flags parse_mbn_list(std::string_view answer);
// Context number of every "+CGDCONT:" entry, in order; an entry whose number does not parse is skipped.
std::vector<int> parse_cgdcont_contexts(std::string_view answer);

}  // namespace plugin
