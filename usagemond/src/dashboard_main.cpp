#include "dashboard_main.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cmdrunner.h"
#include "dashboard_control.h"
#include "dashboard_log.h"
#include "dashboard_netdev.h"
#include "dashboard_scheduler.h"
#include "kvstore.h"
#include "support/handles.h"
#include "support/router_guard.h"

namespace usagemond {
namespace {

scheduler g_sched;

// What the signal handler saw; the watchdog acts on it outside the handler.
volatile sig_atomic_t g_got_hup = 0;
volatile sig_atomic_t g_got_stop = 0;
volatile sig_atomic_t g_got_other = 0;

extern "C" void signal_handler(int sig) {
  if (sig == SIGHUP)
    g_got_hup = 1;
  else if (sig == SIGTERM || sig == SIGINT)
    g_got_stop = 1;
  else
    g_got_other = sig;
}

// Worker threads report their end here so that shutdown waits for them instead of cancelling them.
std::condition_variable g_done_cv;
int g_threads_done = 0;  // under ctl_mutex

void thread_ended() {
  {
    std::lock_guard<std::mutex> g(ctl_mutex);
    ++g_threads_done;
  }
  g_done_cv.notify_all();
}

void handle_signals() {
  if (g_got_hup) {
    g_got_hup = 0;
    DH_WARN("signal_handler", "Received SIGHUP signal.");
  }
  if (int sig = g_got_other) {
    g_got_other = 0;
    DH_WARN("signal_handler", "Unhandled signal %s", strsignal(sig));
  }
  if (g_got_stop) {
    g_got_stop = 0;
    DH_WARN("signal_handler", "Daemon exiting");
    request_stop();
    closelog();
  }
}

// Writes the pid file whole: a shorter pid than the one before leaves no stale digits behind.
void write_pid(int fd) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(::getpid()));
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, static_cast<size_t>(n), 0) != n)
    DH_WARN("daemonize", "pid file %s: %s", kPidFile, std::strerror(errno));
}

void daemonize() {
  // Started by init itself (a supervisor): no fork and no new session, but the signals and the pid file
  // are needed all the same to stop it and to find it.
  bool under_init = ::getppid() == 1;
  sigset_t block;
  sigemptyset(&block);
  for (int s : {SIGCHLD, SIGTSTP, SIGTTOU, SIGTTIN}) sigaddset(&block, s);
  ::sigprocmask(SIG_BLOCK, &block, nullptr);
  struct sigaction sa {};
  sa.sa_handler = signal_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  if (::sigaction(SIGHUP, &sa, nullptr) < 0) DH_WARN("daemonize", "can't catch SIGHUP");
  if (::sigaction(SIGTERM, &sa, nullptr) < 0) DH_WARN("daemonize", "can't catch SIGTERM");
  if (::sigaction(SIGINT, &sa, nullptr) < 0) DH_WARN("daemonize", "can't catch SIGINT");
  if (!under_init) {
    pid_t pid = ::fork();
    if (pid < 0) ::exit(1);
    if (pid > 0) ::exit(0);
  }
  ::umask(027);
  if (!under_init && ::setsid() < 0) ::exit(1);
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd = 0; fd <= 2; ++fd)
      if (null_fd != fd) ::dup2(null_fd, fd);
    if (null_fd > 2) ::close(null_fd);
  }
  if (::chdir("/tmp/") != 0) DH_WARN("daemonize", "chdir(/tmp/): %s", std::strerror(errno));
  int fd = ::open(kPidFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) DH_FATAL("daemonize", "Could not open PID lock file %s, exiting", kPidFile);
  write_pid(fd);
  set_pid_fd(fd);
}

// Sleeps `seconds` on the monotonic clock, handling signals as they come; false when a stop is asked.
bool watchdog_sleep(double seconds, const sigset_t& wait_mask) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    handle_signals();
    if (stop_requested()) return false;
    auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ::ppoll(nullptr, 0, &ts, &wait_mask);
  }
}

