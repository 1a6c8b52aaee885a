// wwanhostd: the cellular host daemon. It finds the USB modem, loads the plug-in of its family, brings
// the modem up (drivers and ports, AT reader, SIM switch and check, start-up, APN and PDN, GNSS), then
// polls the serving network and publishes it to the configuration store, until SIGTERM.
//
// The main loop is a list of periodic tasks (see Daemon::tasks_): the modem task (discovery, bring-up,
// polls, recovery) and the device-handler command task; a further service adds a row there. Signals are
// taken by a thread of their own, which stops the readers at once and wakes the loop.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostcore.h"
#include "modemkit/atcmd.h"
#include "modemkit/bandinfo.h"
#include "modemkit/cellular_info.h"
#include "modemkit/devfifo.h"
#include "modemkit/driver.h"
#include "modemkit/records.h"

namespace {

using Clock = std::chrono::steady_clock;
using wwanhost::Options;

constexpr const char *kUsbDevices = "/sys/bus/usb/devices";
// Set once main has made the device-handler command pipe and holds it open.
bool g_command_pipe_ok = false;
constexpr int kStatusGroup = 11;  // serving-network status the web interface shows
constexpr int kSilentPollsToRestart = 3;
constexpr auto kReaderJoinBudget = std::chrono::milliseconds(1500);

__attribute__((format(printf, 2, 3))) void say(int priority, const char *fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  // The plug-ins open syslog under identifiers of their own; every daemon line says whose it is.
  syslog(LOG_USER | priority, "wwanhostd: %s", line);
  std::fprintf(stderr, "wwanhostd: %s\n", line);
}

// Stop requested by a signal; read by the main thread between steps.
std::atomic<bool> g_stop{false};

void set_reader_stop(uint32_t v) {
  __sync_synchronize();
  *static_cast<volatile uint32_t *>(&thread_stop) = v;
  __sync_synchronize();
}

// The readers only look at the stop flag after the next input on their ports, and a port may stay
// silent (GNSS off, a hung module). A lone line end is put into the port's input, which the reader
// reads before it looks at the flag (the NMEA reader does not record a single byte). Where the host may
// not do that (no CAP_SYS_ADMIN), a short command on the AT port makes the modem echo instead.
bool inject_line_end(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const char nl = '\n';
  bool ok = ::ioctl(fd, TIOCSTI, &nl) == 0;
  ::close(fd);
  return ok;
}

void poke_at_port(const std::string &path) {
  if (path.empty() || inject_line_end(path)) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t w = ::write(fd, "AT\r", 3);
  (void)w;
  ::close(fd);
}

void poke_gnss_port(const std::string &path) {
  if (!path.empty()) inject_line_end(path);
}

// The ports the signal thread pokes; set by the main thread once the modem has its ports.
std::mutex g_wake_mutex;
std::string g_wake_at;
std::string g_wake_gnss;

void set_wake_ports(const std::string &at, const std::string &gnss) {
  std::lock_guard<std::mutex> l(g_wake_mutex);
  g_wake_at = at;
  g_wake_gnss = gnss;
}

void poke_readers() {
  std::lock_guard<std::mutex> l(g_wake_mutex);
  poke_at_port(g_wake_at);
  poke_gnss_port(g_wake_gnss);
}

struct Pipe {
  int rd = -1, wr = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      rd = fds[0];
      wr = fds[1];
    }
  }
  ~Pipe() {
    if (rd >= 0) ::close(rd);
    if (wr >= 0) ::close(wr);
  }
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;
};

Pipe *g_wake = nullptr;

void *signal_thread(void *arg) {
  sigset_t *set = static_cast<sigset_t *>(arg);
  for (;;) {
    int sig = 0;
    if (sigwait(set, &sig) != 0) continue;
    say(LOG_INFO, "signal %d: stopping", sig);
    g_stop = true;
    set_reader_stop(1);
    poke_readers();
    if (g_wake != nullptr) {
      ssize_t w = ::write(g_wake->wr, "x", 1);
      (void)w;
    }
    return nullptr;
  }
}

