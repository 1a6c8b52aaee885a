// Pieces of the host daemon that do not need a modem: the plug-in table, the command line and the walk
// over the USB devices. Internal to wwanhostd (and its tests).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wwanhost {

// The plug-in that drives a modem of this vendor:product, or nullptr when none does.
const char *plugin_for(uint16_t vendor, uint16_t product);

struct Options {
  int poll_seconds = 5;     // between two polls of the serving network
  int at_wait_seconds = 2;  // the AT wait the queries get
  bool once = false;        // bring the modem up, poll once, stop
  std::string plugin_dir;   // where modem_<family>.so are; "" = the setting, else the built-in default
  bool help = false;
  bool version = false;
  bool on_router = false;  // --on-router: this machine is a router without the marker: run here
  bool verbose = false;    // -v: the library's own prints and the commands' output on the terminal too
};

// Exit statuses of wwanhostd (its help lists them).
enum Exit : int {
  kExitStopped = 0,    // stopped by SIGTERM/SIGINT/SIGHUP, or --once polled
  kExitFailed = 1,     // no modem (with --once), or the modem could not be brought up
  kExitUsage = 2,      // bad command line
  kExitNotRouter = 3,  // neither in a router box nor on a router, and no --on-router
};

// Parses the command line into `opts`. False with the reason in `why` on a bad option or value.
bool parse_options(int argc, char **argv, Options &opts, std::string &why);
const char *usage_text();
const char *version_text();

// The plug-in directory: the option, else env WWANHOST_PLUGIN_DIR, else default_plugin_dir of the
// daemon's own directory.
std::string plugin_dir(const Options &opts);

// Where the plug-ins are installed relative to the daemon ("../lib/cellrouter" from sbin) and where
// the installation puts them ("/usr/lib/cellrouter" for the prefix /usr).
extern const char *const kPluginDirFromProgram;
extern const char *const kPluginInstallDir;

// The plug-in folder installed with a daemon in `program_dir` (kPluginDirFromProgram from there) when
// it exists, else kPluginInstallDir. The build tree has the same layout.
std::string default_plugin_dir(const std::string &program_dir);

struct Candidate {
  std::string name;  // sysfs device name, e.g. "1-1"
  std::string plugin;
};

// The USB devices under `usb_devices` (normally /sys/bus/usb/devices) that a plug-in drives, sorted by
// name. Interfaces ("1-1:1.2") and root hubs ("usb1") are no modems.
std::vector<Candidate> find_modems(const std::string &usb_devices);

// A whole decimal number in [lo, hi], or nothing.
std::optional<int> parse_int(std::string_view text, int lo, int hi);

}  // namespace wwanhost
