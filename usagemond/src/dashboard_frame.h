// The daemon's frame in its three parts: control (dashboard_control.h: the clock, the control block,
// the stops, the CPU snapshot, the store helpers), the scheduler (dashboard_scheduler.h: the monitor
// table and the pass's steps) and main (dashboard_main.h: the worker threads, the watchdog, start-up).
// The daemon's own files include the part they use; this one is for whoever drives the whole frame
// (tests, benchmarks).
#pragma once

#include "dashboard_control.h"
#include "dashboard_main.h"
#include "dashboard_scheduler.h"
