// The wait of the Sierra AT commands whose caller names it (seconds): the device-handler FIFO passes only
// a flag where the host would pass the wait, so anything outside what a caller can mean falls back to the
// usual wait.
#pragma once

namespace plugin::sierra {

inline constexpr int kDefaultWait = 3;
inline constexpr int kLongestWait = 60;

constexpr int effective_wait(int wait) { return (wait >= 1 && wait <= kLongestWait) ? wait : kDefaultWait; }

}  // namespace plugin::sierra
