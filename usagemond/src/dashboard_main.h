// usagemond's start-up: command words, daemonising, the two worker threads and the watchdog.
#pragma once

namespace usagemond {

struct run_options {
  bool delaystart = false;
};

// Reads the command words ("logc", "logs", "delaystart"; others are ignored; "--help" is read first by
// usagemond_main) into `opts` and the log
// switches.
void scan_words(int argc, char** argv, run_options& opts);

// Runs the daemon; returns the process's exit status.
int usagemond_main(int argc, char** argv);

inline constexpr const char* kPidFile = "/var/run/usagemond.pid";

}  // namespace usagemond
