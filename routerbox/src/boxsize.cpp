/*
 * Caps a box's memory and CPUs through cgroup v1 directories and has lxcfs present those caps as
 * the machine's own figures. BoxCgroups::make finds this process's place in each hierarchy,
 * creates a child directory there and writes the limits, recording every directory so that remove
 * can undo a half-finished attempt. join only works after make, since it writes to the
 * cgroup.procs paths that make stored. show_box_size runs separately inside the box: it forks
 * lxcfs, waits for its files to appear, and only then binds them over /proc and /sys. Failures
 * come back as text, with an empty string for success.
 */
#include "boxsize.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sstream>
#include <thread>

#include "sysutil.h"

namespace routerbox::detail {
namespace {

constexpr const char* kLxcfsDir = "/run/routerbox/lxcfs";
constexpr const char* kLxcfsLog = "/var/log/lxcfs.log";
constexpr unsigned kCfsPeriodUs = 100000;
// What containers lay over their /proc and /sys from lxcfs.
constexpr const char* kProcFiles[] = {"meminfo", "stat",  "cpuinfo",  "uptime",
                                      "loadavg", "swaps", "diskstats"};

// The two strings are joined directly to give a directory, so own is either empty (the process
// sits at the mount's root) or starts with a slash.
struct Hierarchy {
  std::string mount;  // where this machine mounts it
  std::string own;    // this process's cgroup in it
};

// The cgroup v1 hierarchy that has `controller`, from this process's mountinfo and cgroup files.
bool find_hierarchy(const std::string& controller, Hierarchy& h) {
  // Two lookups are needed: mountinfo tells where the hierarchy is mounted and which part of it
  // the mount shows, and the cgroup file tells where this process sits in it.
  std::string mountinfo, cgroups;
  if (!read_file("/proc/self/mountinfo", mountinfo) || !read_file("/proc/self/cgroup", cgroups)) return false;
  // Compares whole items of a comma list, so "cpu" matches in "rw,cpu,cpuacct" but not in
  // "rw,cpuset".
  auto has = [&](const std::string& list) {
    std::stringstream in(list);
    for (std::string w; std::getline(in, w, ',');)
      if (w == controller) return true;
    return false;
  };
  std::string root;
  bool found = false;
  std::istringstream mi(mountinfo);
  for (std::string line; std::getline(mi, line);) {
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    std::istringstream f(line);
    std::string id, parent, dev, r, point, opts, w;
    if (!(f >> id >> parent >> dev >> r >> point >> opts)) continue;
    // The number of optional fields varies and may be zero, so the lone "-" is the only reliable
    // mark of where the file system type begins.
    while (f >> w && w != "-") {}
    std::string fstype, source, super;
    if (!(f >> fstype >> source >> super) || fstype != "cgroup" || !has(super)) continue;
    h.mount = point;
    root = r;
    found = true;
    break;
  }
  if (!found) return false;
  std::istringstream cg(cgroups);
  for (std::string line; std::getline(cg, line);) {
    // A line reads id:controllers:path, as in "4:memory:/a/b". The cgroup v2 line has an empty
    // controller list and therefore never matches.
    const size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos || !has(line.substr(a + 1, b - a - 1))) continue;
    std::string path = line.substr(b + 1);
    // Paths are from the hierarchy's root; the mount may show only a part of it.
    if (root != "/" && path.compare(0, root.size(), root) == 0) path = path.substr(root.size());
    // With the mount's root at "/a" and a process path of "/a/b", own becomes "/b"; a process at
    // the root itself gets an empty own, so no stray slash is appended to the mount.
    h.own = path == "/" ? "" : path;
    return true;
  }
  return false;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

bool put(const std::string& path, const std::string& value, std::string* why) {
  if (write_file_in_place(path, value)) return true;
  *why = errno_text("write " + value + " to " + path);
  return false;
}

// Removes cgroups an earlier box of a process that is gone left (a process killed before its end).
void remove_stale(const std::string& parent) {
  DIR* d = ::opendir(parent.c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind("routerbox-", 0) != 0) continue;
    // The 10 skips the "routerbox-" prefix, and strtol stops at the next dash: "routerbox-812-0"
    // gives 812, the process that made the cgroup.
    const long pid = std::strtol(name.c_str() + 10, nullptr, 10);
    // Only ESRCH proves the maker is gone. A kill refused for lack of permission still means a
    // live process, so its cgroup is left alone.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::rmdir((parent + "/" + name).c_str());
  }
  ::closedir(d);
}

// Counts the boxes made by this process: it keeps their cgroup names distinct and shifts each
// one's starting CPU in make.
std::atomic<unsigned> g_boxes{0};

// In lxcfs's own mount namespace: the hierarchies this process is in (its /proc/self/cgroup lines),
// each mounted under /sys/fs/cgroup as the machine mounts them.
void mount_cgroups() {
  std::string lines;
  if (!read_file("/proc/self/cgroup", lines) || !make_dirs("/sys/fs/cgroup") ||
      ::mount("tmpfs", "/sys/fs/cgroup", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755") != 0)
    return;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    // An empty controller list marks the cgroup v2 hierarchy, which has its own file system type
    // and takes no controller options.
    if (controllers.empty()) {
      if (make_dirs("/sys/fs/cgroup/unified"))
        ::mount("cgroup2", "/sys/fs/cgroup/unified", "cgroup2", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
      continue;
    }
    // The controller list serves as both directory name and mount options, as with "cpu,cpuacct".
    // A named hierarchy has no controllers: "name=systemd" goes to the directory "systemd" with
    // the options "none,name=systemd".
    std::string dir = controllers, opts = controllers;
    if (controllers.rfind("name=", 0) == 0) {
      dir = controllers.substr(5);
      opts = "none," + controllers;
    }
    const std::string at = "/sys/fs/cgroup/" + dir;
    if (make_dirs(at)) ::mount("cgroup", at.c_str(), "cgroup", MS_NOSUID | MS_NODEV | MS_NOEXEC, opts.c_str());
  }
}

}  // namespace

std::vector<unsigned> parse_cpu_list(const std::string& text) {
  std::vector<unsigned> out;
  // Trimming matters because kernel files end in a newline, which the end-of-number checks below
  // would reject as malformed.
  std::stringstream in(trimmed(text));
  for (std::string part; std::getline(in, part, ',');) {
    const size_t dash = part.find('-');
    char* end = nullptr;
    const unsigned long a = std::strtoul(part.c_str(), &end, 10);
    if (end == part.c_str()) return {};
    unsigned long b = a;
    if (dash != std::string::npos) {
      const char* second = part.c_str() + dash + 1;
      b = std::strtoul(second, &end, 10);
      if (end == second || *end != '\0' || b < a) return {};
    } else if (*end != '\0') {
      return {};
    }
    // The bound of 4096 keeps a huge range from filling memory; CPU numbers from there on are
    // dropped without an error.
    for (unsigned long c = a; c <= b && c < 4096; ++c) out.push_back(static_cast<unsigned>(c));
  }
  return out;
}

std::string cpu_list_text(const std::vector<unsigned>& cpus) {
  std::vector<unsigned> s = cpus;
  std::sort(s.begin(), s.end());
  std::string out;
  // Each pass takes one run from i to j: {6,7,0,1} sorts to 0,1,6,7 and gives "0-1,6-7".
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    while (j + 1 < s.size() && s[j + 1] == s[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(s[i]);
    if (j > i) out += "-" + std::to_string(s[j]);
    i = j + 1;
  }
  return out;
}

std::string BoxCgroups::make(unsigned memory_mib, unsigned cpus, std::string* note) {
  // Starts from nothing, so calling make again replaces the earlier cgroups instead of adding to
  // them.
  remove();
  std::string why;
  const std::string name =
      "routerbox-" + std::to_string(::getpid()) + "-" + std::to_string(g_boxes.fetch_add(1));
  auto child_of = [&](const char* controller, std::string& dir) {
    Hierarchy h;
    if (!find_hierarchy(controller, h)) {
      why = std::string("this machine has no cgroup v1 ") + controller + " hierarchy";
      return false;
    }
    const std::string parent = h.mount + h.own;
    remove_stale(parent);
    dir = parent + "/" + name;
    if (::mkdir(dir.c_str(), 0755) != 0) {
      why = errno_text("cgroup " + dir);
      return false;
    }
    // Recorded as soon as the directory exists, so that give_up also removes it when a later write
    // fails.
    dirs_.push_back(dir);
    procs_.push_back(dir + "/cgroup.procs");
    return true;
  };
  auto give_up = [&] {
    remove();
    return why;
  };

  if (memory_mib > 0) {
    std::string dir;
    if (!child_of("memory", dir) ||
        !put(dir + "/memory.limit_in_bytes", std::to_string(static_cast<unsigned long long>(memory_mib) << 20),
             &why))
      return give_up();
  }
  if (cpus > 0) {
    std::string dir;
    if (!child_of("cpuset", dir)) return give_up();
    // The limits come from the parent because a new cpuset starts out empty, and a child may only
    // hold CPUs and memory nodes its parent has.
    const std::string parent = dir.substr(0, dir.rfind('/'));
    std::string cpus_text, mems;
    if (!read_file(parent + "/cpuset.effective_cpus", cpus_text) &&
        !read_file(parent + "/cpuset.cpus", cpus_text)) {
      why = errno_text("read " + parent + "/cpuset.cpus");
      return give_up();
    }
    if (!read_file(parent + "/cpuset.effective_mems", mems) && !read_file(parent + "/cpuset.mems", mems)) {
      why = errno_text("read " + parent + "/cpuset.mems");
      return give_up();
    }
    const std::vector<unsigned> have = parse_cpu_list(cpus_text);
    if (have.empty()) {
      why = "cannot read the CPU list '" + trimmed(cpus_text) + "' of " + parent;
      return give_up();
    }
    // With the quota lxcfs numbers the box's CPUs from 0 whichever they are, so boxes side by side take
    // CPUs of their own (spread by process and box) instead of all crowding onto the first ones.
    std::string cpu_dir;
    const bool quota = child_of("cpu", cpu_dir);
    // A missing CPU quota is not fatal: the box keeps its CPU set, has_cpu_quota stays false, and
    // the reason is dropped.
    if (!quota) why.clear();
    std::vector<unsigned> take;
    const size_t n = std::min<size_t>(cpus, have.size());
    // With 16 CPUs, process 100 and n = 4, the first box starts at (500 + 4) % 16 = 8 and the
    // second at 12, so they get neighbouring blocks. The index wraps around the list. Without a
    // quota the box takes the first CPUs.
    const size_t start = quota ? (static_cast<size_t>(::getpid()) * 5 + g_boxes.load() * n) % have.size() : 0;
    for (size_t i = 0; i < n; ++i) take.push_back(have[(start + i) % have.size()]);
    cpu_list_ = cpu_list_text(take);
    if (n < cpus && note)
      *note = "the box has " + std::to_string(n) + " CPUs, not " + std::to_string(cpus) +
              ": this machine gives it no more";
    // Both files must be filled before join, as the kernel refuses processes in a cpuset that
    // lacks CPUs or memory nodes.
    if (!put(dir + "/cpuset.mems", trimmed(mems), &why) || !put(dir + "/cpuset.cpus", cpu_list_, &why))
      return give_up();
    // The quota is CPU time per period, summed over all CPUs: for 4 CPUs, 400000 us in every
    // 100000 us.
    if (quota) {
      if (!put(cpu_dir + "/cpu.cfs_period_us", std::to_string(kCfsPeriodUs), &why) ||
          !put(cpu_dir + "/cpu.cfs_quota_us", std::to_string(kCfsPeriodUs * n), &why))
        return give_up();
      cpu_quota_ = true;
    }
  }
  return {};
}

bool BoxCgroups::join() const {
  bool ok = true;
  for (const std::string& p : procs_) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
    // Writing "0" moves the writing process itself. ok comes last in the expression so that the
    // remaining cgroups are still tried after one has failed.
    ok = fd >= 0 && ::write(fd, "0", 1) == 1 && ok;
    if (fd >= 0) ::close(fd);
  }
  return ok;
}

void BoxCgroups::remove() {
  // The kernel lets a cgroup go once its last process is fully gone, a moment after it was reaped.
  for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it)
    for (int i = 0; i < 200 && ::rmdir(it->c_str()) != 0 && errno == EBUSY; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Each directory above gets up to 200 tries 5 ms apart, about a second, and only while it is
  // busy. One that still remains is forgotten here; remove_stale can collect it once this process
  // is gone.
  dirs_.clear();
  procs_.clear();
  cpu_list_.clear();
  cpu_quota_ = false;
}

std::string find_lxcfs() {
  for (const char* p : {"/usr/bin/lxcfs", "/usr/local/bin/lxcfs", "/bin/lxcfs"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

std::string show_box_size(const std::string& lxcfs, bool numbered_from_zero) {
  if (!make_dirs(kLxcfsDir)) return errno_text(std::string("mkdir ") + kLxcfsDir);
  // A shared mount of its own: what lxcfs mounts there from its own namespace shows in the box's.
  if (::mount("tmpfs", kLxcfsDir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=64k") != 0 ||
      ::mount(nullptr, kLxcfsDir, nullptr, MS_SHARED, nullptr) != 0)
    return errno_text(std::string("mount ") + kLxcfsDir);
  const pid_t pid = ::fork();
  if (pid < 0) return errno_text("fork");
  if (pid == 0) {
    // lxcfs reads the kernel's /proc files to make its own: in the box's namespace they are lxcfs's.
    if (::unshare(CLONE_NEWNS) != 0) _exit(126);
    // lxcfs reads the box's cgroups where the machine mounts them; the box's /sys has none of its own.
    mount_cgroups();
    const int log = ::open(kLxcfsLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    if (null >= 0) ::dup2(null, 0);
    // Keeps lxcfs, which goes on running, from holding the init's other descriptors open, which
    // could hide an end of file from whoever is at the far end.
    close_from(3);
    if (numbered_from_zero)
      ::execl(lxcfs.c_str(), "lxcfs", "--enable-cfs", "-f", "-p", "/run/routerbox/lxcfs.pid", kLxcfsDir,
              nullptr);
    else
      ::execl(lxcfs.c_str(), "lxcfs", "-f", "-p", "/run/routerbox/lxcfs.pid", kLxcfsDir, nullptr);
    _exit(127);
  }
  // The fresh tmpfs is empty, so this path exists only once lxcfs has mounted itself and the mount
  // has spread back here. Binding earlier would find no files.
  const std::string ready = std::string(kLxcfsDir) + "/proc/meminfo";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  struct stat st {};
  while (::stat(ready.c_str(), &st) != 0) {
    int status = 0;
    // Running lxcfs in the foreground (-f) keeps it as this very child, so waitpid notices an
    // early exit, including 126 (no mount namespace) and 127 (exec failed), without waiting out
    // the 5 seconds.
    if (::waitpid(pid, &status, WNOHANG) == pid || std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      std::string said;
      read_file(kLxcfsLog, said);
      said = trimmed(said);
      // Keeps the end of the log, where the latest messages are, and joins its lines so that the
      // reason fits on one line.
      if (said.size() > 300) said = said.substr(said.size() - 300);
      for (char& c : said)
        if (c == '\n') c = ' ';
      return "lxcfs did not start" + (said.empty() ? std::string() : ": " + said);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const char* f : kProcFiles) {
    const std::string from = std::string(kLxcfsDir) + "/proc/" + f, to = std::string("/proc/") + f;
    // A file that this lxcfs does not provide is skipped, and the box keeps the kernel's own.
    if (::access(from.c_str(), F_OK) != 0) continue;
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return errno_text("bind " + to);
  }
  const std::string cpu = std::string(kLxcfsDir) + "/sys/devices/system/cpu";
  if (::access(cpu.c_str(), F_OK) == 0 && ::access("/sys/devices/system/cpu", F_OK) == 0 &&
      ::mount(cpu.c_str(), "/sys/devices/system/cpu", nullptr, MS_BIND, nullptr) != 0)
    return errno_text("bind /sys/devices/system/cpu");
  return {};
}

}  // namespace routerbox::detail
