/*
 * Turns the daemon's command line into options and finds the attached USB modems that have a
 * plug-in. parse_options fills an Options or gives a reason for refusing; plugin_dir then settles
 * the directory from the option, the environment or the program's own place, in that order.
 * find_modems walks a directory laid out like sysfs's USB device list, reads each device's two ids
 * and looks the pair up in a fixed table. Failures come back as results (false, no value, null or
 * an empty list).
 */
#include "hostcore.h"

#include "support/files.h"

#include <dirent.h>


#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef CELLROUTER_VERSION
// Must be a string literal, quotes included: version_text joins it to its neighbours at compile
// time.
#define CELLROUTER_VERSION "unknown"
#endif

#ifndef WWANHOST_PLUGIN_DIR_FROM_PROGRAM
#define WWANHOST_PLUGIN_DIR_FROM_PROGRAM "../lib/cellrouter"
#endif
#ifndef WWANHOST_PLUGIN_INSTALL_DIR
#define WWANHOST_PLUGIN_INSTALL_DIR "/usr/lib/cellrouter"
#endif

namespace wwanhost {

const char *const kPluginDirFromProgram = WWANHOST_PLUGIN_DIR_FROM_PROGRAM;
const char *const kPluginInstallDir = WWANHOST_PLUGIN_INSTALL_DIR;
namespace {

struct PluginRow {
  uint16_t vendor;
  uint16_t product;
  const char *plugin;
};

// One plug-in per module family. The SIMCom SIM8200 and the EC25 variants share the Quectel identity
// of the EC2x plug-in, which tells them apart by their model text; the MC7430 shares the MC7455's.
constexpr PluginRow kPlugins[] = {
    {0x2C7C, 0x0125, "modem_ec2x"},
    {0x2C7C, 0x0306, "modem_ep06"},
    {0x1199, 0x9071, "modem_mc74xx"},
    {0x1199, 0x9091, "modem_em7565"},
};

// The head of a small sysfs attribute file, without its line end.
std::string read_attr(const std::string &path) {
  std::string s;
  // A failed read gives an empty string, which parse_hex16 refuses, so find_modems passes over
  // that device.
  if (!support::read_small_file(path.c_str(), s, 31)) return {};
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Takes one to four hex digits with no 0x prefix: "2c7c" gives 0x2C7C. Four digits reach at most
// 0xFFFF, so the cast to 16 bits loses nothing.
std::optional<uint16_t> parse_hex16(std::string_view s) {
  if (s.empty() || s.size() > 4) return std::nullopt;
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  // from_chars succeeds on a valid front part, so the end is checked too: "12g4" would otherwise
  // pass as 0x12.
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return static_cast<uint16_t>(v);
}

}  // namespace

// Both ids must match a row: 0x1199 with 0x9071 gives modem_mc74xx, but with an unlisted product
// null. The name is a string literal, so the caller must not free it.
const char *plugin_for(uint16_t vendor, uint16_t product) {
  for (const PluginRow &r : kPlugins)
    if (r.vendor == vendor && r.product == product) return r.plugin;
  return nullptr;
}

// Both bounds are inclusive. The whole text must be the number: "5s", "+5", " 5" and a value too
// large for int all give no value.
std::optional<int> parse_int(std::string_view text, int lo, int hi) {
  int v = 0;
  if (text.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || p != text.data() + text.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

const char *usage_text() {
  return "wwanhostd: the router's cellular host daemon: brings the USB modem up with its plug-in\n"
         "usage: wwanhostd [--poll SECONDS] [--once] [-v] [--plugin-dir DIR] [--at-wait SECONDS] [--on-router]\n"
         "       wwanhostd --help | --version\n"
         "  Finds the USB modem, loads its plug-in, brings the modem up and publishes its serving\n"
         "  network to the configuration store every SECONDS (default 5). Ends on SIGTERM or SIGINT.\n"
         "  --once            one poll, then stop the modem and exit (1 when no modem was found); it\n"
         "                    prints the poll's result and any trouble, the rest goes to syslog\n"
         "  -v                also show what the cellular library prints and what the commands it runs\n"
         "                    say (without it they go to syslog only, as \"wwanhostd: output: ...\")\n"
         "  --plugin-dir DIR  where modem_<family>.so are. Without it: $WWANHOST_PLUGIN_DIR, else\n"
         "                    " WWANHOST_PLUGIN_DIR_FROM_PROGRAM
         " from the directory this program lies in,\n"
         "                    when that directory exists (where the plug-ins are installed with it,\n"
         "                    also under a staged root), else " WWANHOST_PLUGIN_INSTALL_DIR
         "\n"
         "  --at-wait S       AT wait in seconds handed to the queries (default 2)\n"
         "  --on-router       this machine is a router, though it lacks " CELLROUTER_ROUTER_MARKER "\n"
         "                    (which the router's install lays down): run here. Without the marker or\n"
         "                    this option the daemon runs only in a router box (routerbox run/shell),\n"
         "                    because it loads kernel modules, removes /var/config and tunes /proc/irq\n"
         "                    of the machine it runs on.\n"
         "Exit status: 0 stopped by a signal (or --once polled), 1 no modem or bring-up failed,\n"
         "  2 bad usage, 3 refused: neither in a router box nor on a router, and no --on-router.\n";
}

const char *version_text() { return "wwanhostd (cellrouter) " CELLROUTER_VERSION "\n"; }

// Options read before a bad word stay set in opts, so use it only when the result is true; why is
// written only on failure. When an option is repeated, the last one wins.
bool parse_options(int argc, char **argv, Options &opts, std::string &why) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a{argv[i]};
    // Moves i onto the option's argument, so the loop's own step then passes it. The next word is
    // taken whatever it is: in "--poll --once" the number check refuses "--once".
    auto value = [&](std::string_view opt) -> const char * {
      if (i + 1 >= argc) {
        why = std::string(opt) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      opts.help = true;
    } else if (a == "--version") {
      opts.version = true;
    } else if (a == "--on-router") {
      opts.on_router = true;
    } else if (a == "--once") {
      opts.once = true;
    } else if (a == "-v") {
      opts.verbose = true;
    } else if (a == "--poll" || a == "--at-wait") {
      const char *v = value(a);
      if (v == nullptr) return false;
      auto n = parse_int(v, 1, 3600);
      if (!n) {
        why = std::string(a) + ": not a number of seconds from 1 to 3600: " + v;
        return false;
      }
      (a == "--poll" ? opts.poll_seconds : opts.at_wait_seconds) = *n;
    } else if (a == "--plugin-dir") {
      const char *v = value(a);
      if (v == nullptr) return false;
      // plugin_dir reads an empty opts.plugin_dir as "not given", so an empty name accepted here
      // would silently select another directory.
      if (*v == '\0') {
        why = "--plugin-dir: empty directory name";
        return false;
      }
      opts.plugin_dir = v;
    } else {
      why = "unknown option '" + std::string(a) + "'";
      return false;
    }
  }
  return true;
}

std::string plugin_dir(const Options &opts) {
  if (!opts.plugin_dir.empty()) return opts.plugin_dir;
  const char *env = std::getenv("WWANHOST_PLUGIN_DIR");
  // A variable that is set but empty counts as unset.
  if (env != nullptr && env[0] != '\0') return env;
  return default_plugin_dir(support::program_dir());
}

std::string default_plugin_dir(const std::string &program_dir) {
  std::string beside = support::existing_dir_from(program_dir, kPluginDirFromProgram);
  // The install directory is returned without a check that it exists.
  return beside.empty() ? kPluginInstallDir : beside;
}

// A directory that cannot be opened gives an empty list, just as when no modem is attached.
std::vector<Candidate> find_modems(const std::string &usb_devices) {
  std::vector<Candidate> out;
  DIR *d = opendir(usb_devices.c_str());
  if (d == nullptr) return out;
  while (struct dirent *e = readdir(d)) {
    std::string_view name{e->d_name};
    // Leaves device entries such as "1-1.2": root hubs are named "usb1", and interfaces carry a
    // colon, as in "1-1:1.0".
    if (name.empty() || name[0] == '.' || name.find(':') != std::string_view::npos ||
        name.substr(0, 3) == "usb" || name.size() >= 32)
      continue;
    const std::string base = usb_devices + "/" + std::string(name) + "/";
    auto vendor = parse_hex16(read_attr(base + "idVendor"));
    auto product = parse_hex16(read_attr(base + "idProduct"));
    if (!vendor || !product) continue;
    // name only views the directory entry, which the next readdir may overwrite, so the candidate
    // gets its own copy.
    if (const char *p = plugin_for(*vendor, *product)) out.push_back({std::string(name), p});
  }
  closedir(d);
  // readdir promises no order; sorting makes the list repeatable. Names compare as text, so "1-10"
  // comes before "1-2".
  std::sort(out.begin(), out.end(), [](const Candidate &a, const Candidate &b) { return a.name < b.name; });
  return out;
}

}  // namespace wwanhost
