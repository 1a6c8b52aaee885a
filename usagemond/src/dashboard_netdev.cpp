/*
 * Gathers interface, CPU, memory, connection and access-point figures from /proc, command output
 * and record files. The parsers work on text alone and report what they could not use; the readers
 * fetch the text with read_text or run_capture, pass it to a parser and log its complaints.
 * main_netdev_info begins a pass: it makes the cached access-point records stale and refills the
 * interface table that the lookups search, while main_netdev_alive fills the table of live names.
 * The tables and static buffers have no lock here, so two threads must not run the same reader at
 * once.
 */
#include "dashboard_netdev.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "dashboard_log.h"

extern char** environ;

namespace usagemond {

// main_netdev_info fills found and main_netdev_alive fills alive. In both an empty name ends the
// used part, and a full table has no such end, so loops also need the kNetdevMax bound.
netdev_tables netdev;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

// Next whitespace-separated word; empty at the end.
std::string_view next_word(std::string_view& s) {
  s = skip_blanks(s);
  size_t n = 0;
  while (n < s.size() && !is_blank(s[n])) ++n;
  std::string_view w = s.substr(0, n);
  s.remove_prefix(n);
  return w;
}

// Next line without its newline; false at the end of the text.
bool next_line(std::string_view& s, std::string_view& line) {
  if (s.empty()) return false;
  size_t nl = s.find('\n');
  line = s.substr(0, nl);
  // A last line without a newline is still returned. A blank line returns true with an empty view,
  // so only the end of the text stops a caller's loop.
  s.remove_prefix(nl == std::string_view::npos ? s.size() : nl + 1);
  return true;
}

// The whole word must be a number: from_chars takes no sign for an unsigned type and reports
// overflow, and the end check refuses trailing text such as "12kB".
bool parse_u64(std::string_view w, uint64_t& v) {
  if (w.empty()) return false;
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  return ec == std::errc() && p == w.data() + w.size();
}

// Unsigned decimal at the front of s (digits only); false when there is none or it overflows.
bool take_u64(std::string_view& s, uint64_t& v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p == s.data()) return false;
  s.remove_prefix(static_cast<size_t>(p - s.data()));
  return true;
}

bool take(std::string_view& s, std::string_view lit) {
  if (!s.starts_with(lit)) return false;
  s.remove_prefix(lit.size());
  return true;
}

// Cuts the name to kIfNameSize - 1 bytes and adds the NUL; src itself needs no terminator.
void copy_name(char (&dst)[kIfNameSize], std::string_view src) {
  size_t n = src.size() < kIfNameSize - 1 ? src.size() : kIfNameSize - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// Whole small file into buf (NUL-terminated); false when it cannot be opened.
bool read_text(const char* path, char* buf, int cap, int* len, int* err) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return false;
  }
  int n = 0;
  // One read may return only part of the file, so it goes on until the end, an error or a full
  // buffer. One byte is kept for the NUL, and text past cap - 1 bytes is dropped.
  while (n < cap - 1) {
    ssize_t r = ::read(fd, buf + n, static_cast<size_t>(cap - 1 - n));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += static_cast<int>(r);
  }
  ::close(fd);
  buf[n] = '\0';
  *len = n;
  return true;
}

}  // namespace

// ---- pure parsers -----------------------------------------------------------------------------------

netdev_parse_result parse_proc_net_dev(std::string_view text, netdev_entry (&out)[kNetdevMax]) {
  netdev_parse_result r;
  // out is a reference to the whole array, so sizeof covers every entry. Clearing it leaves an
  // empty table for a short file and an empty name after the last stored entry.
  std::memset(out, 0, sizeof out);
  std::string_view line;
  // The first two lines are column headings.
  for (int i = 0; i < 2; ++i)
    if (!next_line(text, line)) {
      r.short_file = true;
      return r;
    }
  while (next_line(text, line)) {
    if (r.stored == kNetdevMax) {
      r.overflow = true;
      break;
    }
    // "  name: n1 n2 ..."; the kernel lets a wide first counter touch the colon ("eth0:123456789").
    std::string_view rest = skip_blanks(line);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      ++r.bad_lines;
      continue;
    }
    std::string_view name = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    netdev_entry e{};
    int got = 0;
    // A name that does not fit rejects its line instead of being cut, because a cut name could be
    // mistaken for another interface.
    bool ok = name.size() < kIfNameSize && name.find_first_of(" \t") == std::string_view::npos;
    for (std::string_view w; ok && !(w = next_word(rest)).empty();) {
      // The test for 16 comes first, so a seventeenth number marks the line bad instead of being
      // written past the counters. Too few numbers are caught after the loop.
      if (got == 16 || !parse_u64(w, e.counters[got])) ok = false;
      ++got;
    }
    if (!ok || got != 16) {
      ++r.bad_lines;
      continue;
    }
    copy_name(e.name, name);
    out[r.stored++] = e;
  }
  return r;
}

