// Box: starts a box (a keeper process that unshares the namespaces and forks the box's init), runs
// commands in it by joining its namespaces, and ends it.
#include "routerbox/box.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "boxinit.h"
#include "boxsize.h"
#include "netlink.h"
#include "routerbox/routerlinks.h"
#include "routerbox/www.h"
#include "support/checks.h"
#include "support/files.h"
#include "sysutil.h"

#ifndef CELLROUTER_BIN_DIR
#define CELLROUTER_BIN_DIR ""
#endif
#ifndef CELLROUTER_SOURCE_DIR
#define CELLROUTER_SOURCE_DIR ""
#endif
#ifndef CELLROUTER_DATA_FROM_PROGRAM
#define CELLROUTER_DATA_FROM_PROGRAM "../share/cellrouter"
#endif

extern char** environ;

namespace routerbox {

using detail::Fd;

namespace {

constexpr const char* kNamespaces[] = {"ipc", "uts", "net", "pid", "mnt"};  // mnt last: it moves the root
constexpr auto kModemReadyWait = std::chrono::seconds(5);

std::string self_exe() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Host directories the box must still reach although they lie where the box mounts fresh file systems
// (a build tree under /tmp): the build directory, the program's own directory, the source tree and the
// box's data.
std::vector<std::string> dirs_to_keep() {
  std::vector<std::string> out;
  std::string bin = bin_dir();
  for (const std::string& d :
       {dir_of(bin), dir_of(self_exe()), std::string(CELLROUTER_SOURCE_DIR), data_dir()}) {
    if (!is_dir(d)) continue;
    bool fresh = false;
    for (const char* top : {"/tmp", "/var", "/run"})
      if (detail::path_within(d, top) && d != top) fresh = true;
    if (!fresh) continue;
    bool covered = false;
    for (const std::string& k : out)
      if (detail::path_within(d, k)) covered = true;
    if (!covered) out.push_back(d);
  }
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  p.reserve(v.size() + 1);
  for (std::string& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

int status_code(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

int wait_for(pid_t pid) {
  int st = 0;
  for (;;) {
    if (::waitpid(pid, &st, 0) == pid) return status_code(st);
    if (errno != EINTR) return -1;
  }
}

bool ask_sink(const std::string& socket_path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.ok()) return false;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  pollfd p{fd.get(), POLLIN, 0};
  if (::poll(&p, 1, 5000) <= 0) return false;
  char c = 0;
  return ::read(fd.get(), &c, 1) == 1 && c == 'K';
}

enum class Mode { Capture, Attached, Foreground, Background };

// What a box could not be given is said once per program, not once per box (a test builds hundreds).
void say_once(const std::string& remark) {
  static std::mutex mu;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> lock(mu);
  if (said.insert(remark).second) std::fprintf(stderr, "routerbox: %s\n", remark.c_str());
}

// The router's connection-tracking limits (/proc/sys/net/netfilter) exist in every network namespace
// once the kernel's conntrack is loaded; a workstation that has not used it yet may lack the module.
void ensure_conntrack() {
  if (::access("/proc/sys/net/netfilter/nf_conntrack_max", R_OK) == 0 || ::geteuid() != 0 || inside_box())
    return;
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (const char* m : {"/usr/sbin/modprobe", "/sbin/modprobe"})
      ::execl(m, "modprobe", "nf_conntrack", nullptr);
    _exit(127);
  }
  if (pid > 0) wait_for(pid);
}

// Starts the access-point agent stand-in and waits up to 5 s for its first round of record files.
std::string start_ap_agent(const Box& box, int aps) {
  int pid = -1;
  if (!box.start({"routerbox", "apagent", "--aps", std::to_string(aps)}, "/var/log/apagent.log", &pid))
    return "cannot start the access-point agent";
  const std::string last =
      box.host_path(std::string(kApTrafficDir) + "/APTraffic_" + std::to_string(aps - 1));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  struct stat sb {};
  while (::stat(last.c_str(), &sb) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::string said;
      detail::read_file(box.host_path("/var/log/apagent.log"), said);
      return "the access-point agent wrote no records within 5 s" + (said.empty() ? "" : ": " + said);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

}  // namespace

struct Box::Impl {
  pid_t keeper = -1;
  pid_t init = -1;
  Fd lifeline;  // its end of file tells the box's init that its owner is gone
  std::vector<std::string> env;
  std::vector<std::string> keep_dirs;  // host directories the box shows although they lie in its own
  detail::BoxCgroups cgroups;          // the box's size; every process of the box is in them

  int spawn(const std::vector<std::string>& argv, Mode mode, RunResult* result, const std::string& log_path,
            int* job_pid = nullptr) const;
  void stop();
};

void Box::Impl::stop() {
  if (init > 0) ::kill(init, SIGKILL);  // the kernel ends every other process of the box with it
  lifeline.reset();
  if (keeper > 0) wait_for(keeper);
  keeper = init = -1;
  cgroups.remove();
}

int Box::Impl::spawn(const std::vector<std::string>& argv, Mode mode, RunResult* result,
                     const std::string& log_path, int* job_pid) const {
  if (argv.empty() || init <= 0) return -1;
  // Everything the children need is prepared before fork.
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs = pointers(args);
  std::vector<std::string> env_copy = env;
  std::vector<char*> env_ptrs = pointers(env_copy);
  Fd ns[std::size(kNamespaces)];
  for (size_t i = 0; i < std::size(kNamespaces); ++i) {
    ns[i].reset(
        ::open(("/proc/" + std::to_string(init) + "/ns/" + kNamespaces[i]).c_str(), O_RDONLY | O_CLOEXEC));
    if (!ns[i].ok()) return -1;
  }
  // A box built without root has a user namespace of its own, which is joined first.
  Fd userns;
  {
    struct stat mine {
    }, theirs{};
    std::string path = "/proc/" + std::to_string(init) + "/ns/user";
    if (::stat("/proc/self/ns/user", &mine) == 0 && ::stat(path.c_str(), &theirs) == 0 &&
        (mine.st_ino != theirs.st_ino || mine.st_dev != theirs.st_dev))
      userns.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  }
  // Read and write ends: the command's output and error (captured), a background job's pid in the box.
  Fd out_r, out_w, err_r, err_w, pid_r, pid_w;
  auto make_pipe = [](Fd& r, Fd& w) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    r.reset(fds[0]);
    w.reset(fds[1]);
    return true;
  };
  if (mode == Mode::Capture && (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w))) return -1;
  if (mode == Mode::Background && !make_pipe(pid_r, pid_w)) return -1;
  const char* log = log_path.empty() ? "/dev/null" : log_path.c_str();
  // Commands start in the caller's directory when the box shows it (not one of the box's own), else in /.
  char cwd_buf[4096];
  const char* cwd = ::getcwd(cwd_buf, sizeof cwd_buf);
  bool kept = false;
  for (const std::string& k : keep_dirs)
    if (cwd && detail::path_within(cwd, k)) kept = true;
  for (const char* fresh : {"/tmp", "/var", "/run", "/dev", "/sys", "/proc"})
    if (cwd && !kept && detail::path_within(cwd, fresh)) cwd = nullptr;

  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // A command run in the box counts towards the box's memory and CPUs, and sees them as its own.
    (void)cgroups.join();
    if (userns.ok() && ::setns(userns.get(), CLONE_NEWUSER) != 0) _exit(126);
    for (auto& fd : ns)
      if (::setns(fd.get(), 0) != 0) _exit(126);
    if ((!cwd || ::chdir(cwd) != 0) && ::chdir("/") != 0) _exit(126);
    pid_t g = ::fork();  // only children enter the box's pid namespace
    if (g < 0) _exit(126);
    if (g == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
      if (mode == Mode::Capture) {
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out_w.get(), 1);
        ::dup2(err_w.get(), 2);
      } else if (mode == Mode::Background) {
        // Orphans are adopted by the reaper of their parent's namespace: fork once more so the box's
        // init, not the host's, adopts the job (this process is waited for right away below).
        pid_t job = ::fork();
        if (job != 0) _exit(job < 0 ? 126 : 0);
        // The job reports its own pid (the same number in the box's pid namespace), so that nothing it
        // writes later can overtake it.
        pid_t self = ::getpid();
        (void)!::write(pid_w.get(), &self, sizeof self);
        ::setsid();
        int in = ::open("/dev/null", O_RDONLY);
        int lf = ::open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
        ::dup2(in, 0);
        ::dup2(lf, 1);
        ::dup2(lf, 2);
        // The pipe stays open up to the exec, which closes it: the owner then knows the program runs,
        // or reads the errno of a program that could not be started.
        ::dup2(pid_w.get(), 3);
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
      } else if (mode == Mode::Foreground) {
        ::setpgid(0, 0);
        ::signal(SIGTTOU, SIG_IGN);
        ::tcsetpgrp(0, ::getpgrp());
        ::signal(SIGTTOU, SIG_DFL);
      }
      detail::close_from(mode == Mode::Background ? 4 : 3);
      environ = env_ptrs.data();
      ::execvp(arg_ptrs[0], arg_ptrs.data());
      int e = errno;
      if (mode == Mode::Background) (void)!::write(3, &e, sizeof e);
      std::fprintf(stderr, "routerbox: %s: %s\n", arg_ptrs[0], std::strerror(e));
      _exit(e == ENOENT ? 127 : 126);
    }
    for (Fd* fd : {&out_r, &out_w, &err_r, &err_w, &pid_r, &pid_w}) fd->reset();
    _exit(wait_for(g) & 0xff);
  }

