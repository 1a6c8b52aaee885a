// Codes the Sierra families need and must never show: each lives here once, read through its accessor, and is
// never passed to a log, a trace or standard output.
#pragma once

namespace plugin::sierra::secrets {

// Access code that unlocks the restricted AT commands of the Sierra Wireless modules (AT!ENTERCND).
// The modules ship with this code; a router whose modules were given another one changes it here.
inline const char *access_code() {
  static constexpr char kSierraAccessCode[] = "R926";
  return kSierraAccessCode;
}

}  // namespace plugin::sierra::secrets