alive_parse_result parse_alive_names(std::string_view text, char (&out)[kNetdevMax][kIfNameSize]) {
  alive_parse_result r;
  std::memset(out, 0, sizeof out);
  std::string_view line;
  while (next_line(text, line)) {
    if (line.find(':') != std::string_view::npos) continue;  // alias interface such as eth0:1
    std::string_view name = skip_blanks(line);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    if (name.empty()) continue;
    if (r.stored == kNetdevMax) {
      r.overflow = true;
      break;
    }
    copy_name(out[r.stored++], name);
  }
  return r;
}

// Returns how many of the 51 numbers were read before the first mismatch: 17 triplets, one of
// totals and eight for each band. rec is cleared first, so fields that were not reached are 0.
int parse_ap_record(std::string_view line, ap_record& rec) {
  std::memset(&rec, 0, sizeof rec);
  // Lists the destinations in the order of the text, which runs triplet by triplet while the bands
  // are indexed by j first. The fourth number goes to g24[0][0], the fifth to g24[1][0] and the
  // seventh to g24[0][1].
  uint64_t* slots[51];
  int k = 0;
  for (int i = 0; i < 3; ++i) slots[k++] = &rec.total[i];
  for (auto* band : {&rec.g24, &rec.g50})
    for (int vap = 0; vap < 8; ++vap)
      for (int j = 0; j < 3; ++j) slots[k++] = &(*band)[j][vap];
  int got = 0;
  std::string_view s = line;
  if (!take(s, "APMgnt_Info_Traffic_@")) return 0;
  // The totals triplet, then each band behind "_@": eight triplets, each closed by '@'.
  for (int t = 0; t < 17; ++t) {
    // Triplet 0 holds the totals, 1 to 8 fill g24 and 9 to 16 fill g50, so a band begins at 1 and
    // at 9.
    if ((t == 1 || t == 9) && !take(s, "_@")) return got;
    for (int j = 0; j < 3; ++j) {
      if (!take_u64(s, *slots[got])) return got;
      // The number counts before its separator is checked, as with sscanf, so a record that lacks
      // only the final '@' still gives 51.
      ++got;
      if (!take(s, j < 2 ? "," : "@")) return got;
    }
  }
  return got;
}

// Returns 1 for the name plus 1 for each percentage read, so a complete line gives 11. Only the
// digits before the dot are kept: "96.53" is stored as 96.
int find_cpu_info(std::string_view line, cpu_line& out) {
  std::memset(&out, 0, sizeof out);
  std::string_view s = line;
  if (next_word(s).empty()) return 0;  // "Average:"
  std::string_view name = next_word(s);
  if (name.empty()) return 0;
  size_t n = name.size() < sizeof out.name - 1 ? name.size() : sizeof out.name - 1;
  std::memcpy(out.name, name.data(), n);
  int got = 1;
  for (int i = 0; i < 10; ++i) {
    std::string_view w = next_word(s);
    size_t dot = w.find('.');
    if (dot == std::string_view::npos || dot == 0) return got;
    int v = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + dot, v);
    if (ec != std::errc() || p != w.data() + dot) return got;
    out.pct[i] = v;
    ++got;
  }
  return got;
}

