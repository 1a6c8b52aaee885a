// Clean-up: the undo scripts of earlier runs are run and removed, stale eth0 VLAN interfaces removed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "store.h"
#include "support/checks.h"
#include "support/files.h"
#include "undo.h"
#include "vlan.h"

namespace vlan {
namespace {

constexpr const char* kCleanIf = "/tmp/clean_if";

// Collapses runs of blanks as the shell does for an unquoted echo.
std::string as_echoed(const std::string& text, Echo echo) {
  if (echo == Echo::kQuoted) return text;
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The lines of a small file the program wrote itself (undo scripts, the interface list); empty when it
// cannot be read. An undo script stays far below the limit: one line per rule of one setup.
std::vector<std::string> file_lines(const char* file) {
  std::string text;
  std::vector<std::string> lines;
  if (!support::read_small_file(file, text, 1 << 20)) return lines;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

bool file_has_line(const char* file, const std::string& line) {
  for (const std::string& l : file_lines(file))
    if (l == line) return true;
  return false;
}

// An eth0 VLAN interface belongs to a WAN when it is the WAN's interface or one of its sub-interfaces.
bool belongs_to(const std::string& ifname, const char* wan) {
  const size_t n = std::strlen(wan);
  if (n < 2) return false;
  return ifname.compare(0, n, wan) == 0 && (ifname.size() == n || ifname[n] == '.');
}

}  // namespace

bool file_exists(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

void undo_append(const char* source, const char* function, int line, const char* file,
                 const std::string& text, Echo echo, bool once) {
  if (once && file_has_line(file, as_echoed(text, echo))) return;
  ::_exec_cmd(support::tid(), source, function, line,
              echo == Echo::kQuoted ? "echo \"%s\" >> %s" : "echo %s >> %s", text.c_str(), file);
}

bool undo_record(const char* file, const std::string& line) {
  if (file_has_line(file, line)) return true;
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    vlan_warn("cannot open %s: %s", file, std::strerror(errno));
    return false;
  }
  const std::string text = line + "\n";
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!whole) vlan_warn("cannot record '%s' in %s", line.c_str(), file);
  return whole;
}

void clear_lan2wan_policy() {
  if (!file_exists(kPolicyUndo)) return;
  VLAN_RUN(kSrcAction, ". %s", kPolicyUndo);
  VLAN_RUN(kSrcAction, "rm -f %s", kPolicyUndo);
}

void clear_routing_group_denyinternet_rule() {
  if (!file_exists(kGroupDenyUndo)) return;
  VLAN_RUN(kSrcAction, "sh /tmp/groupDeny.clr");
  VLAN_RUN(kSrcAction, "rm -f /tmp/groupDeny.clr");
}

void clear_tagbase_denyinternet_rule() {
  if (!file_exists(kTagDenyUndo)) return;
  VLAN_RUN(kSrcAction, "sh /tmp/tagDeny.clr");
  VLAN_RUN(kSrcAction, "rm -f /tmp/tagDeny.clr");
}

void clear_bridge_if_brx_rule() {
  if (!file_exists(kBrxUndo)) return;
  VLAN_RUN(kSrcAction, "sh /tmp/bridge_if_brx.clr");
  VLAN_RUN(kSrcAction, "rm -f /tmp/bridge_if_brx.clr");
}

void clear_ether_vlan_interface(vlan_ctx& ctx, int choice) {
  char a[kIfNameLen], b[kIfNameLen];
  get_text(ctx, kLastWanIfName, a, sizeof a);
  get_text(ctx, kMainWanIfName, b, sizeof b);
  VLAN_RUN(kSrcAction, "ifconfig | grep \"%s\\.\" | awk '{print $1}' > %s", "eth0", kCleanIf);
  for (std::string l : file_lines(kCleanIf)) {
    if (l.size() > kIfNameLen - 1) l.resize(kIfNameLen - 1);
    if (l.empty()) continue;
    if (!support::is_ifname(l)) {
      vlan_warn("'%s' in %s is not an interface name: not removed", l.c_str(), kCleanIf);
      continue;
    }
    const bool wan = belongs_to(l, a) || belongs_to(l, b);
    if ((choice == kChoiceWan && !wan) || (choice == kChoiceLan && wan)) continue;
    VLAN_RUN(kSrcAction, "vconfig rem %s", l.c_str());
  }
}

}  // namespace vlan
