#include "boxinit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "boxsize.h"
#include "netlink.h"
#include "netstandins.h"
#include "routerlinks.h"
#include "sysutil.h"

extern char** environ;

namespace routerbox::detail {
namespace {

// Directories the box gets fresh; host directories below them vanish in the box.
constexpr const char* kFreshDirs[] = {"/tmp", "/run", "/var"};

// Device nodes taken over from the host (major, minor as fallback when the host has none).
struct DevNode {
  const char* name;
  unsigned major, minor;
};
constexpr DevNode kDevNodes[] = {
    {"null", 1, 3},    {"zero", 1, 5}, {"full", 1, 7},    {"random", 1, 8},
    {"urandom", 1, 9}, {"tty", 5, 0},  {"fuse", 10, 229},
};

// The router's own tools that a workstation lacks or must not run: each records its call and exits as
// told by its fail switch. freemem and mac_addr do their work silently on the router (nothing reads
// their output), so the stand-ins print nothing either.
struct Stub {
  const char* name;
  const char* dir;
};
constexpr Stub kStubs[] = {
    {"modprobe", "/usr/sbin"}, {"rmmod", "/usr/sbin"},   {"insmod", "/usr/sbin"},
    {"gpio", "/usr/bin"},      {"mac_addr", "/usr/bin"}, {"freemem", "/usr/bin"},
};

// busybox plays the router's userland for these (its ifconfig prints "Link encap"). brctl is
// bridge-utils' (busybox's lacks stp, sethello, setfd and setageing); vconfig and ebtables come from the
// network stand-ins.
constexpr const char* kBusyboxTools[] = {"ifconfig"};

[[noreturn]] void fail(int status_fd, const std::string& why) {
  write_all(status_fd, "ERR " + why + "\n");
  _exit(1);
}

std::string stub_script(const char* name) {
  std::string s = "#!/bin/sh\n# routerbox stand-in: records the call, then exits as its fail switch says.\n";
  s += "name=";
  s += name;
  s += "\nif [ $# -gt 0 ]; then line=\"$name $*\"; else line=\"$name\"; fi\n";
  s += "printf '%s\\n' \"$line\" >> ";
  s += kStubLogPath;
  s += "\nswitch=";
  s += kStubFailDir;
  s += "/$name\n";
  s += "if [ -e \"$switch\" ]; then\n"
       "  status=$(tr -d ' \\t\\r\\n' < \"$switch\" 2>/dev/null)\n"
       "  case \"$status\" in ''|*[!0-9]*) exit 1 ;; esac\n"
       "  exit $((status % 256))\n"
       "fi\n"
       "exit 0\n";
  return s;
}

void mount_or_fail(int status_fd, const char* src, const char* target, const char* type, unsigned long flags,
                   const char* data) {
  if (::mount(src, target, type, flags, data) != 0)
    fail(status_fd, errno_text(std::string("mount ") + (type ? type : "bind") + " on " + target));
}

void dirs_or_fail(int status_fd, const std::string& path, unsigned mode = 0755) {
  if (!make_dirs(path, mode)) fail(status_fd, errno_text("mkdir " + path));
}

void file_or_fail(int status_fd, const std::string& path, std::string_view data, unsigned mode = 0644) {
  if (!write_file(path, data, mode)) fail(status_fd, errno_text("write " + path));
}

void symlink_or_fail(int status_fd, const char* target, const std::string& path) {
  ::unlink(path.c_str());
  if (::symlink(target, path.c_str()) != 0) fail(status_fd, errno_text("symlink " + path));
}

std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void build_dev(int status_fd, bool as_root) {
  // Host nodes are opened before /dev is covered and bound in through /proc/self/fd.
  Fd host[std::size(kDevNodes)];
  for (size_t i = 0; i < std::size(kDevNodes); ++i)
    host[i].reset(::open((std::string("/dev/") + kDevNodes[i].name).c_str(), O_PATH | O_CLOEXEC));
  mount_or_fail(status_fd, "tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755,size=8m");
  for (size_t i = 0; i < std::size(kDevNodes); ++i) {
    const DevNode& d = kDevNodes[i];
    std::string path = std::string("/dev/") + d.name;
    if (host[i].ok()) {
      file_or_fail(status_fd, path, "", 0666);
      mount_or_fail(status_fd, proc_fd_path(host[i].get()).c_str(), path.c_str(), nullptr, MS_BIND, nullptr);
    } else if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(d.major, d.minor)) != 0) {
      fail(status_fd, errno_text("mknod " + path));
    }
  }
  dirs_or_fail(status_fd, "/dev/pts");
  // Group tty exists only for a box built as root; a user namespace maps just the caller's group.
  mount_or_fail(
      status_fd, "devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC,
      as_root ? "newinstance,ptmxmode=0666,mode=0620,gid=5" : "newinstance,ptmxmode=0666,mode=0620");
  symlink_or_fail(status_fd, "pts/ptmx", "/dev/ptmx");
  dirs_or_fail(status_fd, "/dev/shm");
  mount_or_fail(status_fd, "tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
  symlink_or_fail(status_fd, "/proc/self/fd", "/dev/fd");
  symlink_or_fail(status_fd, "/proc/self/fd/0", "/dev/stdin");
  symlink_or_fail(status_fd, "/proc/self/fd/1", "/dev/stdout");
  symlink_or_fail(status_fd, "/proc/self/fd/2", "/dev/stderr");
}

void build_usr(int status_fd, int root_usr_fd) {
  // The box's additions to /usr are laid into the overlay's upper layer before it is mounted: they shadow
  // the host's files without any write to /usr (which a box without root could not make). The upper
  // layer lives on a tmpfs that is detached again once the overlay holds it, so nothing of it shows
  // anywhere else in the box. A staged root's usr/ is a lower layer above the host's /usr: its
  // programs, libraries, plug-ins and pages are the box's (named through the descriptor opened before
  // /tmp was covered, where a staged root often lies).
  const std::string stage = "/run/routerbox/.usr";
  dirs_or_fail(status_fd, stage);
  mount_or_fail(status_fd, "tmpfs", stage.c_str(), "tmpfs", 0, "mode=0755");
  const std::string upper = stage + "/upper";
  auto in_upper = [&](std::string_view usr_path) {
    return upper + std::string(usr_path.substr(4));
  };  // drop "/usr"
  dirs_or_fail(status_fd, stage + "/work");
  dirs_or_fail(status_fd, in_upper(kWwwDir));
  dirs_or_fail(status_fd, in_upper("/usr/sbin"));
  dirs_or_fail(status_fd, in_upper("/usr/bin"));
  for (const char* tool : kBusyboxTools)
    symlink_or_fail(status_fd, "/usr/bin/busybox", in_upper(std::string("/usr/sbin/") + tool));
  if (std::string e = install_net_standins(in_upper("/usr")); !e.empty()) fail(status_fd, e);
  for (const Stub& st : kStubs)
    file_or_fail(status_fd, in_upper(std::string(st.dir) + "/" + st.name), stub_script(st.name), 0755);
  const std::string lower = root_usr_fd >= 0 ? proc_fd_path(root_usr_fd) + ":/usr" : "/usr";
  std::string opts = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + stage + "/work";
  mount_or_fail(status_fd, "overlay", "/usr", "overlay", 0, opts.c_str());
  ::umount2(stage.c_str(), MNT_DETACH);
  ::rmdir(stage.c_str());
}

void build_sys(int status_fd) {
  // A sysfs mounted here belongs to the box's network namespace: its class/net shows the box's links.
  const std::string stage = "/run/routerbox/.sys";
  dirs_or_fail(status_fd, stage);
  mount_or_fail(status_fd, "sysfs", stage.c_str(), "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
  mount_or_fail(status_fd, "tmpfs", "/sys", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755");
  // class/net links point at ../../devices/virtual/net; cpu and node information serves mpstat.
  constexpr const char* kFromSysfs[] = {"/class", "/devices/virtual/net", "/devices/system"};
  for (const char* sub : kFromSysfs) {
    std::string target = std::string("/sys") + sub;
    dirs_or_fail(status_fd, target);
    mount_or_fail(status_fd, (stage + sub).c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
  }
  ::umount2(stage.c_str(), MNT_DETACH);
  ::rmdir(stage.c_str());
  // Left empty for the modem simulator to fill.
  dirs_or_fail(status_fd, "/sys/bus/usb/devices");
  dirs_or_fail(status_fd, "/sys/bus/usb/drivers");
}

int make_unix_socket(int status_fd, const char* path, int type) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) fail(status_fd, errno_text("socket"));
  ::unlink(path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    fail(status_fd, errno_text(std::string("bind ") + path));
  ::chmod(path, 0666);
  if (type == SOCK_STREAM && ::listen(fd, 64) != 0) fail(status_fd, errno_text("listen"));
  return fd;
}

void seed_store(int status_fd, const InitConfig& cfg) {
  file_or_fail(status_fd, kSeedPath, cfg.seed_text, 0600);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) fail(status_fd, errno_text("pipe"));
  pid_t pid = ::fork();
  if (pid < 0) fail(status_fd, errno_text("fork"));
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    const char* argv[] = {"kvstore", "load", kSeedPath, nullptr};
    ::execvp(argv[0], const_cast<char**>(argv));
    std::fprintf(stderr, "kvstore: %s\n", std::strerror(errno));
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[1024];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (text.size() < 4096) text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  ::unlink(kSeedPath);  // the store has it now; no second copy of its settings (PINs among them) stays
  // Without a seed the store is only made ahead of time; a box whose PATH has no store tool (a test's
  // fakes) goes on without it, and its first writer makes the store.
  if (cfg.seed_name.empty() && WIFEXITED(st) && WEXITSTATUS(st) == 127) return;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (char& c : text)
      if (c == '\n') c = ' ';
    // The user knows the seed by the name they gave, not by the box's copy of it.
    if (!cfg.seed_name.empty())
      for (std::size_t at; (at = text.find(kSeedPath)) != std::string::npos;)
        text.replace(at, std::strlen(kSeedPath), cfg.seed_name);
    fail(status_fd, "seeding the store failed: " + text);
  }
}

// One syslog datagram ("<PRI>Mmm dd hh:mm:ss tag: text", the time may be missing) as one line of the
// messages file, the way the router's syslogd writes it: "Mmm dd hh:mm:ss routerbox FAC.PRI tag: text".
std::string syslog_line(std::string_view msg) {
  static constexpr const char* kFac[] = {"kern",   "user",     "mail",    "daemon", "auth",     "syslog",
                                         "lpr",    "news",     "uucp",    "cron",   "authpriv", "ftp",
                                         "ntp",    "security", "console", "cron2",  "local0",   "local1",
                                         "local2", "local3",   "local4",  "local5", "local6",   "local7"};
  static constexpr const char* kPri[] = {"emerg",   "alert",  "crit", "err",
                                         "warning", "notice", "info", "debug"};
  unsigned pri = 8 + 5;  // user.notice when the sender gave none
  if (msg.size() > 2 && msg[0] == '<') {
    size_t close = msg.find('>');
    if (close != std::string_view::npos && close > 1 && close <= 4) {
      unsigned v = 0;
      bool digits = true;
      for (size_t i = 1; i < close; ++i) {
        if (msg[i] < '0' || msg[i] > '9')
          digits = false;
        else
          v = v * 10 + static_cast<unsigned>(msg[i] - '0');
      }
      if (digits && v < 24 * 8) {
        pri = v;
        msg.remove_prefix(close + 1);
      }
    }
  }
  std::string stamp;
  auto is_stamp = [](std::string_view m) {
    return m.size() >= 16 && m[3] == ' ' && m[6] == ' ' && m[9] == ':' && m[12] == ':' && m[15] == ' ';
  };
  if (is_stamp(msg)) {
    stamp.assign(msg.substr(0, 15));
    msg.remove_prefix(16);
  } else {
    char buf[32];
    time_t now = ::time(nullptr);
    tm tmv{};
    ::localtime_r(&now, &tmv);
    std::strftime(buf, sizeof buf, "%b %e %H:%M:%S", &tmv);
    stamp = buf;
  }
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\0' || msg.back() == '\r'))
    msg.remove_suffix(1);
  std::string line = stamp + " routerbox " + kFac[pri >> 3] + "." + kPri[pri & 7] + " ";
  for (char c : msg) line += (c == '\n' || c == '\0') ? ' ' : c;  // one message, one line
  line += '\n';
  return line;
}

void drain_log(int logfd) {
  static char buf[16384];
  std::string lines;
  for (;;) {
    ssize_t n = ::recv(logfd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    lines += syslog_line(std::string_view(buf, static_cast<size_t>(n)));
    if (lines.size() > 65536) break;
  }
  if (lines.empty()) return;
  // Opened per batch: a test that removes the file gets a fresh one with the next message.
  Fd f(::open(kSyslogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (f.ok()) write_all(f.get(), lines);
}

[[noreturn]] void serve(int lifeline_fd, int logfd, int ctlfd, int sigfd) {
  pollfd fds[4] = {{lifeline_fd, POLLIN, 0}, {logfd, POLLIN, 0}, {ctlfd, POLLIN, 0}, {sigfd, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 4, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    if (fds[0].revents) _exit(0);  // the owner is gone: the box goes with it
    if (fds[1].revents & POLLIN) drain_log(logfd);
    if (fds[2].revents & POLLIN) {
      for (;;) {
        int c = ::accept4(ctlfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) break;
        drain_log(logfd);  // whatever the asker sent before asking is queued by now
        (void)!::write(c, "K", 1);
        ::close(c);
      }
    }
    if (fds[3].revents & POLLIN) {
      signalfd_siginfo si;
      while (::read(sigfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
        if (si.ssi_signo == SIGTERM) _exit(0);
      }
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
    }
  }
}

}  // namespace

std::vector<std::string> box_environment(const BoxOptions& opts) {
  // Later settings win: the caller's environment, then the box's own, then the options' extras.
  std::vector<std::pair<std::string, std::string>> vars;
  auto set = [&vars](std::string key, std::string value) {
    for (auto& kv : vars)
      if (kv.first == key) {
        kv.second = std::move(value);
        return;
      }
    vars.emplace_back(std::move(key), std::move(value));
  };
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    size_t eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    set(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  set(kInsideEnv, "1");
  set("KVSTORE_PATH", kStorePath);
  set("CMDRUNNER_TRACE", kTracePath);
  // Over a staged root the router's programs are those in /usr/sbin and /usr/bin (the staged ones);
  // the project's other programs (the simulator, the store tool where only the router's files were
  // staged) come after them.
  constexpr const char* kSystemPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  set("PATH", opts.root.empty() ? bin_dir() + ":" + kSystemPath : std::string(kSystemPath) + ":" + bin_dir());
  set("HOME", "/var/lib/routerbox/home");
  set("TMPDIR", "/tmp");
  set(kSwitchSimEnv, kSwitchSimDir);  // no box has an MT7531: vlan programs the simulated one
  for (const auto& [k, v] : opts.env) set(k, v);
  std::vector<std::string> env;
  env.reserve(vars.size());
  for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
  return env;
}

void box_init(const InitConfig& cfg, int status_fd, int lifeline_fd) {
  ::prctl(PR_SET_NAME, kInitName, 0, 0, 0);
  ::fcntl(status_fd, F_SETFD, FD_CLOEXEC);  // what the init starts must not hold the report open
  ::fcntl(lifeline_fd, F_SETFD, FD_CLOEXEC);
  ::umask(022);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    fail(status_fd, errno_text("make / private"));

  // Directories of the host that must stay reachable (the build tree, when it lies in a fresh dir).
  std::vector<std::pair<Fd, std::string>> keep;
  for (const std::string& dir : cfg.keep_dirs) {
    Fd fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.ok()) keep.emplace_back(std::move(fd), dir);
  }

  Fd root_usr;
  if (!cfg.root_usr.empty()) {
    root_usr.reset(::open(cfg.root_usr.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_usr.ok()) fail(status_fd, errno_text("staged root " + cfg.root_usr));
  }

  mount_or_fail(status_fd, "tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
  mount_or_fail(status_fd, "tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
  mount_or_fail(status_fd, "tmpfs", "/var", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
  for (auto& [fd, dir] : keep) {
    dirs_or_fail(status_fd, dir);
    mount_or_fail(status_fd, proc_fd_path(fd.get()).c_str(), dir.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
    fd.reset();
  }
  for (const char* d : {"/var/log", "/var/run", "/var/lib/routerbox/home", kStubFailDir, kStorePath,
                        "/var/cache", "/var/spool", "/run/routerbox", "/run/lock"})
    dirs_or_fail(status_fd, d);
  dirs_or_fail(status_fd, "/var/tmp");
  ::chmod("/var/tmp", 01777);
  symlink_or_fail(status_fd, "/run/lock", "/var/lock");
  file_or_fail(status_fd, kSyslogPath, "");
  file_or_fail(status_fd, kStubLogPath, "");

  build_dev(status_fd, cfg.as_root);
  build_usr(status_fd, root_usr.ok() ? root_usr.get() : -1);
  root_usr.reset();
  build_sys(status_fd);
  mount_or_fail(status_fd, "proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
  if (!cfg.lxcfs.empty())
    if (std::string why = show_box_size(cfg.lxcfs, cfg.cpus_from_zero); !why.empty())
      write_all(status_fd, "NOTE the box shows this machine's memory and CPUs: " + why + "\n");

  // Links of the box carry only the traffic that is put on them: without an automatic IPv6 link-local
  // address the kernel sends no address probes, router solicitations or listener reports of its own,
  // so counters in /proc/net/dev move exactly as much as a test makes them.
  write_file_in_place("/proc/sys/net/ipv6/conf/default/addr_gen_mode", "1\n");
  ::sethostname("routerbox", 9);
  if (std::string e = link_up("lo"); !e.empty()) fail(status_fd, e);
  for (const VethSpec& v : cfg.veths) {
    if (std::string e = add_veth(v.name, v.peer); !e.empty()) fail(status_fd, e);
    if (std::string e = link_up(v.name); !e.empty()) fail(status_fd, e);
    if (std::string e = link_up(v.peer); !e.empty()) fail(status_fd, e);
  }
  // The kernel finishes bringing a link up a moment later (its link watch attaches the queue and sets
  // the operational state); a frame sent before that is dropped uncounted. The box is ready only when
  // every link it made is operationally up.
  for (const VethSpec& v : cfg.veths) {
    for (const std::string* name : {&v.name, &v.peer}) {
      const std::string state = "/sys/class/net/" + *name + "/operstate";
      bool up = false;
      for (int i = 0; i < 300 && !up; ++i) {  // at most 3 s
        std::ifstream f(state);
        std::string word;
        up = static_cast<bool>(f >> word) && word == "up";
        if (!up) ::usleep(10 * 1000);
      }
      if (!up) fail(status_fd, "link " + *name + " did not come up");
    }
  }
  if (cfg.router_links)
    if (std::string e = build_router_links(); !e.empty()) fail(status_fd, e);

  int logfd = make_unix_socket(status_fd, "/dev/log", SOCK_DGRAM);
  int rcvbuf = 1 << 20;
  ::setsockopt(logfd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  int ctlfd = make_unix_socket(status_fd, kCtlSocket, SOCK_STREAM);

  // Everything started from here on sees the box's environment.
  static std::vector<std::string> env_store = cfg.env;
  static std::vector<char*> env_ptrs;
  for (std::string& s : env_store) env_ptrs.push_back(s.data());
  env_ptrs.push_back(nullptr);
  environ = env_ptrs.data();
  if (::chdir("/") != 0) fail(status_fd, errno_text("chdir /"));

  // Every box has a store from the start, as the router has: reads in it never meet a missing one.
  // Without a seed it starts empty.
  seed_store(status_fd, cfg);

  sigset_t mask;
  sigemptyset(&mask);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&mask, s);
  ::sigprocmask(SIG_BLOCK, &mask, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  int sigfd = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  if (sigfd < 0) fail(status_fd, errno_text("signalfd"));

  write_all(status_fd, "OK\n");
  ::close(status_fd);
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull >= 0) {
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
  }
  serve(lifeline_fd, logfd, ctlfd, sigfd);
}

}  // namespace routerbox::detail