// Takes values from the "Average:" lines only; the other lines just add to r.lines. Usage is 100
// less the tenth percentage, mpstat's idle column: an idle of 96.53 is read as 96 and gives 4.
mpstat_parse_result parse_mpstat(std::string_view output) {
  mpstat_parse_result r;
  std::string_view line;
  int stored = 0;
  while (next_line(output, line)) {
    ++r.lines;
    // Without this the heading of the averages would be logged as a bad line, since find_cpu_info
    // stops at its first column title and returns 1.
    if (line.starts_with("Average:     CPU")) continue;
    if (!line.starts_with("Average:")) continue;
    cpu_line c;
    int got = find_cpu_info(line, c);
    if (got != 11) {
      // Only the first four counts are kept while bad goes on rising, so whoever reads bad_count
      // must stop at 4, as query_cpu does. The unknown names below follow the same rule.
      if (r.bad < 4) r.bad_count[r.bad] = got;
      ++r.bad;
      continue;
    }
    int usage = 100 - c.pct[9];
    std::string_view name(c.name);
    int32_t* slot = name == "all" ? &r.snap.all
                    : name == "0" ? &r.snap.core0
                    : name == "1" ? &r.snap.core1
                    : name == "2" ? &r.snap.core2
                    : name == "3" ? &r.snap.core3
                                  : nullptr;
    if (slot == nullptr) {
      if (r.unknown < 4) std::memcpy(r.unknown_names[r.unknown], c.name, sizeof c.name);
      ++r.unknown;
      continue;
    }
    *slot = usage;
    ++stored;
  }
  // One stored value is enough to make the snapshot valid; a CPU without a usable line keeps its
  // initial value.
  if (stored > 0) r.snap.valid = 1;
  return r;
}

// Uses the highest core number plus one instead of counting lines, so a core missing in between
// does not lower the result: cpu0 and cpu3 give 4. Text with no numbered core gives 0, and more
// than 4 is reported as 4.
int parse_cpu_count(std::string_view proc_stat) {
  std::string_view line;
  int largest = -1;
  while (next_line(proc_stat, line)) {
    if (!line.starts_with("cpu") || line.starts_with("cpu ")) continue;
    std::string_view rest = line.substr(3);
    int n = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (ec != std::errc() || p == rest.data()) continue;
    if (n > largest) largest = n;
  }
  int count = largest + 1;
  return count > 4 ? 4 : count;
}

// Expects MemTotal and MemFree as the first two lines, in that order and in kB. Anything else ends
// the loop with a value still 0, which is reported as kMemNoValues with -1.
long parse_mem_usage(std::string_view meminfo, int as_percent, mem_detail* detail) {
  mem_detail scratch;
  mem_detail& d = detail ? *detail : scratch;
  uint64_t total = 0, free_kb = 0;
  std::string_view line;
  const std::string_view want[2] = {"MemTotal:", "MemFree:"};
  uint64_t* dst[2] = {&total, &free_kb};
  for (int i = 0; i < 2; ++i) {
    if (!next_line(meminfo, line) || !line.starts_with(want[i])) break;
    std::string_view rest = line.substr(want[i].size());
    std::string_view num = next_word(rest);
    if (!parse_u64(num, *dst[i]) || next_word(rest) != "kB") break;
  }
  d.total = static_cast<unsigned long>(total);
  // This is total less free, so the used kB. It is signed so that a free value above the total
  // shows as a negative number in get_mem_usage's warning.
  d.remain = static_cast<long>(total) - static_cast<long>(free_kb);
  if (total == 0 || free_kb == 0) {
    d.why = kMemNoValues;
    return -1;
  }
  if (free_kb > total) {
    d.why = kMemNegative;
    return -1;
  }
  d.why = kMemOk;
  uint64_t used = total - free_kb;
  // Only the value 1 asks for a percentage, rounded down: a total of 1000 with 667 free gives 33.
  // Other values give kB.
  return as_percent == 1 ? static_cast<long>(used * 100 / total) : static_cast<long>(used);
}

int netsession_percent(std::string_view max_text, std::string_view lines_text) {
  std::string_view m = max_text, l = lines_text;
  uint64_t max = 0, lines = 0;
  if (!take_u64(m = skip_blanks(m), max) || max == 0) return 0;
  if (!take_u64(l = skip_blanks(l), lines)) return 0;
  // netstat prints two heading lines, which are taken off the count: 3279 lines against a maximum
  // of 65536 give 3277 * 100 / 65536 = 5. Counts of 0 and 1 stay as they are, so the unsigned
  // subtraction cannot wrap.
  uint64_t sessions = lines > 1 ? lines - 2 : lines;
  uint64_t pct = sessions * 100 / max;
  return pct > 100 ? 100 : static_cast<int>(pct);
}

