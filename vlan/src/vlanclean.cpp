// Clean-up: the undo scripts of earlier runs are run and removed, stale eth0 VLAN interfaces removed.
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "store.h"
#include "support/checks.h"
#include "support/files.h"
#include "undo.h"
#include "vlan.h"

namespace vlan {
namespace {

// Collapses runs of blanks as the shell does for an unquoted echo.
std::string as_echoed(const std::string& text, Echo echo) {
  if (echo == Echo::kQuoted) return text;
  std::string out;
  for (char c : text) {
    // Leading blanks go too, because an empty result counts like a preceding blank: "  a   b "
    // becomes "a b".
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

off_t size_of(const char* file) {
  struct stat st {};
  return ::stat(file, &st) == 0 ? st.st_size : -1;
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
  // The next character must end the name or be a dot: for "eth0.2", "eth0.2.5" belongs but
  // "eth0.20" does not.
  return ifname.compare(0, n, wan) == 0 && (ifname.size() == n || ifname[n] == '.');
}

}  // namespace

bool file_exists(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

int ran(int result, const char* fmt) {
  if (result != 127 || fmt == nullptr) return result;
  static std::set<std::string> named;
  const std::string tool(fmt, std::strcspn(fmt, " "));
  for (const char* t : {"iptables", "ip6tables", "ebtables", "brctl", "vconfig", "ifconfig"})
    if (tool == t && named.insert(tool).second)
      vlan_warn("%s not found: what this run makes with it is left out", t);
  return result;
}

UndoMark::UndoMark(const char* file) : file_(file), size_(size_of(file)) {}

bool UndoMark::take_back() const {
  const off_t now = size_of(file_);
  if (now == size_) return true;
  const bool ok = size_ < 0 ? ::unlink(file_) == 0 || errno == ENOENT : ::truncate(file_, size_) == 0;
  if (!ok) vlan_warn("cannot take back the lines written ahead to %s: %s", file_, std::strerror(errno));
  return ok;
}

bool undo_append(const char* source, const char* function, int line, const char* file,
                 const std::string& text, Echo echo, bool once) {
  const std::string echoed = as_echoed(text, echo);
  if (once && file_has_line(file, echoed)) return true;
  const UndoMark mark(file);
  const off_t before = size_of(file);
  const int rc =
      ::_exec_cmd(support::tid(), source, function, line,
                  echo == Echo::kQuoted ? "echo \"%s\" >> %s" : "echo %s >> %s", text.c_str(), file);
  // The shell's status alone does not tell a line cut short by a full file system.
  if (rc == 0 && size_of(file) == (before < 0 ? 0 : before) + static_cast<off_t>(echoed.size() + 1))
    return true;
  mark.take_back();
  return false;
}

bool undo_record(const char* file, const std::string& line) {
  if (file_has_line(file, line)) return true;
  const UndoMark mark(file);
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (whole && closed) return true;
  mark.take_back();
  return false;
}

int run_recorded(const char* source, const char* function, int line, const char* file,
                 const std::string& text, Echo echo, bool once, const std::string& command) {
  const UndoMark mark(file);
  if (!undo_append(source, function, line, file, text, echo, once)) {
    vlan_warn("left out: %s (its undo line cannot be written to %s)", command.c_str(), file);
    return -1;
  }
  const int rc =
      ran(::_exec_cmd(support::tid(), source, function, line, "%s", command.c_str()), command.c_str());
  if (rc != 0) {
    // A refused rule keeps no undo line: the next run would take it for installed.
    mark.take_back();
    vlan_warn("left out: %s (refused, status %d)", command.c_str(), rc);
  }
  return rc;
}

void clear_lan2wan_policy() {
  if (file_exists(kPolicyUndo)) {
    VLAN_RUN(kSrcAction, ". %s", kPolicyUndo);
    VLAN_RUN(kSrcAction, "rm -f %s", kPolicyUndo);
  }
  // The script's last lines remove the chains, and they are written after the chains' rules: a run
  // stopped before them, or one that could not write the script at all, leaves chains only their names
  // find. The chains are vlan's own; where the script removed them these commands fail.
  for (const char* chain : {"L2W_POLICY_B", "L2W_POLICY"}) {
    VLAN_RUN(kSrcAction, "iptables -t mangle -D %s -i br+ -j %s",
             std::strcmp(chain, "L2W_POLICY") == 0 ? "PREROUTING" : "FORWARD", chain);
    VLAN_RUN(kSrcAction, "iptables -t mangle -F %s", chain);
    VLAN_RUN(kSrcAction, "iptables -t mangle -X %s", chain);
  }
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
  // The kernel's own list: every eth0 VLAN interface, up or down (a run stopped between "vconfig add"
  // and "ifconfig up" leaves one down), and no other name; it needs no file under /tmp, so a full or
  // read-only /tmp does not keep the clear from finding them.
  struct if_nameindex* list = ::if_nameindex();
  if (list == nullptr) {
    vlan_warn("cannot list the interfaces: %s; no eth0 VLAN interface removed", std::strerror(errno));
    return;
  }
  std::vector<std::string> names;
  for (const struct if_nameindex* i = list; i->if_index != 0 && i->if_name != nullptr; ++i)
    if (std::strncmp(i->if_name, "eth0.", 5) == 0) names.emplace_back(i->if_name);
  ::if_freenameindex(list);
  for (const std::string& l : names) {
    if (!support::is_ifname(l)) {
      vlan_warn("'%s' is not an interface name: not removed", l.c_str());
      continue;
    }
    const bool wan = belongs_to(l, a) || belongs_to(l, b);
    if ((choice == kChoiceWan && !wan) || (choice == kChoiceLan && wan)) continue;
    VLAN_RUN(kSrcAction, "vconfig rem %s", l.c_str());
  }
}

}  // namespace vlan