// Slot types of the operations table, as each slot is called.
using dev_fn = int (*)(usb_device *);
using void_fn = int (*)(void);
using pdn_fn = int (*)(usb_device *, int, long, long, long, long, long, long);
using ser_fn = int (*)(cellular_info_t *, usb_device *, int);
using thread_fn = void *(*)(void *);

// One modem driven through its plug-in, from bring-up to shut-down.
class Modem {
 public:
  Modem(const wwanhost::Candidate &c, const Options &o) : cand_(c), opts_(o) {}
  ~Modem() { shut_down(); }
  Modem(const Modem &) = delete;
  Modem &operator=(const Modem &) = delete;

  bool bring_up();
  void poll();
  bool present() const {
    struct stat st {};
    return ::stat((std::string(kUsbDevices) + "/" + cand_.name).c_str(), &st) == 0;
  }
  bool answers();
  void shut_down();
  const std::string &name() const { return cand_.name; }
  bool silent() const { return silent_polls_ >= kSilentPollsToRestart; }
  usb_device *device() { return &dev_; }

 private:
  cell_op_fn slot(int n) const {
    if (dev_.dev_ops == nullptr || dev_.dev_ops->cell_ops == nullptr) return nullptr;
    return dev_.dev_ops->cell_ops->slot[n];
  }
  // Calls a start-up slot that takes the device; an empty slot is an operation not provided.
  void call_dev_slot(int n, const char *what, bool even_when_stopping = false) {
    if (g_stop && !even_when_stopping) return;
    if (cell_op_fn f = slot(n)) {
      int r = reinterpret_cast<dev_fn>(f)(&dev_);
      say(LOG_DEBUG, "%s (slot %d): %d", what, n, r);
    } else {
      say(LOG_DEBUG, "%s (slot %d): not provided", what, n);
    }
  }
  bool start_thread(pthread_t &t, bool &running, thread_fn fn, const char *what);
  void join_thread(pthread_t &t, bool &running, const char *what);

  wwanhost::Candidate cand_;
  const Options &opts_;
  usb_device dev_{};
  void *handle_ = nullptr;
  bool loaded_ = false;  // slot 0 has run: slot 7 is owed
  pthread_t at_thread_{};
  bool at_running_ = false;
  pthread_t nmea_thread_{};
  bool nmea_running_ = false;
  bool reader_stuck_ = false;  // a reader did not end: the plug-in must stay mapped
  std::unique_ptr<cellular_info_t> record_ = std::make_unique<cellular_info_t>();
  int silent_polls_ = 0;
};

bool Modem::start_thread(pthread_t &t, bool &running, thread_fn fn, const char *what) {
  int e = pthread_create(&t, nullptr, fn, &dev_);
  if (e != 0) {
    say(LOG_ERR, "cannot start the %s reader: %s", what, std::strerror(e));
    return false;
  }
  running = true;
  return true;
}

void Modem::join_thread(pthread_t &t, bool &running, const char *what) {
  if (!running) return;
  auto deadline = Clock::now() + kReaderJoinBudget;
  for (;;) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_nsec += 50 * 1000 * 1000;
    if (ts.tv_nsec >= 1000000000L) {
      ts.tv_sec += 1;
      ts.tv_nsec -= 1000000000L;
    }
    if (pthread_timedjoin_np(t, nullptr, &ts) == 0) break;
    if (Clock::now() >= deadline) {
      // Its wait has no time-out and its port stays silent: end it where it waits.
      say(LOG_WARNING, "the %s reader did not end; cancelling it", what);
      pthread_cancel(t);
      pthread_join(t, nullptr);
      reader_stuck_ = true;
      break;
    }
    poke_readers();
  }
  running = false;
}