// ---- readers ----------------------------------------------------------------------------------------

bool run_capture(const char* command, char* out, int cap, int* len, stop_predicate stop) {
  *len = 0;
  out[0] = '\0';
  // A plain "program arg ..." line runs without a shell in between; pipelines go through /bin/sh.
  std::string_view cmd(command);
  // A character that means something to the shell rules out the direct start, and so does a
  // relative program name, because posix_spawn does not search PATH.
  bool plain =
      cmd.find_first_of("|&;<>()$`\\\"'*?[#~=%{}\n") == std::string_view::npos && cmd.starts_with("/");
  char words[256];
  char* argv[16];
  if (plain) {
    int n = std::snprintf(words, sizeof words, "%s", command);
    int argc = 0;
    char* save = nullptr;
    // Stops at 15 words so that the closing null pointer still fits into argv.
    for (char* w = ::strtok_r(words, " \t", &save); w != nullptr && argc < 15;
         w = ::strtok_r(nullptr, " \t", &save))
      argv[argc++] = w;
    argv[argc] = nullptr;
    // A line too long for words was cut, so it goes to the shell, which gets the full command.
    plain = n < static_cast<int>(sizeof words) && argc > 0;
  }
  if (!plain) {
    argv[0] = const_cast<char*>("sh");
    argv[1] = const_cast<char*>("-c");
    argv[2] = const_cast<char*>(command);
    argv[3] = nullptr;
  }
  int fds[2];
  // The flag is set as the pipe is made, so a tool started by another thread at that moment cannot
  // inherit the write end and hold back the end of file. The copy that dup2 puts on descriptor 1
  // does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // posix_spawn shares the daemon's memory until the exec instead of copying its page tables (the
  // access-point histories are large): the tool costs the daemon almost nothing to start. The child
  // gets its own process group (so a stop can end the whole pipeline), an empty signal mask and
  // /dev/null as its input.
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int err = ::posix_spawn(&pid, plain ? argv[0] : "/bin/sh", &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    // posix_spawn returns its error instead of setting errno, and the callers log errno. It is set
    // after the closes, which could change it.
    errno = err;
    return false;
  }
  ::close(fds[1]);
  bool ended = false;
  for (;;) {
    if (stop != nullptr && stop()) {
      ended = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // The 100 ms limit bounds how long a silent tool can delay the next call of stop.
    int pr = ::poll(&p, 1, 100);
    if (pr < 0 && errno != EINTR) break;
    if (pr <= 0) continue;
    char sink[512];
    // Once out is full the rest goes to sink and is thrown away, so the tool does not block on a
    // full pipe and can finish.
    char* dst = *len < cap - 1 ? out + *len : sink;
    size_t room = *len < cap - 1 ? static_cast<size_t>(cap - 1 - *len) : sizeof sink;
    ssize_t r = ::read(fds[0], dst, room);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (dst != sink) *len += static_cast<int>(r);
  }
  ::close(fds[0]);
  out[*len] = '\0';
  // Asked to stop: the tool and whatever it started end now, so nothing outlives the daemon.
  if (ended) ::kill(-pid, SIGKILL);
  int status;
  // Reaps the child so that no zombie stays behind. Its exit status is not used: true means the
  // tool was started, and the output may be empty or, after a stop, partial.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return true;
}

// The new pass is declared before the read, so access-point records are fetched again even if
// /proc/net/dev cannot be opened. In that case found keeps the table of the pass before.
void main_netdev_info() {
  ap_traffic_new_pass();
  // Kept between passes so a pass allocates nothing.
  static char buf[64 * 1024];
  int len = 0, err = 0;
  if (!read_text("/proc/net/dev", buf, sizeof buf, &len, &err)) {
    DH_WARN("main_netdev_info", "fopen(/proc/net/dev) failed(%s)!", std::strerror(err));
    return;
  }
  netdev_parse_result r = parse_proc_net_dev(std::string_view(buf, static_cast<size_t>(len)), netdev.found);
  if (r.short_file) DH_WARN("main_netdev_info", "SOMETHING ERROR");
  for (int i = 0; i < r.bad_lines; ++i) DH_WARN("find_dev_info", "sscanf error(res!=17)");
  if (r.overflow) DH_WARN("main_netdev_info", "record overflow: idx(%d)", kNetdevMax);
  if (!r.short_file && r.stored == 0) DH_WARN("main_netdev_info", "SOMETHING ERROR");
}

void main_netdev_alive() {
  // Without -a ifconfig lists only interfaces that are up, which is what makes a name in this
  // table count as alive. awk reduces each to one name per line, the form parse_alive_names
  // expects.
  static const char* const kCmd = "/sbin/ifconfig | /usr/bin/awk '/Link encap/{print $1}'";
  static char buf[8 * 1024];
  int len = 0;
  if (!run_capture(kCmd, buf, sizeof buf, &len, server_stopping)) {
    DH_WARN("main_netdev_alive", "popen(%s) error(%s)!", kCmd, std::strerror(errno));
    return;
  }
  alive_parse_result r = parse_alive_names(std::string_view(buf, static_cast<size_t>(len)), netdev.alive);
  if (r.overflow) DH_WARN("main_netdev_alive", "record overflow: idx(%d)", kNetdevMax);
  if (r.stored == 0) DH_WARN("main_netdev_alive", "SOMETHING ERROR");
}

// Loopback is reported as not alive even when it is listed.
int netdev_is_alive(const char* name) {
  if (std::strcmp(name, "lo") == 0) return 0;
  for (int i = 0; i < kNetdevMax && netdev.alive[i][0] != '\0'; ++i)
    if (std::strcmp(netdev.alive[i], name) == 0) return 1;
  return 0;
}

// Matches by prefix, dropping the pattern from its first '*' on. Returns the index so that a
// caller can go on from index + 1 to find the next match, or -1 when there is none.
int netdev_lookup(int start, const char* pattern, const netdev_entry** entry) {
  if (start < 0 || start >= kNetdevMax) return -1;
  std::string_view pat(pattern);
  pat = pat.substr(0, pat.find('*'));
  for (int i = start; i < kNetdevMax && netdev.found[i].name[0] != '\0'; ++i) {
    if (std::string_view(netdev.found[i].name).starts_with(pat)) {
      if (entry) *entry = &netdev.found[i];
      return i;
    }
  }
  return -1;
}

// Needs the exact name. The pointer leads into netdev.found, so the next main_netdev_info
// overwrites what it points to.
const netdev_entry* netdev_find(const char* name) {
  for (int i = 0; i < kNetdevMax && netdev.found[i].name[0] != '\0'; ++i)
    if (std::strcmp(netdev.found[i].name, name) == 0) return &netdev.found[i];
  return nullptr;
}

// A file that cannot be opened gives 0 without a warning; an incomplete record gives 0 with one,
// and rec then holds the fields read so far.
int get_ap_traffic_info(const char* path, ap_record& rec) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  // One record line is under 1 KiB; a longer first line is not a record.
  char buf[1024];
  int n = 0;
  while (n < static_cast<int>(sizeof buf) - 1) {
    ssize_t r = ::read(fd, buf + n, sizeof buf - 1 - static_cast<size_t>(n));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += static_cast<int>(r);
    if (std::memchr(buf, '\n', static_cast<size_t>(n)) != nullptr) break;
  }
  ::close(fd);
  std::string_view text(buf, static_cast<size_t>(n));
  std::string_view line = text.substr(0, text.find('\n'));
  int got = parse_ap_record(line, rec);
  if (got != 51) {
    DH_WARN("get_ap_traffic_info", "sscanf rturn %d, should be 17*3", got);
    return 0;
  }
  return 1;
}

