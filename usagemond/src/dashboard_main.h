// usagemond's main: command words, daemonising, the two worker threads (the server thread, which runs
// the scheduler, and the query thread, which runs the CPU tool) and the watchdog over them.
#pragma once

#include "dashboard_scheduler.h"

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

// Opens the store, retrying as the router's start-up needs (4 attempts, 3 s apart); handle or < 0.
int open_csman_retry();

// Server thread body: opens the store, clears old files, runs the scheduler until asked to stop.
void server_thread(scheduler& s);
// Query thread body: runs the CPU tool every few seconds until asked to stop.
void query_thread();

}  // namespace usagemond