  if (mode == Mode::Capture) {
    out_w.reset();
    err_w.reset();
    Fd& o = out_r;
    Fd& e = err_r;
    ::fcntl(o.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(e.get(), F_SETFL, O_NONBLOCK);
    // The command's end, not the pipes' end, ends the capture: a job it leaves in the background may
    // keep the pipes open for ever.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    bool out_open = true, err_open = true, exited = false;
    auto drain = [](int fd, std::string& to) {
      char buf[8192];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
          to.append(buf, static_cast<size_t>(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);  // true: closed
      }
    };
    while ((out_open || err_open) && !exited) {
      pollfd p[3] = {{out_open ? o.get() : -1, POLLIN, 0},
                     {err_open ? e.get() : -1, POLLIN, 0},
                     {pidfd.get(), POLLIN, 0}};
      if (::poll(p, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[0].revents) out_open = !drain(o.get(), result->out);
      if (p[1].revents) err_open = !drain(e.get(), result->err);
      if (p[2].revents) exited = true;
    }
    if (out_open) drain(o.get(), result->out);
    if (err_open) drain(e.get(), result->err);
  }
  int status = wait_for(child);
  if (mode == Mode::Background) {
    pid_w.reset();
    auto read_int = [&pid_r](int& v) {
      for (;;) {
        ssize_t n = ::read(pid_r.get(), &v, sizeof v);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(sizeof v);
      }
    };
    pid_t job = -1;
    if (!read_int(job)) job = -1;
    // End of file here: the job's program runs. An errno: it could not be started.
    int exec_errno = 0;
    if (job > 0 && read_int(exec_errno)) status = exec_errno == ENOENT ? 127 : 126;
    if (job_pid) *job_pid = job;
    if (job <= 0) status = status ? status : -1;
  }
  if (mode == Mode::Foreground) {
    auto old = ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(0, ::getpgrp());
    ::signal(SIGTTOU, old);
  }
  if (mode != Mode::Background) ask_sink("/proc/" + std::to_string(init) + "/root" + detail::kCtlSocket);
  return status;
}

Box::Box(BoxOptions opts) : impl_(new Impl) {
  detail::InitConfig cfg;
  cfg.veths = opts.veths;
  if (opts.cpu_port) {
    bool have = false;
    for (const VethSpec& v : cfg.veths) have = have || v.name == kCpuPortName;
    if (!have) cfg.veths.push_back({kCpuPortName, kCpuPortPeer});
  }
  if (opts.wifi_aps) {
    // The radios' AP and WDS interfaces, real links that bridges take.
    for (const char* prefix : {"ra", "rai", "wds"})
      for (int i = 0; i < (prefix[0] == 'w' ? 4 : 8); ++i) {
        const std::string name = prefix + std::to_string(i);
        cfg.veths.push_back({name, name + "-air"});
      }
  }
  cfg.env = impl_->env = detail::box_environment(opts);
  cfg.keep_dirs = impl_->keep_dirs = dirs_to_keep();
  cfg.as_root = ::geteuid() == 0;
  cfg.router_links = opts.router_links;
  auto give_up = [this](const std::string& why) {
    impl_->stop();
    delete impl_;
    impl_ = nullptr;
    throw std::runtime_error("routerbox: " + why);
  };
  if (!opts.root.empty()) {
    char resolved[PATH_MAX];
    if (::realpath(opts.root.c_str(), resolved) == nullptr) give_up(detail::errno_text("root " + opts.root));
    cfg.root_usr = std::string(resolved) + "/usr";
    if (!is_dir(cfg.root_usr))
      give_up("root " + opts.root +
              " has no usr/ folder (stage one with DESTDIR=ROOT cmake --install BUILD --prefix /usr)");
  }
  if (!opts.store_seed.empty()) {
    cfg.seed_name = opts.store_seed;
    if (!detail::read_file(opts.store_seed, cfg.seed_text))
      give_up(detail::errno_text("store seed " + opts.store_seed));
  }
  for (const VethSpec& v : opts.veths)
    if (v.name == v.peer) give_up("veth " + v.name + " cannot be its own peer");
  if (opts.memory_mib > 0 || opts.cpus > 0) {
    std::string note;
    if (!cfg.as_root) {
      say_once("the box shows this machine's memory and CPUs: sizing a box needs root");
    } else if (std::string why = impl_->cgroups.make(opts.memory_mib, opts.cpus, &note); !why.empty()) {
      say_once("the box shows this machine's memory and CPUs: " + why);
    } else {
      // The router's CPU count by default, or as many as this machine has: only a count asked for on
      // purpose that this machine cannot give is worth a word.
      if (!note.empty() && opts.cpus != kRouterCpus) say_once(note);
      cfg.lxcfs = detail::find_lxcfs();
      cfg.cpus_from_zero = impl_->cgroups.has_cpu_quota();
      if (cfg.lxcfs.empty())
        say_once("the box keeps its memory and CPUs but shows this machine's: lxcfs is not installed "
                 "(Debian's package lxcfs)");
    }
  }

  int status[2], life[2];
  if (::pipe2(status, O_CLOEXEC) != 0) give_up(detail::errno_text("pipe"));
  if (::pipe2(life, O_CLOEXEC) != 0) {
    ::close(status[0]);
    ::close(status[1]);
    give_up(detail::errno_text("pipe"));
  }
  pid_t keeper = ::fork();
  if (keeper == 0) {
    // Only the two pipe ends go into the box: nothing else of the owner leaks in.
    int s = ::fcntl(status[1], F_DUPFD, 100), l = ::fcntl(life[0], F_DUPFD, 100);
    // The keeper is the box's first process: everything of the box inherits its cgroups.
    if (!impl_->cgroups.join()) {
      detail::write_all(s, "ERR " + detail::errno_text("joining the box's cgroups") + "\n");
      _exit(1);
    }
    ::dup2(s, 3);
    ::dup2(l, 4);
    detail::close_from(5);
    ::setsid();
    if (!cfg.as_root) {
      // Without root the box is root of a user namespace of its own that maps only the caller's ids.
      uid_t uid = ::geteuid();
      gid_t gid = ::getegid();
      if (::unshare(CLONE_NEWUSER) != 0 ||
          !detail::write_file_in_place("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
          !detail::write_file_in_place("/proc/self/setgroups", "deny\n") ||
          !detail::write_file_in_place("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
        detail::write_all(
            3, "ERR " + detail::errno_text("user namespace (a box needs root or user namespaces)") + "\n");
        _exit(1);
      }
    }
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWUTS | CLONE_NEWIPC) != 0) {
      detail::write_all(3,
                        "ERR " + detail::errno_text("unshare (a box needs root or user namespaces)") + "\n");
      _exit(1);
    }
    pid_t init = ::fork();
    if (init == 0) detail::box_init(cfg, 3, 4);
    if (init < 0) {
      detail::write_all(3, "ERR " + detail::errno_text("fork") + "\n");
      _exit(1);
    }
    detail::write_all(3, "PID " + std::to_string(init) + "\n");
    ::close(3);
    ::close(4);
    _exit(wait_for(init) & 0xff);
  }
  ::close(status[1]);
  ::close(life[0]);
  impl_->lifeline.reset(life[1]);
  Fd st(status[0]);
  if (keeper < 0) give_up(detail::errno_text("fork"));
  impl_->keeper = keeper;

  // The keeper reports the init's pid and the init reports "OK" or "ERR why"; both close their ends
  // then, so the report is complete at end of file.
  std::string report, error;
  bool ready = false;
  char buf[512];
  for (ssize_t n; (n = ::read(st.get(), buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    report.append(buf, static_cast<size_t>(n));
  }
  std::string_view rest = report;
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.substr(0, 4) == "PID ")
      impl_->init = std::atoi(std::string(line.substr(4)).c_str());
    else if (line == "OK")
      ready = true;
    else if (line.substr(0, 4) == "ERR ")
      error = line.substr(4);
    else if (line.substr(0, 5) == "NOTE ")
      say_once(std::string(line.substr(5)));
  }
  if (!error.empty()) give_up(error);
  if (!ready) give_up("the box ended while it was being built");
  if (impl_->init <= 0) give_up("the box's init did not report");
  // A staged root brings the router's own pages.
  if (std::string why;
      (cfg.root_usr.empty() || !is_dir(cfg.root_usr + "/www")) && !detail::install_www(*this, &why))
    give_up("the web pages: " + why);
  if (opts.router_links) ensure_conntrack();

  for (size_t i = 0; i < opts.modems.size(); ++i) {
    const ModemSpec& m = opts.modems[i];
    std::string n = std::to_string(i);
    std::string ready_file = "/var/run/modemsim." + n + ".ready";
    std::vector<std::string> argv = {"modemsim", "--profile", m.profile};
    std::string scenario = m.scenario;
    const std::string copy = "/var/lib/routerbox/modem." + n + ".scn";
    if (scenario.find('/') != std::string::npos) {
      // A scenario named by its path on this machine. The box's /tmp, /var and /run are its own, so a
      // file there (or any path the box would read differently) is brought in, as a seed is.
      if (scenario[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr) give_up(detail::errno_text("getcwd"));
        scenario = std::string(cwd) + "/" + scenario;
      }
      // Directories the box keeps from the host (a source or build tree under /tmp) are seen as they are,
      // so a scenario there still finds the files it includes beside it.
      bool kept = false;
      for (const std::string& k : dirs_to_keep())
        if (detail::path_within(scenario, k)) kept = true;
      const bool visible = support::is_plain_path(scenario) &&
                           (kept || (!support::is_path_under(scenario, "/tmp") &&
                                     !support::is_path_under(scenario, "/var") &&
                                     !support::is_path_under(scenario, "/run")));
      if (!visible) {
        std::string text;
        if (!detail::read_file(scenario, text)) give_up(detail::errno_text("scenario " + m.scenario));
        if (!detail::write_file(host_path(copy), text, 0644))
          give_up(detail::errno_text("scenario copy " + copy));
        scenario = copy;
      }
    }
    if (!scenario.empty()) {
      argv.push_back("--scenario");
      argv.push_back(scenario);
    }
    argv.push_back("--ready");
    argv.push_back(ready_file);
    std::string log = "/var/log/modemsim." + n + ".log";
    int sim = -1;
    if (!start(argv, log, &sim)) give_up("cannot start modemsim for modem " + n);
    auto deadline = std::chrono::steady_clock::now() + kModemReadyWait;
    auto said = [&] {
      std::string words;
      detail::read_file(host_path(log), words);
      if (words.size() > 2000) words.erase(0, words.size() - 2000);
      while (!words.empty() && words.back() == '\n') words.pop_back();
      // The user knows a scenario brought in by the name they gave.
      for (std::size_t at; (at = words.find(copy)) != std::string::npos;)
        words.replace(at, copy.size(), m.scenario);
      return words.empty() ? std::string() : ": " + words;
    };
    struct stat sb {};
    while (::stat(host_path(ready_file).c_str(), &sb) != 0) {
      // A simulator that ended (bad profile, bad scenario) is reported at once, not after the wait.
      std::string state;
      if (!detail::read_file(host_path("/proc/" + std::to_string(sim) + "/stat"), state) ||
          state.find(") Z") != std::string::npos) {
        if (::stat(host_path(ready_file).c_str(), &sb) == 0) break;
        give_up("modemsim for modem " + n + " (" + m.profile + ") ended before it was ready" + said());
      }
      if (std::chrono::steady_clock::now() > deadline)
        give_up("modem " + n + " (" + m.profile + ") not ready within 5 s" + said());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (opts.ap_agent > 0) {
    if (opts.ap_agent > kMaxAccessPoints)
      give_up("the access-point agent reports at most " + std::to_string(kMaxAccessPoints) +
              " access points");
    if (std::string why = start_ap_agent(*this, opts.ap_agent); !why.empty()) give_up(why);
  }
}

Box::~Box() {
  if (impl_) {
    impl_->stop();
    delete impl_;
  }
}

RunResult Box::run(const std::vector<std::string>& argv) const {
  RunResult r;
  r.status = impl_->spawn(argv, Mode::Capture, &r, "");
  return r;
}

RunResult Box::sh(const std::string& script) const { return run({"/bin/sh", "-c", script}); }

int Box::exec(const std::vector<std::string>& argv, bool foreground) const {
  return impl_->spawn(argv, foreground ? Mode::Foreground : Mode::Attached, nullptr, "");
}

bool Box::start(const std::vector<std::string>& argv, const std::string& log_path, int* box_pid) const {
  return impl_->spawn(argv, Mode::Background, nullptr, log_path, box_pid) == 0;
}

bool Box::send_frames(const std::string& ifname, unsigned count, unsigned size, std::string* why) const {
  // Only the network namespace is needed: a child joins it and reports the outcome through a pipe.
  Fd net(::open(("/proc/" + std::to_string(impl_->init) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC));
  int fds[2];
  if (!net.ok() || ::pipe2(fds, O_CLOEXEC) != 0) {
    if (why) *why = detail::errno_text("box network namespace");
    return false;
  }
  Fd r(fds[0]), w(fds[1]);
  pid_t child = ::fork();
  if (child < 0) {
    if (why) *why = detail::errno_text("fork");
    return false;
  }
  if (child == 0) {
    std::string err = ::setns(net.get(), CLONE_NEWNET) == 0 ? detail::send_frames(ifname, count, size)
                                                            : detail::errno_text("setns");
    detail::write_all(w.get(), err);
    _exit(err.empty() ? 0 : 1);
  }
  w.reset();
  std::string err;
  char buf[256];
  for (ssize_t n; (n = ::read(r.get(), buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    err.append(buf, static_cast<size_t>(n));
  }
  int status = wait_for(child);
  if (status != 0 && err.empty()) err = "sender ended with status " + std::to_string(status);
  if (why) *why = err;
  return status == 0;
}

int Box::init_pid() const { return impl_->init; }

std::string Box::host_path(const std::string& box_path) const {
  std::string p = "/proc/" + std::to_string(impl_->init) + "/root";
  if (box_path.empty() || box_path[0] != '/') p += '/';
  return p + box_path;
}

bool inside_box() {
  const char* v = std::getenv(kInsideEnv);
  return v && std::strcmp(v, "1") == 0;
}

bool flush_syslog() { return inside_box() && ask_sink(detail::kCtlSocket); }

namespace {

// The data installed with the running program ("" when it runs from a build tree).
std::string installed_data_dir() {
  return support::existing_dir_from(support::program_dir(), CELLROUTER_DATA_FROM_PROGRAM);
}

}  // namespace

std::string bin_dir() {
  // An installed routerbox (also one under a staged root) uses the programs installed with it.
  if (!installed_data_dir().empty()) return support::program_dir();
  std::string built = CELLROUTER_BIN_DIR;
  if (is_dir(built)) return built;
  return dir_of(self_exe());
}

std::string data_dir() {
  std::string installed = installed_data_dir();
  return installed.empty() ? std::string(CELLROUTER_SOURCE_DIR) + "/routerbox" : installed;
}

int rerun_in_box(int argc, char** argv, const BoxOptions& opts) {
  if (inside_box()) return -1;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return -1;
  std::vector<std::string> args;
  args.push_back(self_exe());
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  try {
    Box box(opts);
    int status = box.exec(args);
    return status < 0 ? 1 : status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace routerbox