namespace {

constexpr int kAps = 128;
// Holds each record for one pass, so repeated requests cost one file read. pass starts at 1 so
// that the initial 0 in read_in counts as stale.
struct ap_cache {
  unsigned pass = 1;
  unsigned read_in[kAps] = {};  // the pass in which the record was read (0: never)
  int ok[kAps] = {};
  ap_record rec[kAps];
};
ap_cache g_ap;

}  // namespace

void ap_traffic_new_pass() { ++g_ap.pass; }

// A failed read is remembered too, so a missing file is tried once per pass. rec is left untouched
// whenever the result is 0.
int ap_traffic_this_pass(int n, ap_record& rec) {
  if (n < 0 || n >= kAps) return 0;
  if (g_ap.read_in[n] != g_ap.pass) {
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/aptraffic/APTraffic_%d", n);
    g_ap.ok[n] = get_ap_traffic_info(path, g_ap.rec[n]);
    g_ap.read_in[n] = g_ap.pass;
  }
  if (g_ap.ok[n]) rec = g_ap.rec[n];
  return g_ap.ok[n];
}

// mpstat takes two samples one second apart, so this blocks for about two seconds unless
// query_stopping ends it early.
cpu_snapshot query_cpu(bool* no_output) {
  static const char* const kCmd = "/usr/bin/mpstat -P ALL 1 2";
  static char buf[16 * 1024];
  int len = 0;
  *no_output = false;
  if (!run_capture(kCmd, buf, sizeof buf, &len, query_stopping)) {
    DH_WARN("query_cpu", "popen(/usr/bin/mpstat -P ALL 1 2) failed(%s)!", std::strerror(errno));
    return cpu_snapshot{};
  }
  mpstat_parse_result r = parse_mpstat(std::string_view(buf, static_cast<size_t>(len)));
  for (int i = 0; i < r.unknown && i < 4; ++i)
    DH_WARN("query_cpu", "unknow cpu-core index(%s)", r.unknown_names[i]);
  for (int i = 0; i < r.bad && i < 4; ++i)
    DH_WARN("find_cpu_info", "sscanf rturn %d, should be 11", r.bad_count[i]);
  // Tells a tool that printed nothing from one whose output could not be used; both leave the
  // snapshot not valid.
  if (r.lines == 0) *no_output = true;
  return r.snap;
}