bool Modem::bring_up() {
  // Identity of the device from sysfs.
  std::snprintf(dev_.name, sizeof dev_.name, "%s", cand_.name.c_str());
  for (const char *attr : {"idVendor", "idProduct", "bcdDevice", "bConfigurationValue", "devnum",
                           "bNumConfigurations", "bNumInterfaces", "bDeviceClass", "speed"})
    if (get_file_info(dev_.name, attr, &dev_) != 1) say(LOG_DEBUG, "%s: no %s", dev_.name, attr);
  parse_usb_location(dev_.name, &dev_);
  say(LOG_INFO, "modem %s %04X:%04X: plug-in %s", dev_.name, dev_.idVendor, dev_.idProduct,
      cand_.plugin.c_str());

  const std::string path = wwanhost::plugin_dir(opts_) + "/" + cand_.plugin + ".so";
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    say(LOG_ERR, "cannot load %s: %s", path.c_str(), dlerror());
    return false;
  }
  auto module_init = reinterpret_cast<int (*)(usb_device *)>(dlsym(handle_, "module_init"));
  if (module_init == nullptr) {
    say(LOG_ERR, "%s has no module_init", path.c_str());
    return false;
  }
  int r = module_init(&dev_);
  say(LOG_DEBUG, "module_init: %d", r);
  if (dev_.dev_ops == nullptr || dev_.dev_ops->cell_ops == nullptr) {
    say(LOG_ERR, "%s left the device without its operations", cand_.plugin.c_str());
    return false;
  }

  set_reader_stop(0);
  call_dev_slot(CELL_OP_LOAD_DEVICE_DRIVER, "load_device_driver");
  loaded_ = slot(CELL_OP_LOAD_DEVICE_DRIVER) != nullptr;
  char at[64] = {};
  if (get_at_port(&dev_, at, sizeof at) != 1) {
    say(LOG_ERR, "modem %s has no AT port", dev_.name);
    return false;
  }
  const dev_node_t *node = dev_.dev_ops->dev_node;
  std::string gnss;
  if (node != nullptr) gnss.assign(node->gnss_port, strnlen(node->gnss_port, sizeof node->gnss_port));
  cell_op_fn nmea = slot(CELL_OP_NMEA_READ);
  set_wake_ports(at, nmea != nullptr ? gnss : std::string());
  if (g_stop) return false;
  start_thread(at_thread_, at_running_, &atcmd_read, "AT");
  if (nmea != nullptr && !gnss.empty())
    start_thread(nmea_thread_, nmea_running_, reinterpret_cast<thread_fn>(nmea), "NMEA");

  call_dev_slot(CELL_OP_INIT_SIM_SWITCH, "init_sim_switch");
  call_dev_slot(CELL_OP_INIT_SIM_CHECKING, "init_sim_checking");
  call_dev_slot(CELL_OP_INIT_MODEM_START, "init_modem_start");
  if (cell_op_fn f = slot(CELL_OP_INIT_APN_PROFILE_ACTION); f != nullptr && !g_stop)
    say(LOG_DEBUG, "init_apn_profile_action (slot 4): %d", reinterpret_cast<void_fn>(f)());
  if (cell_op_fn f = slot(CELL_OP_INIT_PDN_ACTION); f != nullptr && !g_stop)
    say(LOG_DEBUG, "init_pdn_action (slot 5): %d", reinterpret_cast<pdn_fn>(f)(&dev_, 0, 0, 0, 0, 0, 0, 0));
  call_dev_slot(CELL_OP_INIT_GNSS_START, "init_gnss_start");
  // The status group publishes the IMSI key from the host's record too: it must carry what the plug-in
  // read, or each poll would blank the key the start-up published.
  if (auto *own = static_cast<const cellular_info_t *>(dlsym(handle_, "cellular_info")))
    std::snprintf(record_->key_801e5301_copy, sizeof record_->key_801e5301_copy, "%.*s",
                  static_cast<int>(sizeof own->imsi - 1), own->imsi);
  return !g_stop;
}

bool Modem::answers() {
  char at[64] = {};
  if (get_at_port(&dev_, at, sizeof at) != 1) return false;
  static char out[4096];
  out[0] = '\0';
  ATcmd(at, "AT\r", sizeof "AT\r", out, sizeof out, opts_.at_wait_seconds, 0);
  return std::strstr(out, "OK") != nullptr;
}