void watchdog(const sigset_t& wait_mask) {
  int server_prev, query_prev, ready_prev;
  {
    std::lock_guard<std::mutex> g(ctl_mutex);
    server_prev = ctl.server_beats;
    query_prev = ctl.query_beats;
    ready_prev = ctl.server_ready;
  }
  for (;;) {
    if (!watchdog_sleep(5, wait_mask)) return;
    int server_now, query_now, ready_now;
    {
      std::lock_guard<std::mutex> g(ctl_mutex);
      if (ctl.run_state < 0) return;
      server_now = ctl.server_beats;
      query_now = ctl.query_beats;
      ready_now = ctl.server_ready;
    }
    // The server thread is counted once it has its store handle: the store may take its retries first.
    if (ready_prev && ready_now && server_now == server_prev) {
      DH_WARN("main", "error, server thread timeout event!");
      return;
    }
    if (query_now == query_prev) {
      DH_WARN("main", "error, query thread timeout event!");
      return;
    }
    server_prev = server_now;
    query_prev = query_now;
    ready_prev = ready_now;
  }
}

void print_help() {
  std::printf(
      "usagemond: the router's usage statistics daemon (traffic, CPU, memory, sessions, signal)\n"
      "usage: usagemond [logc|logs] [delaystart]\n"
      "  Samples traffic, CPU, memory, sessions and signal quality every second and publishes XML\n"
      "  documents in /tmp/dashboard/ linked from /usr/www/; it forks into the background and writes\n"
      "  its pid to %s.\n"
      "  logc        log to standard output (lost once it runs in the background)\n"
      "  logs        log to syslog (identity Dashboard)\n"
      "  delaystart  wait 20 s after starting before sampling\n"
      "  Another word is named on standard error and ignored (the router's scripts may pass more).\n"
      "  Monitoring, monitors, live views and logging are switched by store keys (master 0x150780).\n"
      "  It runs on a router (it has %s) or in a router box (routerbox run -- usagemond);\n"
      "  anywhere else it refuses before it makes a directory, opens the store or runs a command.\n"
      "Exit status: 0 the daemon started in the background (it ends with 0 on SIGTERM, SIGINT or\n"
      "  SIGHUP), 1 a fatal start-up error, 3 refused: neither on a router nor in a router box.\n"
      "usagemond --help shows this text, usagemond --version prints the version.\n",
      kPidFile, CELLROUTER_ROUTER_MARKER);
}

}  // namespace

// ---- the two worker threads ---------------------------------------------------------------------------

int open_csman_retry() {
  int h = -1;
  for (int left = 3; left >= 0; --left) {
    h = open_csman(nullptr, 0);
    if (h >= 0) return h;
    DH_WARN("open_csman_retry", "Open CSMan For Thread Fail(%d), do retry", left);
    if (left > 0 && !sleep_unless_stopped(ctl.server_state, 3)) break;
  }
  DH_WARN("open_csman_retry", "Open CSMan For Thread Fail");
  return h;
}

void server_thread(scheduler& s) {
  int h = open_csman_retry();
  if (h < 0) {
    DH_WARN("server", "open_csman_retry() failed!\n");
    request_stop();
    return;
  }
  s.handle = h;
  dash_handle = h;
  {
    std::lock_guard<std::mutex> g(ctl_mutex);
    ctl.server_ready = 1;
  }
  term_monitor_cb(s, kAllMonitors);
  time_t last = 0;
  bool first = true;
  pass_counters counters;
  for (;;) {
    time_t now = dash_time();
    if (!first && now == last) {
      // Asleep until the second turns: one wake-up a second rather than two thousand.
      if (!sleep_unless_stopped(ctl.server_state, dash_time_to_next_second())) break;
      continue;
    }
    first = false;
    last = now;
    {
      std::lock_guard<std::mutex> g(ctl_mutex);
      ++ctl.server_beats;
      if (ctl.server_state < 0) break;
    }
    server_pass(s, counters, now);
  }
  close_csman(h);
  s.handle = -1;
  dash_handle = -1;
}