int get_proc_cpu_nr() {
  static char buf[32 * 1024];
  int len = 0, err = 0;
  if (!read_text("/proc/stat", buf, sizeof buf, &len, &err)) {
    DH_WARN("get_proc_cpu_nr", "Cannot open %s: %s", "/proc/stat", std::strerror(err));
    return 0;
  }
  return parse_cpu_count(std::string_view(buf, static_cast<size_t>(len)));
}

long get_mem_usage(int as_percent) {
  // Only the first two lines of the file are parsed, so a small buffer that cuts off the rest is
  // enough.
  char buf[512];
  int len = 0, err = 0;
  if (!read_text("/proc/meminfo", buf, sizeof buf, &len, &err)) {
    DH_WARN("get_mem_usage", "Cannot open /proc/meminfo: %s", std::strerror(err));
    return -1;
  }
  mem_detail d;
  long v = parse_mem_usage(std::string_view(buf, static_cast<size_t>(len)), as_percent, &d);
  if (d.why == kMemNoValues) DH_WARN("get_mem_usage", "Can not get MemTotal & MemFree");
  if (d.why == kMemNegative)
    DH_WARN("get_mem_usage", "Error: mem_total(%lukB),mem_remain(%ld)", d.total, d.remain);
  return v;
}

// Returns 0 when either source cannot be read, the same value as for no sessions; only the warning
// tells them apart.
int get_netsession_usage() {
  char max_text[64];
  int len = 0, err = 0;
  if (!read_text("/proc/sys/net/netfilter/nf_conntrack_max", max_text, sizeof max_text, &len, &err)) {
    DH_WARN("get_netsession_usage", "Cann't open /proc/sys/net/netfilter/nf_conntrack_max(%s)",
            std::strerror(err));
    return 0;
  }
  static char out[4096];
  int olen = 0;
  if (!run_capture("/bin/netstat -aunt | /usr/bin/wc -l", out, sizeof out, &olen, server_stopping)) {
    DH_WARN("get_netsession_usage", "Cann't open (/bin/netstat -aunt | /bin/wc -l)(%s)",
            std::strerror(errno));
    return 0;
  }
  return netsession_percent(std::string_view(max_text, static_cast<size_t>(len)),
                            std::string_view(out, static_cast<size_t>(olen)));
}

}  // namespace usagemond