void Modem::poll() {
  cell_op_fn f = slot(CELL_OP_GET_SER_INFO);
  if (f == nullptr || g_stop) return;
  if (!answers()) {
    ++silent_polls_;
    say(LOG_WARNING, "modem %s does not answer (%d)", dev_.name, silent_polls_);
    return;
  }
  silent_polls_ = 0;
  // The status group's write puts back a setting it carries (0x001E7DA0) and the queries read the
  // module's model from the record they fill: refresh the record with the group's read half first, or
  // each poll would overwrite that setting with 0 and the queries would not know the model.
  if (get_modem_init_para(MODEM_PARA_STORE, 0, record_.get(), kStatusGroup) != 0)
    say(LOG_WARNING, "cannot read the modem status group: no configuration store");
  reinterpret_cast<ser_fn>(f)(record_.get(), &dev_, opts_.at_wait_seconds);
  if (g_stop) return;
  if (get_modem_init_para(MODEM_PARA_STORE, 1, record_.get(), kStatusGroup) != 0)
    say(LOG_WARNING, "cannot publish the modem status: no configuration store");
  else
    say(LOG_DEBUG, "published: %.31s %.31s %.31s csq %u", record_->operator_name, record_->service_name,
        record_->band_name, record_->csq);
}

void Modem::shut_down() {
  if (handle_ == nullptr) return;
  set_reader_stop(1);
  join_thread(at_thread_, at_running_, "AT");
  join_thread(nmea_thread_, nmea_running_, "NMEA");
  set_wake_ports({}, {});
  if (loaded_) call_dev_slot(CELL_OP_REMOVE_DEVICE_DRIVER, "remove_device_driver", true);
  loaded_ = false;
  set_reader_stop(0);
  // The plug-ins open syslog under identifiers they keep in their own memory: take the daemon's back
  // before that memory goes.
  openlog("wwanhostd", LOG_PID, LOG_USER);
  // A reader that had to be cancelled may still hold code of the plug-in on its stack.
  if (!reader_stuck_) dlclose(handle_);
  handle_ = nullptr;
}

// The daemon: its periodic tasks and the modem they drive.
class Daemon {
 public:
  explicit Daemon(const Options &o) : opts_(o) {
    tasks_.push_back({"modem", std::chrono::seconds(opts_.poll_seconds), [this] { modem_task(); }});
    tasks_.push_back({"device handler", std::chrono::seconds(1), [this] { device_handler_task(); }});
  }
  // Runs until a stop is requested (or, with --once, after the first poll). The exit status.
  int run(int wake_fd);

 private:
  struct Task {
    const char *name;
    Clock::duration every;
    std::function<void()> work;
    Clock::time_point due = Clock::now();
  };

  void modem_task();
  void device_handler_task();

  const Options &opts_;
  std::vector<Task> tasks_;
  std::unique_ptr<Modem> modem_;
  bool polled_ = false;
  bool looked_ = false;  // one discovery has run
  std::string missing_;  // the last "no modem" reason logged, so it is not repeated every poll
};

void Daemon::modem_task() {
  looked_ = true;
  if (modem_ != nullptr) {
    if (!modem_->present()) {
      say(LOG_WARNING, "modem %s is gone", modem_->name().c_str());
      modem_.reset();
    } else if (modem_->silent()) {
      say(LOG_WARNING, "modem %s stopped answering; starting it again", modem_->name().c_str());
      modem_.reset();
    }
  }
  if (modem_ == nullptr) {
    auto found = wwanhost::find_modems(kUsbDevices);
    if (found.empty()) {
      if (missing_ != "none") say(LOG_INFO, "no supported modem in %s; looking again", kUsbDevices);
      missing_ = "none";
      return;
    }
    missing_.clear();
    auto m = std::make_unique<Modem>(found.front(), opts_);
    if (!m->bring_up()) {
      if (!g_stop) say(LOG_WARNING, "modem %s did not come up; trying again", found.front().name.c_str());
      return;  // the destructor undoes what was done
    }
    modem_ = std::move(m);
  }
  modem_->poll();
  polled_ = true;
}