void query_thread() {
  time_t last = dash_time();
  time_t next = last + 2;
  for (;;) {
    if (!sleep_unless_stopped(ctl.query_state, 1)) return;
    {
      std::lock_guard<std::mutex> g(ctl_mutex);
      ++ctl.query_beats;
      if (ctl.query_state < 0) return;
    }
    time_t now = dash_time();
    long long d = static_cast<long long>(now) - static_cast<long long>(last);
    if (d > 30 || d < -30) {
      DH_LOG("CheckTimer", "maybe sys time was changed??, now(%u), last(%u), diff(%d)",
             static_cast<unsigned>(now), static_cast<unsigned>(last), static_cast<int>(d));
      last = now;
      next = now + 3;
      continue;
    }
    if (now > next) {
      next = now + 3;
      bool no_output = false;
      cpu_snapshot snap = query_cpu(&no_output);
      {
        std::lock_guard<std::mutex> g(ctl_mutex);
        if (ctl.query_state < 0) return;
      }
      if (no_output) {
        DH_WARN("query", "error, popen returned null string, RESTART DAEMON!\n");
        request_stop();
      } else if (snap.valid == 1) {
        cpu_snapshot_store(snap);
      }
      last = now;
    }
  }
}

// ---- start-up -----------------------------------------------------------------------------------------

void scan_words(int argc, char** argv, run_options& opts) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "logc") == 0) {
      log_console = 1;
      log_syslog = 0;
      std::printf("enable console debuging\n");
    } else if (std::strcmp(argv[i], "logs") == 0) {
      log_console = 0;
      log_syslog = 1;
      std::printf("enable syslog debuging\n");
    } else if (std::strcmp(argv[i], "delaystart") == 0) {
      opts.delaystart = true;
    }
  }
  std::fflush(stdout);
}

int usagemond_main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      print_help();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("usagemond (cellrouter) " CELLROUTER_VERSION "\n", stdout);
      return 0;
    }
  }
  // Unknown words are ignored, as the router's scripts expect; whoever typed one is told.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "logc") != 0 && std::strcmp(argv[i], "logs") != 0 &&
        std::strcmp(argv[i], "delaystart") != 0)
      std::fprintf(stderr, "usagemond: unknown word '%s' ignored; see usagemond --help\n", argv[i]);
  std::fflush(stderr);
  if (!support::allowed_to_change_this_machine("usagemond",
                                               "write /tmp/dashboard, /usr/www and /var/run/usagemond.pid"))
    return support::kExitNotRouter;
  _exec_cmd(support::tid(), "dashboard_main", "main", __LINE__, "mkdir -p /tmp/dashboard/");
  load_monitor_table(g_sched);
  run_options opts;
  scan_words(argc, argv, opts);
  open_dashboard_syslog();
  struct stat st;
  int st_result = ::stat("/tmp/dashboard/", &st);
  if (st_result != 0 || !S_ISDIR(st.st_mode)) {
    if (st_result != 0 && errno != ENOENT) std::perror("stat");
    _exec_cmd(support::tid(), "dashboard_main", "main", __LINE__, "/bin/mkdir /tmp/dashboard/");
  }
  daemonize();
  if (opts.delaystart) ::sleep(20);

  // The workers never take the stop signals: the main thread waits for them with the mask open.
  sigset_t stop_signals, wait_mask;
  sigemptyset(&stop_signals);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&stop_signals, s);
  ::pthread_sigmask(SIG_BLOCK, &stop_signals, &wait_mask);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigdelset(&wait_mask, s);

  std::thread server([] {
    server_thread(g_sched);
    thread_ended();
  });
  bool query_started = watchdog_sleep(1, wait_mask);
  std::thread query;
  if (query_started)
    query = std::thread([] {
      query_thread();
      thread_ended();
    });
  if (query_started) watchdog(wait_mask);

  // Shut down: ask both threads to stop and wait for them; they stop at their next pass or second, and
  // a CPU tool still running is ended and reaped by the query thread itself.
  int expected = query_started ? 2 : 1;
  bool all_done;
  {
    std::unique_lock<std::mutex> lk(ctl_mutex);
    ctl.server_state = -1;
    ctl.query_state = -1;
  }
  wake_sleepers();
  {
    std::unique_lock<std::mutex> lk(ctl_mutex);
    all_done = g_done_cv.wait_for(lk, std::chrono::seconds(4), [&] { return g_threads_done == expected; });
  }
  if (!all_done) {
    // A thread stuck in a system call (a stalled reader) cannot be stopped from outside safely: the
    // process ends here without running anything that thread could be in the middle of.
    DH_WARN("main", "a worker thread did not stop, ending");
    closelog();
    ::_exit(0);
  }
  server.join();
  if (query.joinable()) query.join();
  return 0;
}

}  // namespace usagemond
