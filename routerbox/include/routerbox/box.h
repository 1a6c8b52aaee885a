// routerbox: a router in a box. A box is a process tree in fresh mount, network and pid namespaces with
// the router's directories (tmpfs /tmp, /var, /sys; overlay /usr with /usr/www; private /dev), busybox
// tools, recording stubs, a fresh configuration store and a command trace file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace routerbox {

struct VethSpec {
  std::string name;  // end inside the box, e.g. "eth0"
  std::string peer;  // other end, also inside the box, e.g. "eth0-peer"
};

struct BoxOptions {
  std::vector<VethSpec> veths;
  std::string store_seed;  // a `kvstore load` file seeded into the fresh store ("" = empty store)
  std::vector<std::pair<std::string, std::string>> env;  // extra environment for commands in the box
};

struct RunResult {
  int status = -1;     // exit status, or 128 + signal number
  std::string out;     // captured standard output
  std::string err;     // captured standard error
};

// Well-known places inside every box.
inline constexpr const char* kStorePath = "/var/lib/kvstore";             // KVSTORE_PATH
inline constexpr const char* kTracePath = "/var/log/cmdtrace.log";        // CMDRUNNER_TRACE
inline constexpr const char* kSyslogPath = "/var/log/messages";           // what syslog() wrote
inline constexpr const char* kStubLogPath = "/var/log/routerbox-stubs.log";  // one line per stub call
inline constexpr const char* kStubFailDir = "/var/lib/routerbox/fail";    // file NAME here makes stub NAME fail

class Box {
 public:
  explicit Box(BoxOptions opts = {});
  ~Box();  // ends every process in the box; nothing of it is left on the host
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  // Runs argv inside the box and waits for it.
  RunResult run(const std::vector<std::string>& argv) const;
  // Runs a /bin/sh script inside the box and waits for it.
  RunResult sh(const std::string& script) const;
  // The host's view of a path inside the box (for reading results from the test process).
  std::string host_path(const std::string& box_path) const;

  struct Impl;
 private:
  Impl* impl_;
};

// True when this process already runs inside a box.
bool inside_box();

// For test programs whose tests must run inside a box: when not already inside one, runs this same
// program with the same arguments in a fresh box and returns its exit status; inside a box returns -1
// so the caller goes on (typically to RUN_ALL_TESTS). `--gtest_list_tests` is never boxed.
int rerun_in_box(int argc, char** argv, const BoxOptions& opts = {});

}  // namespace routerbox