// The device-handler commands of the cellular library, when the library has them.
void Daemon::device_handler_task() {
  using handler_fn = int (*)(usb_device *);
  static auto handler = reinterpret_cast<handler_fn>(dlsym(RTLD_DEFAULT, "check_fifo_device_handler_cmd"));
  if (handler == nullptr || modem_ == nullptr || !g_command_pipe_ok) return;
  handler(modem_->device());
}

int Daemon::run(int wake_fd) {
  while (!g_stop) {
    auto now = Clock::now();
    for (Task &t : tasks_) {
      if (g_stop) break;
      if (now < t.due) continue;
      t.work();
      t.due = Clock::now() + t.every;
    }
    if (opts_.once && looked_) break;
    auto next = Clock::time_point::max();
    for (const Task &t : tasks_) next = std::min(next, t.due);
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    struct pollfd p {
      wake_fd, POLLIN, 0
    };
    if (!g_stop && wait > 0) ::poll(&p, 1, static_cast<int>(std::min<long long>(wait, 60000)));
  }
  modem_.reset();
  say(LOG_INFO, "stopped");
  if (opts_.once && !polled_) return 1;
  return 0;
}

// Makes the device-handler command pipe (anything else at its path is replaced) and holds it open for
// reading and writing while the daemon runs: a writer's open then returns at once and its text waits in
// the pipe for the next periodic read, instead of blocking until a read and meeting a closed pipe.
int open_command_pipe() {
  struct stat st {};
  if (::lstat(DEVFIFO_PATH, &st) == 0 && !S_ISFIFO(st.st_mode)) ::unlink(DEVFIFO_PATH);
  if (::mkfifo(DEVFIFO_PATH, 0600) != 0 && errno != EEXIST) {
    say(LOG_WARNING, "cannot make %s: %s", DEVFIFO_PATH, std::strerror(errno));
    return -1;
  }
  int fd = ::open(DEVFIFO_PATH, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) say(LOG_WARNING, "cannot open %s: %s", DEVFIFO_PATH, std::strerror(errno));
  return fd;
}

}  // namespace

int main(int argc, char **argv) {
  Options opts;
  std::string why;
  if (!wwanhost::parse_options(argc, argv, opts, why)) {
    std::fprintf(stderr, "wwanhostd: %s\n%s", why.c_str(), wwanhost::usage_text());
    return 2;
  }
  if (opts.help) {
    std::fputs(wwanhost::usage_text(), stdout);
    return 0;
  }
  // Every thread started from here on inherits the blocked signals; only the signal thread takes them.
  static sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  openlog("wwanhostd", LOG_PID, LOG_USER);
  // The capture logs of the readers and the command pipe live here; the host makes the directory.
  if (::mkdir(ATCMD_LOG_DIR, 0755) != 0 && errno != EEXIST)
    say(LOG_WARNING, "cannot make %s: %s", ATCMD_LOG_DIR, std::strerror(errno));
  // The NMEA reader's link lives here; the host makes the directory, as it does /tmp/Cellular.
  if (::mkdir("/tmp/GNSS", 0755) != 0 && errno != EEXIST)
    say(LOG_WARNING, "cannot make %s: %s", "/tmp/GNSS", std::strerror(errno));
  const int command_pipe = open_command_pipe();
  g_command_pipe_ok = command_pipe >= 0;
  Pipe wake;
  if (wake.rd < 0) {
    std::perror("wwanhostd: pipe");
    return 1;
  }
  g_wake = &wake;
  pthread_t sig_thread;
  if (pthread_create(&sig_thread, nullptr, signal_thread, &set) != 0) {
    std::perror("wwanhostd: signal thread");
    return 1;
  }
  pthread_detach(sig_thread);
  say(LOG_INFO, "started (poll every %d s, plug-ins in %s)", opts.poll_seconds,
      wwanhost::plugin_dir(opts).c_str());
  Daemon d{opts};
  int status = d.run(wake.rd);
  g_wake = nullptr;
  if (command_pipe >= 0) ::close(command_pipe);
  return status;
}
