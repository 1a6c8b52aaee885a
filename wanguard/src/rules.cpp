/*
 * Renders rule and chain rows into command lines, runs them through the command runner and appends
 * the matching delete commands to undo files. Runner::add pairs a rule with its undo line;
 * create_chain and teardown_lines open and close a chain around such rules. The only state kept
 * between calls is held_, which undo_once uses to avoid repeating lines from an earlier run. The
 * check functions do not alter a value: they report a bad one and return false, and leaving the
 * rule out is up to the caller.
 */
#include "rules.h"

#include <cstdio>
#include <vector>

#include "cmdrunner.h"
#include "signals.h"
#include "support/checks.h"
#include "support/files.h"
#include "support/handles.h"

namespace wanguard {

namespace {

constexpr const char* kSource = "wanguard";

void complain(const char* function, const char* what, std::string_view value, const char* kind) {
  std::fprintf(stderr, "wanguard: %s: %s \"%s\" is not %s; its rule is skipped\n", function, what,
               printable(value).c_str(), kind);
}

std::string table_option(const std::string& table) { return table.empty() ? "" : "-t " + table + " "; }

}  // namespace

std::string wan_clr(int w) { return std::string(kNatDir) + "/blkwan.wan" + std::to_string(w) + ".clr"; }

// The tool's default table adds no -t, so the chain follows the tool directly: "iptables -A INPUT
// -j block_telnet". With table "mangle" and verb 'D' the text starts "iptables -t mangle -D".
std::string Rule::render(char v) const {
  return tool + " " + table_option(table) + "-" + v + " " + chain + " " + match;
}

std::string Chain::create() const { return tool + " " + table_option(table) + "-N " + name; }
std::string Chain::flush() const { return tool + " " + table_option(table) + "-F " + name; }
std::string Chain::remove() const { return tool + " " + table_option(table) + "-X " + name; }

int Runner::run(const char* function, const std::string& command, std::source_location where) {
  // A stop request waits for the command under way; between commands it is taken at once.
  take_pending_stop();
  // The command goes in as an argument of "%s", so a percent sign in it is not read as a format
  // directive. The line number is the caller's, because the default source_location is evaluated
  // at the call.
  return _exec_cmd(support::tid(), kSource, function, static_cast<int>(where.line()), "%s", command.c_str());
}

void Runner::undo(const char* function, const std::string& line, const char* path,
                  std::source_location where) {
  // The shell sees the line inside double quotes, so it must hold no quote, dollar sign, backquote
  // or backslash.
  run(function, "echo \"" + line + "\" >> " + path, where);
}

void Runner::undo_once(const char* function, const std::string& line, const char* path,
                       std::source_location where) {
  // The file is read once per path, before this run's first append through here; reading it later
  // would count this run's own lines as old ones.
  auto found = held_.find(path);
  if (found == held_.end()) {
    std::map<std::string, int> lines;
    std::string text;
    if (support::read_small_file(path, text, 1u << 20)) {
      std::size_t start = 0;
      while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++lines[text.substr(start, end - start)];
        start = end + 1;
      }
    }
    found = held_.emplace(path, std::move(lines)).first;
  }
  // Each old copy can be claimed once. If the file holds a line twice and this run needs it three
  // times, two calls return here and the third appends.
  auto held = found->second.find(line);
  if (held != found->second.end() && held->second > 0) {
    --held->second;
    return;
  }
  undo(function, line, path, where);
}

void Runner::add(const char* function, const Rule& r, const char* path, std::source_location where) {
  run(function, r.add(), where);
  undo(function, r.del(), path, where);
}

void Runner::create_chain(const char* function, const Chain& c, std::source_location where) {
  // The chain must exist before a jump can name it.
  run(function, c.create(), where);
  run(function, c.jump().add(), where);
}

void Runner::teardown_lines(const char* function, const Chain& c, const char* path,
                            std::source_location where) {
  // The order matters when the file is run: -X refuses a chain that is still referenced or still
  // holds rules.
  undo(function, c.jump().del(), path, where);
  undo(function, c.flush(), path, where);
  undo(function, c.remove(), path, where);
}

bool check_ifname(const char* function, const char* what, const std::string& value) {
  if (support::is_ifname(value)) return true;
  complain(function, what, value, "an interface name");
  return false;
}

bool check_ipv4(const char* function, const char* what, const std::string& value) {
  if (support::is_ipv4(value)) return true;
  complain(function, what, value, "an IPv4 address");
  return false;
}

bool check_range(const char* function, const char* what, const std::string& value) {
  if (support::is_ipv4_range(value)) return true;
  complain(function, what, value, "an IPv4 address range");
  return false;
}

bool check_subnet(const char* function, const char* what, const std::string& value) {
  const std::size_t slash = value.find('/');
  if (slash != std::string::npos && support::is_ipv4(std::string_view(value).substr(0, slash)) &&
      support::is_netmask(std::string_view(value).substr(slash + 1))) {
    return true;
  }
  complain(function, what, value, "an address with a netmask");
  return false;
}

bool check_port(const char* function, const char* what, int value) {
  if (support::is_port(value)) return true;
  complain(function, what, std::to_string(value), "a port number");
  return false;
}

std::string printable(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    // Doubling the backslash keeps a literal "\x09" in the value distinct from an escaped tab
    // byte.
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c > 0x7e) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace wanguard
