// A private view of the router's literal paths for the discovery tests: the test process moves into a
// mount namespace of its own with fresh tmpfs on /sys, /tmp and /run, so "/sys/bus/usb/devices" and
// "/var/run/..." are the test's own and tests run in parallel without touching the host. Recording
// stubs for the commands a workstation cannot run (modprobe, rmmod, insmod, gpio) come first on PATH;
// the command runner's trace file and the store live in a fresh directory under the private /tmp.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <sys/stat.h>
#include <unistd.h>
#include "routerbox/box.h"
#include "testsupport/files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace drvtest {

namespace fs = std::filesystem;

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

using testsupport::read_file;
using testsupport::read_lines;

// The tests run in a router box, whose /sys, /tmp and /run are already the test's own. Outside a box
// (a developer running the program by hand) the process moves into its own mount namespace with tmpfs
// on /sys, /tmp and /run (once per process; must happen before any thread starts).
inline void enter_private_mounts() {
  static bool done = false;
  if (done) return;
  if (routerbox::inside_box()) {
    done = true;
    return;
  }
  ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "unshare(CLONE_NEWNS): " << std::strerror(errno)
                                     << " (these tests need root or a user namespace)";
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  for (const char* dir : {"/sys", "/tmp", "/run"})
    ASSERT_EQ(mount("tmpfs", dir, "tmpfs", 0, "mode=0755"), 0) << dir << ": " << std::strerror(errno);
  // /var/run is /run on Debian; on a system where it is a directory of its own give it a tmpfs too.
  if (!fs::is_symlink("/var/run")) {
    ASSERT_EQ(mount("tmpfs", "/var/run", "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
  }
  done = true;
}

// One test's world: private mounts, a work directory, stubs on PATH, trace file and store.
class Sandbox {
 public:
  Sandbox() {
    enter_private_mounts();
    // Each test starts from an empty USB tree.
    fs::remove_all("/sys/bus");
    char tmpl[] = "/tmp/drvtest.XXXXXX";
    const char* d = mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    work_ = d != nullptr ? d : "/tmp";
    bin_ = work_ / "bin";
    fs::create_directories(bin_);
    fs::create_directories(fail_dir());
    for (const char* name : {"modprobe", "rmmod", "insmod", "gpio"}) make_stub(name);
    static std::string original_path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin_.string() + ":" + original_path).c_str(), 1);
    setenv("CMDRUNNER_TRACE", trace_path().c_str(), 1);
    setenv("KVSTORE_PATH", (work_ / "store").c_str(), 1);
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(work_, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  fs::path work() const { return work_; }
  fs::path trace_path() const { return work_ / "cmdtrace.log"; }
  fs::path stub_log() const { return work_ / "stubs.log"; }
  fs::path fail_dir() const { return work_ / "fail"; }
  // Makes stub `name` exit with status 1 from now on.
  void fail(const std::string& name) const { write_file(fail_dir() / name, ""); }

  // Command texts of the trace lines whose source is `source` ("" = every line), in order.
  std::vector<std::string> commands(const std::string& source = "") const {
    std::vector<std::string> out;
    for (const std::string& line : read_lines(trace_path())) {
      // "[tid TID] SOURCE:FUNCTION:LINE: COMMAND"
      auto start = line.find("] ");
      if (start == std::string::npos) continue;
      std::string rest = line.substr(start + 2);
      auto colon = rest.find(": ");
      if (colon == std::string::npos) continue;
      if (!source.empty() && rest.compare(0, source.size() + 1, source + ":") != 0) continue;
      out.push_back(rest.substr(colon + 2));
    }
    return out;
  }
  void clear_trace() const { fs::remove(trace_path()); }

 private:
  void make_stub(const std::string& name) const {
    fs::path p = bin_ / name;
    write_file(p, "#!/bin/sh\necho \"" + name + " $*\" >> '" + stub_log().string() + "'\n[ -e '" +
                      (fail_dir() / name).string() + "' ] && exit 1\nexit 0\n");
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  fs::path work_;
  fs::path bin_;
};

}  // namespace drvtest
